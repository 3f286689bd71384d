// The system's keychain: where a login secret may be kept between runs. On Linux
// the Secret Service (GNOME Keyring, KWallet) through libsecret, opened at the
// first call so that a process that never keeps a secret never loads it (nor
// GLib behind it) and a machine without it still runs; on Windows the Credential
// Manager. Nothing here writes a secret anywhere else: where the keychain cannot
// be used, a store fails with the reason and nothing is written at all.
// Not installed.
#ifndef TESSALINE_PLATFORM_KEYCHAIN_H
#define TESSALINE_PLATFORM_KEYCHAIN_H

#include <string>

namespace tessaline {
namespace platform {

// What a secret is found by: one secret per server address, port, user name and
// kind (a word of the caller's: "password", "oauth").
struct KeychainKey {
    std::string server;
    unsigned port = 0;
    std::string user;
    std::string kind;
};

// Every call blocks while the keychain answers (the Secret Service over D-Bus),
// may be made from any thread and throws nothing. A secret handed in is copied by
// the keychain only; a secret handed out is the caller's to wipe (Wipe).

// Stores secret under key, replacing the one stored before; label is what the
// keychain's own tools show the user. False, with why (a sentence naming the
// keychain and its reason), when it cannot be stored.
bool KeychainStore(const KeychainKey& key, const std::string& label, const std::string& secret, std::string& why);
// The secret stored under key into *secret; *found false (and true returned) when
// none is. False, with why, when the keychain cannot be asked.
bool KeychainFind(const KeychainKey& key, std::string* secret, bool* found, std::string& why);
// Removes the secret stored under key; true also when there was none (*removed
// says which). False, with why, when the keychain cannot be asked.
bool KeychainRemove(const KeychainKey& key, bool* removed, std::string& why);

#ifndef _WIN32
// The library file opened on Linux.
extern const char* const kSecretServiceLibrary;
// Whether the library at file could serve as the keychain (it opens and has every
// function used), with why not: for the test of a machine without it.
bool SecretServiceUsable(const std::string& file, std::string& why);
#endif

}  // namespace platform
}  // namespace tessaline

#endif
