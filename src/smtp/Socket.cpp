#include "smtp/Socket.h"

#include "PlatformSystem.h"
#include "smtp/TlsLayer.h"

#include <Poco/Net/SocketAddress.h>

#include <algorithm>

namespace tessaline {
namespace smtp {

Poco::Timespan Seconds(unsigned s)
{
    return Poco::Timespan(static_cast<long>(s), 0);
}

Poco::Timespan Until(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        throw Poco::TimeoutException();
    return Poco::Timespan(left.count());
}

void Socket::Connect(const std::string& toHost, const std::string& address, unsigned short toPort,
                     unsigned timeoutSeconds)
{
    Poco::Net::SocketAddress where(address, toPort);
    socket = Poco::Net::StreamSocket(where.family());
    socket.connect(where, Seconds(timeoutSeconds));
    socket.setSendTimeout(Seconds(timeoutSeconds));
    tcp = socket;
    // Every command and every data chunk is whole when it is sent: waiting for
    // more to fill a segment only delays the end of the data.
    socket.setNoDelay(true);
    host = toHost;
    port = toPort;
    open = true;
}

void Socket::Close(bool abort)
{
    pending.clear();
    if (!open)
        return;
    open = false;
    const bool wasSecure = secure;
    secure = false;
    try {
        if (!abort) {
            socket.close();
            return;
        }
        socket.setLinger(true, 0);
        std::string unavailable;
        const TlsLayer* tls = wasSecure ? Tls(unavailable) : nullptr;
        if (tls)
            tls->abort(socket);
        else
            socket.close();
    } catch (...) {
    }
}

// The limit goes too, because where Poco emulates time limits (Windows before 8,
// and wine, which reports Windows 7) it waits for it before each send, blocking or not.
void Socket::SetSendLimit(unsigned seconds)
{
    for (Poco::Net::StreamSocket* s : {&socket, &tcp}) {
        s->setSendTimeout(Seconds(seconds));
        s->setBlocking(seconds > 0);
    }
}

void Socket::SendAll(const char* p, std::size_t left)
{
    while (left > 0) {
        int n = Retrying([&] { return socket.sendBytes(p, static_cast<int>(left)); });
        if (n <= 0)
            throw Poco::IOException("connection closed");
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

bool Socket::Waiting()
{
    if (!pending.empty())
        return true;
    try {
        int ready = socket.available();
        if (ready <= 0)
            return false;
        char buffer[512];
        int n = socket.receiveBytes(buffer, std::min<int>(ready, static_cast<int>(sizeof buffer)));
        if (n > 0)
            pending.append(buffer, static_cast<std::size_t>(n));
        return n > 0;
    } catch (...) {
        return false;
    }
}

bool Socket::ReadLine(std::string& line, Clock::time_point deadline)
{
    std::size_t lf;
    while ((lf = pending.find('\n')) == std::string::npos) {
        if (pending.size() > kMaxLineLength)
            throw ProtocolError("a reply line longer than " + std::to_string(kMaxLineLength) + " bytes");
        // Under TLS a receive whose time runs out as "try again" is waited for
        // once more by Poco, as long again (OpenSSL asks to be called again,
        // and Poco polls with the socket's own limit): each of the two waits
        // gets half of what is left. Records that carry no reply (the session
        // tickets that follow a handshake) make the first receive wait even
        // when the server says nothing: silence waited for twice the limit.
        Poco::Timespan left = Until(deadline);
        if (secure && platform::TimedOutReceiveSaysTryAgain())
            left = Poco::Timespan(std::max<Poco::Timespan::TimeDiff>(left.totalMicroseconds() / 2, 1000));
        socket.setReceiveTimeout(left);
        char buffer[4096];
        int n = Retrying([&] { return socket.receiveBytes(buffer, sizeof buffer); });
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    line = pending.substr(0, lf);
    pending.erase(0, lf + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

}  // namespace smtp
}  // namespace tessaline
