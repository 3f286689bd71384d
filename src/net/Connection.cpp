#include "net/Connection.h"

#include "net/HttpConnectLayer.h"
#include "net/Socks5Layer.h"
#include "net/TcpLayer.h"
#include "Util.h"
#include "net/TlsLayer.h"

namespace tessaline {
namespace net {

void Connection::Open(const Route& route, const Wait& wait, const Trace& trace)
{
    Close();
    itsRoute = route;
    const Proxy& proxy = itsRoute.proxy;
    const std::string first = proxy.Set() ? proxy.host : route.host;
    const unsigned short port = proxy.Set() ? proxy.port : route.port;
    itsLayers.push_back(std::make_unique<TcpLayer>(first, port, route.resolve));
    try {
        try {
            itsLayers.back()->Connect(wait);
        } catch (const SetupFailure& e) {
            // A proxy that cannot be reached is no verdict on the server.
            if (!proxy.Set())
                throw;
            throw SetupFailure(e.step, "the proxy " + ShownProxy(proxy) + ": " + e.what());
        }
        if (trace)
            trace("* connected to " + (proxy.Set() ? "the proxy " + ShownProxy(proxy)
                                                   : route.host + ":" + std::to_string(route.port)));
        Layer& tcp = *itsLayers.back();
        if (proxy.type == Proxy::Type::kHttp)
            itsLayers.push_back(std::make_unique<HttpConnectLayer>(tcp, proxy, route.host, route.port, trace));
        else if (proxy.Set())
            itsLayers.push_back(std::make_unique<Socks5Layer>(tcp, proxy, route.host, route.port, trace, route.resolve));
        if (proxy.Set())
            itsLayers.back()->Connect(wait);
    } catch (...) {
        Close(true);
        throw;
    }
}

void Connection::StartTls(const std::string& host, const std::string& trustFile, const Wait& wait)
{
    itsLayers.push_back(std::make_unique<TlsLayer>(*itsLayers.back(), host, trustFile));
    try {
        itsLayers.back()->Connect(wait);
    } catch (...) {
        Close();
        throw;
    }
    itsSecure = true;
}

void Connection::Close(bool abort)
{
    if (!itsLayers.empty())
        itsLayers.back()->Shutdown(abort);
    // From the top down: each layer refers to the one below it.
    while (!itsLayers.empty())
        itsLayers.pop_back();
    itsSecure = false;
    platform::Wipe(itsRoute.proxy.password);
}

}  // namespace net
}  // namespace tessaline
