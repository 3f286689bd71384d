// An HTTP proxy's tunnel: "CONNECT HOST:PORT HTTP/1.1", with a Basic login
// (Proxy-Authorization) where the proxy URL names a user. Any 2xx opens the tunnel;
// 407 (or 401) is a refused or missing login; every other answer refuses the connection,
// quoting the proxy's status line. The answer's head is read a byte at a time and
// at most kMaxHead bytes of it: what follows its blank line is the server's.
#ifndef TESSALINE_NET_HTTPCONNECTLAYER_H
#define TESSALINE_NET_HTTPCONNECTLAYER_H

#include "net/TunnelLayer.h"

namespace tessaline {
namespace net {

class HttpConnectLayer : public TunnelLayer {
public:
    static constexpr int kMaxHead = 16 * 1024;

    // proxy must outlive the layer.
    HttpConnectLayer(Layer& below, const Proxy& proxy, std::string host, unsigned short port, Trace trace)
        : TunnelLayer(below, proxy, std::move(host), port, std::move(trace))
    {
    }
    void Connect(const Wait& wait) override;
};

}  // namespace net
}  // namespace tessaline

#endif
