// The one-time values of an authorization request (RFC 7636, RFC 6749 10.12): the
// PKCE code verifier and its S256 challenge, and the state that ties the browser's
// answer to this request. All come from the system's random source.
#ifndef TESSALINE_SIGNIN_PKCE_H
#define TESSALINE_SIGNIN_PKCE_H

#include <string>

namespace tessaline {
namespace signin {

// count random bytes as base64url without padding (RFC 4648 5): 32 bytes give the
// 43 characters RFC 7636 asks of a verifier at least. Throws when the system gives
// no random bytes.
std::string RandomText(std::size_t count);
// BASE64URL(SHA256(verifier)), the S256 challenge.
std::string S256Challenge(const std::string& verifier);

}  // namespace signin
}  // namespace tessaline

#endif
