// The clientConfig document (versions 1.1 and 1.2) that a mail provider, or the
// public configuration database, serves for a domain: here only what it says of
// the outgoing SMTP servers and of OAuth 2.0.
//
// Read by expat, a real XML parser (Poco's XML would bring the TLS module's
// dependencies into every process; libexpat is one small library). No entity of
// the document is resolved from outside it, and expat's limits on entity growth
// apply. Pure function; any thread; nothing thrown but std::bad_alloc.
#ifndef TESSALINE_DISCOVERY_CLIENTCONFIG_H
#define TESSALINE_DISCOVERY_CLIENTCONFIG_H

#include "smtp/Connection.h"

#include <string>
#include <vector>

namespace tessaline {
namespace discovery {

// The oAuth2 element: where a host gets a token for the account (RFC 6749).
struct OAuth2Endpoints {
    std::string issuer;
    std::string scope;
    std::string authUrl;
    std::string tokenUrl;
    bool Given() const { return !issuer.empty() || !authUrl.empty() || !tokenUrl.empty(); }
};

// One outgoingServer of type smtp, placeholders filled in.
struct ConfigServer {
    std::string host;
    unsigned short port = 0;
    smtp::Security security = smtp::Security::None;
    std::string user;                   // "" when the document names none
    // The authentication elements in the document's order, as login method words:
    // "password" (password-cleartext, plain), "password-encrypted"
    // (password-encrypted, secure), "oauth2" (OAuth2), "none"; any other lower-cased
    // as written ("ntlm", "gssapi", "client-ip-address", "tls-client-cert").
    std::vector<std::string> methods;
};

struct ClientConfig {
    std::vector<ConfigServer> servers;   // in the document's order of preference
    OAuth2Endpoints oauth;
    // Why the document gave nothing: not well-formed XML (expat's reason and the
    // line), not a clientConfig, a version other than 1.x, or no usable SMTP
    // server; "" when servers is not empty.
    std::string problem;
    // Each outgoingServer left out, and why (no host name, a bad port, an unknown
    // socketType).
    std::vector<std::string> skipped;
};

// document: the bytes as fetched. address: the e-mail address in its wire form
// (the domain as A-labels), for %EMAILADDRESS%, %EMAILLOCALPART% and %EMAILDOMAIN%.
// Elements and attributes it does not know are passed over.
ClientConfig ParseClientConfig(const std::string& document, const std::string& address);

// "expat 2.5.0" (the library loaded), or "expat: not in this build".
std::string XmlLibraryVersion();

}  // namespace discovery
}  // namespace tessaline

#endif
