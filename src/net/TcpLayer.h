// The bottom layer: a TCP connection to a host and port, resolved by the system's
// resolver (or by the route's own, net/Connection.h), made without delaying small writes (TCP_NODELAY: every command and data
// chunk is whole when it is sent). Connecting waits in slices, so that the host's
// cancel is asked while a silent address is tried; the name's resolution is the
// system's own and is not cut short.
#ifndef TESSALINE_NET_TCPLAYER_H
#define TESSALINE_NET_TCPLAYER_H

#include "net/Layer.h"

namespace tessaline {
namespace net {

class TcpLayer : public Layer {
public:
    // resolve: the host's address as text, or "" with why; empty for the system's.
    TcpLayer(std::string host, unsigned short port, Resolve resolve = {})
        : itsHost(std::move(host)), itsPort(port), itsResolve(std::move(resolve))
    {
    }
    // SetupFailure kResolve ("cannot resolve HOST"), kConnect ("time-out while
    // connecting", "cannot connect: ..."); Cancelled.
    void Connect(const Wait& wait) override;
    int Send(const char* data, int size) override;
    int Receive(char* data, int size, Clock::time_point deadline) override;
    int Available() override;
    void Shutdown(bool abort) override;
    Poco::Net::StreamSocket& Stream() override { return itsSocket; }

private:
    std::string itsHost;
    unsigned short itsPort;
    Resolve itsResolve;
    Poco::Net::StreamSocket itsSocket;
};

}  // namespace net
}  // namespace tessaline

#endif
