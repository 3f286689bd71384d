// The connection settings an SMTP dialogue needs, parsed once into types (the
// server records are turned into them by servers/ServerConnection.h).
//
// The stored record keeps the security as a word ("SMTP security"); everything
// that connects, probes or stores a server reads it through ParseSecurity, so the
// set of accepted words lives here and nowhere else.
#ifndef TESSALINE_SMTP_CONNECTION_H
#define TESSALINE_SMTP_CONNECTION_H

#include "net/Proxy.h"

#include <functional>
#include <string>

namespace tessaline {
namespace smtp {

enum class Security {
    Unset,      // no word stored: the plain HELO dialogue, unless a user is named
    None,       // "none": EHLO, no TLS
    StartTls,   // "starttls": EHLO, then STARTTLS before anything else
    Tls,        // "tls": TLS from the first byte
};

// "" gives Unset; "none", "starttls" and "tls" (exactly so written) their values.
// False for any other word, with *security left unchanged.
bool ParseSecurity(const std::string& word, Security* security);

// What a connection needs to know of a server.
struct Connection {
    std::string host;
    unsigned short port = 25;
    unsigned timeoutSeconds = 1;   // for a connection, a reply, a standstill of the data
    Security security = Security::Unset;
    bool securityKnown = true;   // false: the stored word is none of the accepted ones
    std::string securityWord;    // the stored word, for the report of an unknown one
    std::string user;            // "" for no login
    std::string caFile;          // "" for the system's trust store only
    std::string clientName;      // "" for the client's default greeting name
    net::Proxy proxy;            // type kNone: straight to the server
    bool proxyKnown = true;      // false: the stored proxy is no proxy URL ...
    std::string proxyProblem;    // ... and why (never quoting a password)
    // Where host's name is looked up: its address as text, or "" with *why; empty
    // for the system's resolver (named DNS servers, for a discovery, set one).
    std::function<std::string(const std::string& host, std::string* why)> resolve;
};

}  // namespace smtp
}  // namespace tessaline

#endif
