// A Secret Service of the test's own (tests/peers/private_keychain.py): a private
// session bus with gnome-keyring's secrets component on it, unlocked, its keyrings
// in a temporary directory. While the object lives DBUS_SESSION_BUS_ADDRESS names
// that bus, for this process and the programs it starts; the user's keychain is
// never touched. Linux only (the Windows build has the Credential Manager).
#ifndef TESSALINE_TEST_PRIVATEKEYCHAIN_H
#define TESSALINE_TEST_PRIVATEKEYCHAIN_H

#include <map>
#include <memory>
#include <string>

namespace tessaline {
namespace test {

class PrivateKeychain {
public:
    PrivateKeychain();    // throws std::runtime_error when the service cannot be started
    ~PrivateKeychain();   // stops it and restores the variable
    PrivateKeychain(const PrivateKeychain&) = delete;
    PrivateKeychain& operator=(const PrivateKeychain&) = delete;

    const std::string& BusAddress() const { return itsAddress; }
    // secret-tool's view (libsecret-tools): the secret stored under these
    // attributes, "" when none.
    std::string Lookup(const std::map<std::string, std::string>& attributes) const;
    // Everything the keychain holds, secrets included, as `secret-tool search --all`
    // prints it: for a test that looks for a secret where it must not be.
    std::string Everything() const;

private:
    struct Child;
    std::unique_ptr<Child> itsChild;
    std::string itsAddress;
    bool itsHadAddress = false;
    std::string itsSavedAddress;
};

}  // namespace test
}  // namespace tessaline

#endif
