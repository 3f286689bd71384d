// A provider's OAuth 2.0 endpoints as a desktop program talks to them: the token
// endpoint (RFC 6749 4.1.3 with PKCE, 6 for a refresh, RFC 8628 3.4 for a device)
// and the device authorization endpoint (RFC 8628 3.1). The HTTPS request itself is
// the caller's FormPost, which knows whom to trust and how long to wait; here are
// the forms sent and the JSON answers read (RFC 6749 5.1 and 5.2).
#ifndef TESSALINE_SIGNIN_TOKENENDPOINT_H
#define TESSALINE_SIGNIN_TOKENENDPOINT_H

#include "PFailureKind.h"
#include "signin/CredentialStore.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessaline {
namespace signin {

// Where a provider signs a user in, and as which program and for what.
struct Provider {
    std::string authorizationUrl;
    std::string tokenUrl;
    std::string deviceUrl;
    std::string clientId;
    std::string scope;
};

using Form = std::vector<std::pair<std::string, std::string>>;

// What an HTTP request came to: the status and body of the reply, or (status 0)
// failure saying why none came, and its kind (kCertificate for an endpoint whose
// certificate is not trusted, kTemporary for one not reached).
struct HttpReply {
    int status = 0;
    std::string body;
    std::string failure;
    PFailureKind kind = PFailureKind::kTemporary;
};
// An HTTPS POST of form (application/x-www-form-urlencoded, Accept:
// application/json) to url. Throws nothing.
using FormPost = std::function<HttpReply(const std::string& url, const Form& form)>;

// What a token endpoint said.
struct Grant {
    enum Kind {
        kGranted,    // tokens holds the new tokens
        kPending,    // device grant: the user has not answered yet (authorization_pending)
        kSlowDown,   // device grant: poll less often (slow_down)
        kRefused,    // the grant is refused for good (invalid_grant, access_denied, expired_token, ...)
        kFailed,     // no usable answer: not reached, not JSON, another error (try later)
    };
    Kind kind = kFailed;
    Tokens tokens;
    std::string error;    // the endpoint's error code ("invalid_grant"), "" when none
    std::string reason;   // a sentence for LastError: what was asked and what came back
    PFailureKind failure = PFailureKind::kTemporary;   // when not granted: kSettings, kCertificate, kTemporary, kLogin
    ~Grant() { tokens.Wipe(); }
};

// now: seconds since 1970, for the expiry of what is granted.
Grant ExchangeCode(const Provider& provider, const FormPost& post, const std::string& code,
                   const std::string& verifier, const std::string& redirectUri, std::int64_t now);
// A refreshed grant keeps refreshToken where the provider sends no new one (no
// rotation); a rotated one replaces it.
Grant Refresh(const Provider& provider, const FormPost& post, const std::string& refreshToken, std::int64_t now);

// The answer of the device authorization endpoint.
struct DeviceCode {
    bool ok = false;
    std::string deviceCode;
    std::string userCode;
    std::string verificationUri;
    std::string verificationUriComplete;   // "" when the provider gives none
    std::int64_t expiresIn = 0;            // seconds
    std::int64_t interval = 5;             // seconds between polls (RFC 8628: 5 when not given)
    std::string reason;                    // when not ok
    PFailureKind failure = PFailureKind::kTemporary;   // when not ok
};
DeviceCode StartDevice(const Provider& provider, const FormPost& post);
Grant PollDevice(const Provider& provider, const FormPost& post, const std::string& deviceCode, std::int64_t now);

}  // namespace signin
}  // namespace tessaline

#endif
