// A connection as a stack of layers (net/Layer.h): TCP to the server or to the
// proxy, the proxy's tunnel to the server where a proxy is set, and TLS on top
// when asked (at once for implicit TLS, or later, after STARTTLS). Protocols read
// and write through Top() only.
//
// Where the proxy itself cannot be reached, the reason names it ("the proxy
// HOST:PORT: cannot connect: ..."); its refusals are the tunnel's (net/TunnelLayer.h).
// The trace sees "* connected to ..." for the TCP step and the proxy's lines.
// One connection belongs to one thread at a time; one still standing at destruction
// is ended at once (Close(true)): whoever leaves it so has left it in the middle.
#ifndef TESSALINE_NET_CONNECTION_H
#define TESSALINE_NET_CONNECTION_H

#include "net/Layer.h"
#include "net/Proxy.h"
#include "net/TunnelLayer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaline {
namespace net {

// Where a connection goes, and through what.
struct Route {
    std::string host;
    unsigned short port = 0;
    Proxy proxy;   // type kNone: straight to the server
    Resolve resolve;   // empty: the system's resolver
};

class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { Close(true); }

    // Closes what stands, then connects along route: SetupFailure (net/Layer.h),
    // Cancelled. Nothing stands after a failure.
    void Open(const Route& route, const Wait& wait, const Trace& trace = Trace());
    // TLS over what stands, the certificate checked against host (net/TlsLayer.h):
    // TlsFailure, after which nothing stands.
    void StartTls(const std::string& host, const std::string& trustFile, const Wait& wait);
    bool IsOpen() const { return !itsLayers.empty(); }
    bool IsSecure() const { return itsSecure; }
    // The layer protocols speak to; only while IsOpen().
    Layer& Top() { return *itsLayers.back(); }
    // Ends every layer (abort as Layer::Shutdown says). Throws nothing.
    void Close(bool abort = false);

private:
    Route itsRoute;   // the proxy's layer reads its settings from here
    std::vector<std::unique_ptr<Layer>> itsLayers;
    bool itsSecure = false;
};

}  // namespace net
}  // namespace tessaline

#endif
