// What the two proxy layers share: once the proxy has opened the tunnel, the bytes
// pass through to the layer below unchanged; until then the handshake reads the
// proxy's answers exactly, never a byte past them (whatever follows is the
// server's, and TLS above may read it from the socket itself).
//
// Every wait of the handshake ends at the step's deadline and asks its cancel. A
// refusal, a drop or silence fails with "the proxy refused the connection to
// HOST:PORT: ..." (HOST:PORT the server's); a refused login as kProxyLogin, all
// else as kProxy. The trace sees the handshake as "* proxy: ..." lines, the
// password never.
#ifndef TESSALINE_NET_TUNNELLAYER_H
#define TESSALINE_NET_TUNNELLAYER_H

#include "net/Layer.h"
#include "net/Proxy.h"

#include <functional>
#include <string>

namespace tessaline {
namespace net {

using Trace = std::function<void(const std::string& line)>;

class TunnelLayer : public Layer {
public:
    int Send(const char* data, int size) override { return itsBelow.Send(data, size); }
    int Receive(char* data, int size, Clock::time_point deadline) override
    {
        return itsBelow.Receive(data, size, deadline);
    }
    int Available() override { return itsBelow.Available(); }
    void Shutdown(bool abort) override { itsBelow.Shutdown(abort); }
    Poco::Net::StreamSocket& Stream() override { return itsBelow.Stream(); }

protected:
    // host and port: the server the tunnel goes to.
    TunnelLayer(Layer& below, const Proxy& proxy, std::string host, unsigned short port, Trace trace)
        : itsBelow(below), itsProxy(proxy), itsHost(std::move(host)), itsPort(port), itsTrace(std::move(trace))
    {
    }
    std::string Target() const;
    [[noreturn]] void Refused(const std::string& why, SetupStep step = SetupStep::kProxy) const;
    void Note(const std::string& line) const;
    void SendAll(const std::string& bytes);
    // Sends bytes that hold a secret, and wipes them whatever happens.
    void SendSecret(std::string& bytes);
    // Exactly size bytes of the proxy's answer, during (the handshake's part, for
    // the reason of a drop or silence).
    void ReceiveExactly(char* data, int size, const Wait& wait, const char* during);

    Layer& itsBelow;
    const Proxy& itsProxy;
    std::string itsHost;
    unsigned short itsPort;
    Trace itsTrace;
};

}  // namespace net
}  // namespace tessaline

#endif
