// The loopback internet of tests/peers/discovery_world.py, held for the life of
// the object: a DNS server for *.test names, HTTPS and SMTP servers at 127.x.y.z
// addresses, one test authority. Throws std::runtime_error when it does not start.
#ifndef TESSALINE_TEST_DISCOVERYWORLD_H
#define TESSALINE_TEST_DISCOVERYWORLD_H

#include "RealSmtpPeer.h"

#include <memory>
#include <string>

namespace tessaline {
namespace test {

class DiscoveryWorld {
public:
    // description: the world's JSON text (see discovery_world.py).
    explicit DiscoveryWorld(const std::string& description);
    ~DiscoveryWorld();
    DiscoveryWorld(const DiscoveryWorld&) = delete;
    DiscoveryWorld& operator=(const DiscoveryWorld&) = delete;

    const std::string& Dns() const { return itsDns; }   // "127.0.0.1:PORT"
    const std::string& CaFile() const { return itsCa; }

    // A block of 127.x.y.0/24 of this process's own, so that tests running at
    // once bind distinct addresses at the same ports: Address(5) is "127.x.y.5".
    static std::string Address(int last);

private:
    std::string itsFile;
    std::unique_ptr<HeldPeerScript> itsScript;
    std::string itsDns;
    std::string itsCa;
};

}  // namespace test
}  // namespace tessaline

#endif
