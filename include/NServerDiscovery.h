// NServerDiscovery: the SMTP server settings found from an e-mail address, for a
// host that asks its user for the address and the password only.
//
// Discover asks every source at once (the provider's autoconfig documents over
// HTTPS, the public configuration database, the same for the domain's MX host,
// the documents over plain HTTP, DNS SRV records, a guess of smtp.DOMAIN,
// mail.DOMAIN and DOMAIN), takes the servers of the best source that answered, by
// their order of trust, and probes every one before offering it: greeting, EHLO, STARTTLS or TLS with its
// certificate checked against its name, the login mechanisms it offers. No login
// is tried. The candidates come best first: those that passed their probe, then
// those that failed it, each with the step that failed.
//
// A candidate that needs confirmation (NeedsConfirmation) came from a source that
// anyone on the network could have answered (MX, SRV, a guess, plain HTTP) or
// sends in the clear: show it and let the user say yes before Store. See
// docs/sending.md.
//
// Settings, in "Corvane" / "Tessaline" / "Server discovery": "DNS servers" (text,
// a comma list of IP[:PORT]; when empty the environment's TESSALINE_DNS_SERVERS,
// when that is empty the system's resolver): every host is looked up through
// them; "Autoconfig database URL" (text; the domain is appended; default
// kDefaultDatabaseUrl); "Time limit (s)" (integer, default 15). They are read at
// each Discover.
//
// Time: Discover blocks the calling thread for at most the time limit (a probe's
// connection may take up to a second more); it runs threads of its own meanwhile,
// all ended before it returns. The progress handler is called on the calling thread
// at least every quarter second; returning false cancels (Discover then returns
// false with LastError "cancelled" within about a quarter second). Nothing here
// throws. One object belongs to one thread at a time.
#ifndef TESSALINE_NSERVERDISCOVERY_H
#define TESSALINE_NSERVERDISCOVERY_H

#include "PFailureKind.h"
#include "PMBString.h"
#include "TessalineExport.h"

#include <cstdint>

// The candidates of one discovery (see the top of this file).
class TESSALINE_API NServerDiscovery {
public:
    // Told the sources and probes done of all; false cancels the discovery.
    typedef bool (*ProgressHandler)(void* context, std::uint64_t done, std::uint64_t total);
    // The default of "Autoconfig database URL": "https://autoconfig.thunderbird.net/v1.1/".
    static const char* const kDefaultDatabaseUrl;
    // The default of "Time limit (s)", in seconds.
    static const unsigned long kDefaultTimeLimit = 15;

    NServerDiscovery();
    ~NServerDiscovery();
    NServerDiscovery(const NServerDiscovery&) = delete;
    NServerDiscovery& operator=(const NServerDiscovery&) = delete;

    // An extra trusted authority (a PEM file) for the HTTPS fetches, the probes and
    // the server Store writes; "" for the system's store only.
    void SetCAFile(const PMBString& caFile);
    // The proxy every fetch and probe goes through: a URL as NMailServer's "Proxy"
    // takes (socks5://, socks5h://, http://, a login allowed), "" for none (the
    // default). False, with LastError saying why and the proxy held before kept, for
    // one that is not such a URL. Its password, if any, is held in memory only.
    bool SetProxy(const PMBString& url);
    // handler may be nullptr (none); it is told done and total of the sources and probes.
    void SetProgressHandler(ProgressHandler handler, void* context);

    // Finds the candidates for address, written in the "Text charset" as every text
    // of the host (NTessalineConfig::GetTextCharset; a domain outside ASCII is asked
    // for in its A-labels), replacing those of an earlier call. True
    // when at least one passed its probe. False when none did (the candidates that
    // failed are still there), when nothing was found (Count() is 0; Log() says
    // what each source gave), when the address is not one, a setting cannot be used,
    // or the host cancelled (LastError() says which).
    bool Discover(const PMBString& address);

    // The number of candidates of the last Discover.
    unsigned long Count() const;
    // The candidate's fields; i from 0 (best) to Count() - 1. Out of range: "", 0, false.
    PMBString Source(unsigned long i) const;    // "autoconfig", "well-known", "database", "mx-...", "http-...", "srv", "guess"
    PMBString Address(unsigned long i) const;   // the host name, A-labels
    // The candidate's port.
    unsigned long Port(unsigned long i) const;
    PMBString Security(unsigned long i) const;  // "tls", "starttls" or "none"
    PMBString User(unsigned long i) const;      // the login name
    // The login methods, best first, joined by ",": "password", "password-encrypted",
    // "oauth2", "none" or another word of the provider's; those the server offers
    // where no document named any; "" when neither says.
    PMBString Methods(unsigned long i) const;
    // The OAuth 2.0 endpoints the provider's document names; "" when none.
    PMBString OAuthIssuer(unsigned long i) const;
    // The scope to ask the token for.
    PMBString OAuthScope(unsigned long i) const;
    // Where the user gives consent.
    PMBString OAuthAuthURL(unsigned long i) const;
    // Where the token is got and refreshed.
    PMBString OAuthTokenURL(unsigned long i) const;
    // Whether the user is to confirm the candidate before it is used (see the top of this file).
    bool NeedsConfirmation(unsigned long i) const;
    bool Passed(unsigned long i) const;          // its probe passed
    // "passed, AUTH PLAIN LOGIN" (the login mechanisms the server offers), "passed,
    // no login offered", or "failed at STEP: reason" (STEP: resolve, connection, greeting,
    // EHLO, STARTTLS, TLS, certificate, proxy, proxy login, settings).
    PMBString ProbeResult(unsigned long i) const;

    // Every source asked and what it gave, one line each, "\n" between them.
    PMBString Log() const;
    // Why the last Discover or Store failed; "" after one that succeeded.
    PMBString LastError() const;
    // Its kind: kNoServer (nothing found, or nothing passed its probe), kMessage
    // (not an e-mail address, or a domain IDNA refuses), kSettings (a discovery
    // setting cannot be used; Store: the tree cannot be written, or the candidate
    // cannot be stored as it is), kCancelled; kNone whenever LastError() is empty.
    PFailureKind LastErrorKind() const;

    // Stores candidate i as the server (as NMailServer::SetServer with its address,
    // port, priority 1, security word, user name and the CA file set here), with the
    // OAuth 2.0 endpoints and scope its provider names (the https ones; the stored
    // client ID is left as it is) for NMailServer::SignIn.
    // Refused (false) for one that failed its probe, and for one that needs
    // confirmation unless confirmed is true; false when the tree cannot be written.
    bool Store(unsigned long i, bool confirmed);

private:
    struct Found;
    Found* itsFound;   // owned
};

#endif
