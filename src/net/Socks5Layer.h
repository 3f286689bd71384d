// A SOCKS5 proxy's tunnel (RFC 1928), with the user name and password login of
// RFC 1929 where the proxy URL names a user. For socks5:// the server's name is
// resolved here and its address sent; for socks5h:// the name itself is sent, so
// that a name only the proxy's side knows still reaches its server.
#ifndef TESSALINE_NET_SOCKS5LAYER_H
#define TESSALINE_NET_SOCKS5LAYER_H

#include "net/TunnelLayer.h"

namespace tessaline {
namespace net {

class Socks5Layer : public TunnelLayer {
public:
    // proxy must outlive the layer; resolve (empty for the system's) finds the
    // server's address for socks5://.
    Socks5Layer(Layer& below, const Proxy& proxy, std::string host, unsigned short port, Trace trace,
                Resolve resolve = {})
        : TunnelLayer(below, proxy, std::move(host), port, std::move(trace)), itsResolve(std::move(resolve))
    {
    }
    // The greeting, the login where one is named, and CONNECT. SetupFailure
    // kResolve where socks5:// cannot resolve the server's name here.
    void Connect(const Wait& wait) override;

private:
    void Login(const Wait& wait);
    std::string Destination() const;
    Resolve itsResolve;
};

}  // namespace net
}  // namespace tessaline

#endif
