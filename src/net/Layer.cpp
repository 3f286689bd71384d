#include "net/Layer.h"

namespace tessaline {
namespace net {

void SendAll(Layer& layer, const char* data, std::size_t size)
{
    while (size > 0) {
        const int n = Retrying([&] { return layer.Send(data, static_cast<int>(size)); });
        if (n <= 0)
            throw Poco::IOException("connection closed");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

int ReceiveWaiting(Layer& layer, char* data, int size, const Wait& wait)
{
    for (;;) {
        const Clock::time_point until = SliceEnd(wait);
        try {
            return Retrying([&] { return layer.Receive(data, size, until); });
        } catch (const Poco::TimeoutException&) {
            if (until >= wait.deadline)
                throw;
        }
        CheckCancel(wait);
    }
}

}  // namespace net
}  // namespace tessaline
