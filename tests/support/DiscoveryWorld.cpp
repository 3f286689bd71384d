/*
 * Writes a world description to a file of its own, starts the Python script on it and learns the
 * DNS address and the CA file from the one JSON line the script prints first. The script is let go
 * before its directory is removed.
 */
#include "DiscoveryWorld.h"

#include "TestEnv.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tessaline {
namespace test {

DiscoveryWorld::DiscoveryWorld(const std::string& description)
{
    itsFile = MakeTemporaryDirectory("tessaline-world-") + "/world.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script starts.
    std::ofstream(itsFile) << description;
    itsScript.reset(new HeldPeerScript("discovery_world.py", {itsFile, "120"}));
    try {
        auto ready = Poco::JSON::Parser().parse(itsScript->FirstLine()).extract<Poco::JSON::Object::Ptr>();
        itsDns = ready->getValue<std::string>("dns");
        itsCa = ready->getValue<std::string>("ca");
    } catch (const std::exception&) {
        throw std::runtime_error("discovery_world.py did not start (python3-dnslib, python3-aiosmtpd, "
                                 "python3-cryptography installed? run as root for port 443?): '" +
                                 itsScript->FirstLine() + "'");
    }
}

DiscoveryWorld::~DiscoveryWorld()
{
    itsScript.reset();
    std::error_code ec;
    // The error_code form reports failure without throwing, as a destructor must.
    std::filesystem::remove_all(std::filesystem::path(itsFile).parent_path(), ec);
}

std::string DiscoveryWorld::Address(int last)
{
    // Picked once per process, so Address(5) and Address(6) share a block, such as 127.137.42.
    static const std::string block = [] {
        std::random_device seed;
        std::mt19937 pick(seed());
        return "127." + std::to_string(std::uniform_int_distribution<int>(100, 250)(pick)) + "." +
               std::to_string(std::uniform_int_distribution<int>(1, 250)(pick)) + ".";
    }();
    return block + std::to_string(last);
}

}  // namespace test
}  // namespace tessaline
