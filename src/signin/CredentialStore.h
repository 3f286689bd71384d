// The login secrets kept between runs, in the system's keychain only
// (platform/Keychain.h): a password the user asked to be remembered, and a
// sign-in (the OAuth 2.0 tokens). Each is kept under the server's address, port
// and user name, so that a stored server whose address, port or user changes finds
// nothing of the old one's. Nothing here falls back to any other place: where the
// keychain cannot be used every call fails with its reason.
//
// Every call blocks while the keychain answers, may be made from any thread and
// throws nothing. Secrets handed out are the caller's to wipe.
#ifndef TESSALINE_SIGNIN_CREDENTIALSTORE_H
#define TESSALINE_SIGNIN_CREDENTIALSTORE_H

#include <cstdint>
#include <string>

namespace tessaline {
namespace signin {

// Whose secrets: one user at one server.
struct Account {
    std::string server;
    unsigned short port = 0;
    std::string user;
};

// A sign-in: the access token while it lasts and the refresh token that renews it.
struct Tokens {
    std::string access;
    std::int64_t expiresAt = 0;   // seconds since 1970 (UTC) when the access token ends; 0: unknown
    std::string refresh;          // "" when the provider gave none
    void Wipe();
};

bool StorePassword(const Account& account, const std::string& password, std::string& why);
// *found false (true returned) when none is stored.
bool FindPassword(const Account& account, std::string* password, bool* found, std::string& why);

bool StoreTokens(const Account& account, const Tokens& tokens, std::string& why);
// *found false (true returned) when none is stored; a stored item that is not a
// sign-in of ours reads as none.
bool FindTokens(const Account& account, Tokens* tokens, bool* found, std::string& why);

// Removes the password and the sign-in; *removed says whether there was either.
bool Forget(const Account& account, bool* removed, std::string& why);

}  // namespace signin
}  // namespace tessaline

#endif
