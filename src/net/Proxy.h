// A proxy as a server record or the environment names it: a URL
//   socks5://[USER[:PASSWORD]@]HOST[:PORT]    SOCKS5 (RFC 1928), names resolved here
//   socks5h://...                              SOCKS5, names resolved by the proxy
//   http://[USER[:PASSWORD]@]HOST[:PORT]       HTTP CONNECT (RFC 9110 9.3.6), Basic login
// USER and PASSWORD percent-encoded as in any URL; HOST a name, an address or an
// IPv6 address in brackets; PORT 1080 for SOCKS (its registered port) and 80 for
// http when not written. Parsed here and nowhere else.
#ifndef TESSALINE_NET_PROXY_H
#define TESSALINE_NET_PROXY_H

#include <string>

namespace tessaline {
namespace net {

struct Proxy {
    enum class Type {
        kNone,             // no proxy: the connection goes straight to the server
        kSocks5,           // the server's name resolved here, its address sent
        kSocks5Hostname,   // the server's name sent as it is, resolved by the proxy
        kHttp,             // HTTP CONNECT
    };
    Type type = Type::kNone;
    std::string host;
    unsigned short port = 0;
    std::string user;       // "" for no login
    std::string password;   // a secret: never in a reason or the trace

    bool Set() const { return type != Type::kNone; }
};

// "" gives a Proxy of type kNone. False for anything else that is not such a URL,
// with *why (if given) saying what is wrong, never quoting a password.
bool ParseProxy(const std::string& url, Proxy* proxy, std::string* why = nullptr);
// The URL again, with the password left out ("socks5h://anna@proxy.test:1080"): for
// a reason, the trace, `server show`.
std::string ShownProxy(const Proxy& proxy);
// The scheme's word ("socks5", "socks5h", "http").
const char* SchemeOf(Proxy::Type type);

}  // namespace net
}  // namespace tessaline

#endif
