// The OAuth 2.0 settings of the stored server, beside its other entries in the
// server section: "OAuth authorization URL", "OAuth token URL", "OAuth device
// authorization URL", "OAuth client ID" and "OAuth scope" (strings). An endpoint or
// scope left unset comes from a small table of the documented values of the two
// largest providers, found by the server's host name; the client ID never does: it
// is the host program's own, registered with the provider.
//
// They are read when a sign-in or a renewal needs them, not when the list is
// constructed: a renewal during a later send uses what is stored then.
#ifndef TESSALINE_SERVERS_OAUTHSETTINGS_H
#define TESSALINE_SERVERS_OAUTHSETTINGS_H

#include "signin/TokenEndpoint.h"
#include "smtp/Connection.h"

#include <string>

namespace tessaline {
namespace servers {

extern const char* const kOAuthAuthorizationEntry;
extern const char* const kOAuthTokenEntry;
extern const char* const kOAuthDeviceEntry;
extern const char* const kOAuthClientIdEntry;
extern const char* const kOAuthScopeEntry;

// The stored settings, completed from the table for host. Throws when the store
// cannot be read.
signin::Provider StoredProvider(const std::string& host);

// The documented endpoints and scope of the provider that serves host (its SMTP
// server name), or all empty when the table has none.
signin::Provider KnownProvider(const std::string& host);

// The HTTPS POST to a provider's endpoint as the record's connection reaches its
// server: the same extra trusted certificates, the same proxy, the same time limit.
signin::FormPost PostFor(const smtp::Connection& connection);

}  // namespace servers
}  // namespace tessaline

#endif
