// A proxy for a test (tests/peers/proxy_peer.py: dante, microsocks, tinyproxy, or a
// port that refuses, drops or stays silent), for as long as the object lives.
#ifndef TESSALINE_TEST_PROXYPEER_H
#define TESSALINE_TEST_PROXYPEER_H

#include "RealSmtpPeer.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tessaline {
namespace test {

struct ProxyPeer {
    std::unique_ptr<HeldPeerScript> script;
    int port = 0;      // 0 when the proxy cannot run here ...
    std::string why;   // ... and why

    // args: KIND and proxy_peer.py's options; it lives up to 90 seconds.
    explicit ProxyPeer(std::vector<std::string> args)
    {
        args.insert(args.begin() + 1, "90");
        script.reset(new HeldPeerScript("proxy_peer.py", args));
        port = std::atoi(script->FirstLine().c_str());
        if (port == 0)
            why = script->FirstLine();
    }
    // Its URL with scheme ("socks5", "socks5h", "http") and login ("USER[:PASSWORD]" or "").
    std::string Url(const std::string& scheme, const std::string& login = "") const
    {
        return scheme + "://" + login + (login.empty() ? "" : "@") + "127.0.0.1:" + std::to_string(port);
    }
};

}  // namespace test
}  // namespace tessaline

#endif
