// Signing a user in with OAuth 2.0 as a desktop program does (RFC 8252), and
// keeping the sign-in fresh: the two ways in, and the access token of a kept
// sign-in when a delivery needs one.
//
// Browser: the authorization code grant with PKCE S256, its redirect received on
// loopback (signin/LoopbackRedirect.h); the URL to open is handed to the host.
// Device: the device authorization grant (RFC 8628) for a machine without a
// browser; the code and the address to enter it at are handed to the host, and the
// token endpoint is polled at the interval the provider asks for (longer by 5 s at
// each slow_down) until the user has answered, the code expires or time runs out.
//
// Every call blocks while it waits and throws nothing; what it got is stored in
// the keychain (signin/CredentialStore.h) and nowhere else.
#ifndef TESSALINE_SIGNIN_SIGNIN_H
#define TESSALINE_SIGNIN_SIGNIN_H

#include "PFailureKind.h"
#include "signin/CredentialStore.h"
#include "signin/TokenEndpoint.h"

#include <chrono>
#include <functional>
#include <string>

namespace tessaline {
namespace signin {

// How a step ended: kNone, or the failure's kind and the reason for LastError.
struct Result {
    PFailureKind kind = PFailureKind::kNone;
    std::string reason;
    bool Failed() const { return kind != PFailureKind::kNone; }
    // The failure's step: the login's, unless the settings (the keychain among
    // them) or an endpoint's certificate are what failed.
    PFailureStep Step() const
    {
        return !Failed()                                ? PFailureStep::kNone
               : kind == PFailureKind::kSettings        ? PFailureStep::kSettings
               : kind == PFailureKind::kCertificate     ? PFailureStep::kCertificate
                                                        : PFailureStep::kLogin;
    }
};

// What the host is shown while a sign-in waits. show is called once with what the
// user must do: for the browser the URL (code ""), for a device the address and the
// code to enter there. waiting is asked every quarter second after it; false
// cancels. Either may be empty.
struct Prompt {
    std::function<bool(const std::string& url, const std::string& code)> show;
    std::function<bool()> waiting;
};

// Signs account.user in at the provider and stores the tokens for the account.
// The provider's endpoints must be https; limit bounds the whole wait for the user.
Result SignInWithBrowser(const Account& account, const Provider& provider, const FormPost& post,
                         const Prompt& prompt, std::chrono::seconds limit);
Result SignInWithDevice(const Account& account, const Provider& provider, const FormPost& post,
                        const Prompt& prompt, std::chrono::seconds limit);

// The access token of the sign-in kept for account into *token: the stored one
// while it has more than kRenewBefore left (or renew is false and its end is
// unknown), otherwise (and always when renew is forced) one renewed with the
// refresh token, stored with the refresh token the provider sent (a rotated one
// replaces the old). *signedIn false (and no failure) when nothing is kept. A
// renewal the provider refuses fails with kLogin and says "sign in again".
constexpr std::int64_t kRenewBefore = 60;
Result AccessToken(const Account& account, const Provider& provider, const FormPost& post, bool forceRenewal,
                   std::string* token, bool* signedIn);

// Seconds since 1970, as the expiry of a token is kept.
std::int64_t Now();

}  // namespace signin
}  // namespace tessaline

#endif
