/*
 * Runs a private D-Bus session with its own keyring and points this process at it through
 * DBUS_SESSION_BUS_ADDRESS, until the destructor puts the old value back. The variable holds for
 * the whole process, so two such objects must end in reverse order. Lookups go through
 * secret-tool.
 */
#include "PrivateKeychain.h"

#ifndef _WIN32

#include "RealSmtpPeer.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tessaline {
namespace test {

// The pipes are declared before handle because members are initialized in that order and the
// launch uses both.
struct PrivateKeychain::Child {
    Poco::Pipe in;
    Poco::Pipe out;
    Poco::ProcessHandle handle;
    Child()
        : handle(Poco::Process::launch(TESSALINE_TEST_PYTHON,
                                       {std::string(TESSALINE_TEST_PEERS) + "/private_keychain.py", "--serve"}, &in,
                                       &out, nullptr))
    {
    }
    // The script stops the bus and the keyring when its stdin ends.
    void Stop()
    {
        in.close();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int rc = -1;
        // tryWait() gives -1 while the child still runs.
        while ((rc = handle.tryWait()) == -1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (rc == -1) {
            try {
                Poco::Process::kill(handle);
            } catch (...) {
            }
            // Collects the killed child, which would otherwise stay as a zombie.
            handle.wait();
        }
    }
};

PrivateKeychain::PrivateKeychain() : itsChild(new Child)
{
    Poco::PipeInputStream out(itsChild->out);
    std::string line;
    const std::string prefix = "DBUS_SESSION_BUS_ADDRESS=";
    if (!std::getline(out, line) || line.compare(0, prefix.size(), prefix) != 0) {
        // The destructor does not run when a constructor throws, so the child must be stopped
        // here.
        itsChild->Stop();
        throw std::runtime_error("private_keychain.py did not start (are dbus-daemon and gnome-keyring installed?)");
    }
    // Cuts the known prefix only, since the address has "=" signs too: "unix:path=/tmp/bus" stays
    // whole.
    itsAddress = line.substr(prefix.size());
    if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        itsHadAddress = true;
        // Copied, because the setenv below may invalidate getenv's pointer.
        itsSavedAddress = before;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", itsAddress.c_str(), 1);
}

PrivateKeychain::~PrivateKeychain()
{
    if (itsHadAddress)
        setenv("DBUS_SESSION_BUS_ADDRESS", itsSavedAddress.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    itsChild->Stop();
}

std::string PrivateKeychain::Lookup(const std::map<std::string, std::string>& attributes) const
{
    std::vector<std::string> args = {"lookup"};
    // Each attribute becomes two arguments: {user: anna} gives "lookup user anna".
    for (const auto& a : attributes) {
        args.push_back(a.first);
        args.push_back(a.second);
    }
    int rc = 0;
    return RunLinuxProgram("/usr/bin/secret-tool", args, "", &rc);
}

std::string PrivateKeychain::Everything() const
{
    int rc = 0;
    // Every item of ours carries the schema attribute.
    return RunLinuxProgram("/usr/bin/secret-tool", {"search", "--all", "--unlock", "xdg:schema", "org.tessaline.Login"},
                           "", &rc, true);
}

}  // namespace test
}  // namespace tessaline

#endif
