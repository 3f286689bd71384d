/*
 * Gathers the OAuth endpoints, client ID and scope for a server and builds the function that posts
 * forms to those endpoints. StoredProvider reads the stored entries afresh on each call and fills
 * empty ones from a built-in table, which KnownProvider searches by host name. PostFor turns a
 * connection's settings into a callable that sends one form and translates the fetch result into
 * the sign-in code's reply.
 */
#include "servers/OAuthSettings.h"

#include "NPrefSection.h"
#include "Util.h"
#include "config/Sections.h"
#include "http/Fetch.h"

#include <Poco/String.h>

namespace tessaline {
namespace servers {

// These spellings are repeated in the table of server settings and, for three of them, where a
// discovered server is stored; a change has to be made in all places.
const char* const kOAuthAuthorizationEntry = "OAuth authorization URL";
const char* const kOAuthTokenEntry = "OAuth token URL";
const char* const kOAuthDeviceEntry = "OAuth device authorization URL";
const char* const kOAuthClientIdEntry = "OAuth client ID";
const char* const kOAuthScopeEntry = "OAuth scope";

namespace {

struct Known {
    // Must be lower case, because EndsWithDomain lowers only the host before comparing.
    const char* hostSuffix;
    signin::Provider provider;
};

// As the providers document them for desktop programs (authorization code with
// PKCE, device code); the scope is the one that allows SMTP, with
// offline_access where the provider asks for it to give a refresh token.
const Known kKnown[] = {
    {"gmail.com",
     {"https://accounts.google.com/o/oauth2/v2/auth", "https://oauth2.googleapis.com/token",
      "https://oauth2.googleapis.com/device/code", "", "https://mail.google.com/"}},
    {"office365.com",
     {"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
      "https://login.microsoftonline.com/common/oauth2/v2.0/token",
      "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode", "",
      "https://outlook.office.com/SMTP.Send offline_access"}},
    {"outlook.com",
     {"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
      "https://login.microsoftonline.com/common/oauth2/v2.0/token",
      "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode", "",
      "https://outlook.office.com/SMTP.Send offline_access"}},
};

bool EndsWithDomain(const std::string& host, const std::string& domain)
{
    const std::string h = Poco::toLower(host);
    // The character before the suffix must be a dot, so only whole labels match. For "gmail.com",
    // "smtp.gmail.com" has '.' at index 4 and matches, while "notgmail.com" has 't' at index 2 and
    // does not. Testing the size first keeps the subtractions from wrapping below zero.
    return h == domain ||
           (h.size() > domain.size() && h.compare(h.size() - domain.size(), domain.size(), domain) == 0 &&
            h[h.size() - domain.size() - 1] == '.');
}

std::string Entry(NPrefSection& section, const char* name)
{
    PMBString value;
    section.GetStringEntry(PMBString(name), &value);
    // Trimmed before Fill tests for emptiness, so an entry of nothing but blanks counts as unset.
    return platform::Trimmed(value.Std());
}

void Fill(std::string& value, const std::string& known)
{
    if (value.empty())
        value = known;
}

}  // namespace

signin::Provider KnownProvider(const std::string& host)
{
    // The first matching row wins, and the caller gets a copy it may change.
    for (const Known& k : kKnown)
        if (EndsWithDomain(host, k.hostSuffix))
            return k.provider;
    return {};
}

signin::Provider StoredProvider(const std::string& host)
{
    NPrefSection section = config::ServerSection();
    signin::Provider p;
    // Without a server section the fields stay empty, and the table alone answers.
    if (section.Exists()) {
        p.authorizationUrl = Entry(section, kOAuthAuthorizationEntry);
        p.tokenUrl = Entry(section, kOAuthTokenEntry);
        p.deviceUrl = Entry(section, kOAuthDeviceEntry);
        p.clientId = Entry(section, kOAuthClientIdEntry);
        p.scope = Entry(section, kOAuthScopeEntry);
    }
    // Filled field by field, so a stored token URL can stand beside a scope from the table. The
    // client ID is left as stored, possibly empty.
    const signin::Provider known = KnownProvider(host);
    Fill(p.authorizationUrl, known.authorizationUrl);
    Fill(p.tokenUrl, known.tokenUrl);
    Fill(p.deviceUrl, known.deviceUrl);
    Fill(p.scope, known.scope);
    return p;
}

signin::FormPost PostFor(const smtp::Connection& connection)
{
    http::Options options;
    options.caFile = connection.caFile;
    options.proxy = connection.proxy;
    options.timeoutSeconds = connection.timeoutSeconds;
    // The options are captured by value, so the function stays usable after the connection is
    // gone.
    return [options](const std::string& url, const signin::Form& form) {
        http::Request request;
        request.method = "POST";
        request.url = url;
        request.fields = {{"Accept", "application/json"}};
        request.body = http::FormEncoded(form);
        http::Response response;
        const http::Outcome outcome = http::Fetch(request, options, &response);
        // The form can carry codes and tokens. It is wiped before the outcome is looked at, so
        // both paths below are covered.
        platform::Wipe(request.body);
        signin::HttpReply reply;
        if (!outcome.Ok()) {
            reply.failure = outcome.reason;
            // Certificate and trust file problems share one kind, and a bad URL counts as a
            // settings error. Whatever is not named here is reported as temporary.
            reply.kind = outcome.failure == http::Failure::kCertificate || outcome.failure == http::Failure::kTrustFile
                             ? PFailureKind::kCertificate
                         : outcome.failure == http::Failure::kUrl ? PFailureKind::kSettings
                         : outcome.failure == http::Failure::kCancelled ? PFailureKind::kCancelled
                                                                         : PFailureKind::kTemporary;
            return reply;
        }
        // The status is passed on without being judged; the caller has to look at it.
        reply.status = response.status;
        reply.body = response.body;
        // The reply holds its own copy of the body, which can contain tokens, and clearing that
        // one is left to the caller.
        platform::Wipe(response.body);
        return reply;
    };
}

}  // namespace servers
}  // namespace tessaline
