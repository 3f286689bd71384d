#include "RealReceivers.h"

#include "PlatformSystem.h"
#include "RealSmtpPeer.h"
#include "TestEnv.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace tessaline {
namespace test {

namespace {

unsigned short FreePort()
{
    Poco::Net::initializeNetwork();   // WSAStartup on Windows, kept to the end of the process
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    const unsigned short port = probe.address().port();
    probe.close();
    return port;
}

}  // namespace

StrictPostfix::StrictPostfix(bool smtputf8)
{
    // Not below TMPDIR: a test's own temporary directory is private, and Postfix's
    // daemons run as users of their own that must reach the queue and the Maildirs
    // (strict_postfix.py opens this directory to them). A Windows test program
    // reaches the same directory on drive Z:; the script runs on the Linux side.
    itsDir = platform::MakePrivateDirectory("/tmp/tessaline-postfix-");
    if (itsDir.empty())
        throw std::runtime_error("cannot make a directory for Postfix");
    itsPort = FreePort();
    int rc = -1;
    std::vector<std::string> args = {"start", itsDir, std::to_string(itsPort)};
    if (!smtputf8)
        args.push_back("--no-smtputf8");
    const std::string said = RunPeerScript("strict_postfix.py", args, "", &rc);
    if (rc == 2) {
        itsReason = said;
        return;
    }
    if (rc != 0)
        throw std::runtime_error("Postfix did not start: " + said + Log());
    itsRunning = true;
}

StrictPostfix::~StrictPostfix()
{
    if (itsDir.empty())
        return;
    if (itsRunning)
        RunPeerScript("strict_postfix.py", {"stop", itsDir}, "");   // removes the directory too
    std::error_code ignored;
    fs::remove_all(itsDir, ignored);
}

std::vector<std::string> StrictPostfix::Delivered(const std::string& mailbox, std::size_t count) const
{
    const fs::path dir = fs::path(itsDir) / "mail" / mailbox / "new";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> messages;
    while (true) {
        std::vector<fs::path> files;
        std::error_code error;
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
            files.push_back(it->path());
        std::sort(files.begin(), files.end());
        messages.clear();
        for (const fs::path& file : files)
            messages.push_back(ReadFile(file.string()));
        if (messages.size() >= count || std::chrono::steady_clock::now() > deadline)
            return messages;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string StrictPostfix::Log() const
{
    std::error_code error;
    const fs::path log = fs::path(itsDir) / "maillog";
    return fs::exists(log, error) ? ReadFile(log.string()) : std::string();
}

std::vector<std::string> SpamAssassinRules(const std::string& message)
{
    int rc = -1;
    const std::string json = RunPeerScript("spam_rules.py", message, &rc);
    if (rc != 0)
        throw std::runtime_error("SpamAssassin could not score the message: " + json);
    Poco::JSON::Object::Ptr parsed = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
    Poco::JSON::Array::Ptr rules = parsed->getArray("rules");
    std::vector<std::string> out;
    for (unsigned i = 0; i < rules->size(); ++i)
        out.push_back(rules->getElement<std::string>(i));
    return out;
}

}  // namespace test
}  // namespace tessaline
