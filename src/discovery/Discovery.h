// Finding the SMTP server for an e-mail address: every source asked at once, the
// best answer chosen by the sources' order, every server offered probed first.
//
// The sources, best first (the order of the IETF's mail autoconfig draft, version 07):
//   autoconfig      https://autoconfig.DOMAIN/mail/config-v1.1.xml?emailaddress=ADDRESS
//   well-known      https://DOMAIN/.well-known/autoconfig/mail/config-v1.1.xml
//   database        the public configuration database (Settings::databaseUrl + DOMAIN)
//   mx-*            the same three for the domain of the domain's most preferred MX
//                   host, then for that host's registrable domain (Public Suffix List)
//   http-*          the first two over plain HTTP: only where no HTTPS source answered
//   srv             _submissions._tcp.DOMAIN (implicit TLS), then _submission._tcp (RFC 6186, 8314)
//   guess           smtp.DOMAIN, mail.DOMAIN and DOMAIN on 465 (tls) and 587 (starttls)
// A source answers when it gives at least one server. The first source in this
// order that answers wins once every source before it has ended without one, even
// when a later source answered sooner; its servers are the candidates (what the
// later sources gave is only logged: the answer does not depend on who was quick). Whatever comes from MX, SRV, a guess or
// plain HTTP, and any server without TLS, is marked for the user to confirm; a
// server without TLS is offered only where the winning source gave none with TLS.
//
// Time: the sources have two thirds of the time limit, the probes the rest; the
// whole ends within the limit (a probe's connection may take up to a second
// more). progress is asked at least every quarter second on the calling thread;
// false cancels, and everything ends within about a quarter second.
//
// Every host is looked up through the named DNS servers when Settings names any
// (autoconfig hosts and SMTP hosts alike), else through the system's resolver;
// through a socks5h or HTTP proxy the proxy looks up the servers' names.
// Threads: one per source and per probe, all ended before Discover returns.
// Nothing throws but std::bad_alloc.
#ifndef TESSALINE_DISCOVERY_DISCOVERY_H
#define TESSALINE_DISCOVERY_DISCOVERY_H

#include "discovery/Candidate.h"
#include "discovery/Fetch.h"

#include <functional>
#include <string>
#include <vector>

namespace tessaline {
namespace discovery {

struct Settings {
    std::string dnsServers;     // as platform::ParseDnsServers gives them; "" for the system's
    std::string databaseUrl;    // the domain is appended ("https://db.example/v1.1/"); "" asks none
    unsigned timeLimitSeconds = 15;   // 0 is taken as 1
    std::string charset = "UTF-8";   // the address's charset (the host's texts', "Text charset")
    std::string caFile;         // more trusted authorities for the fetches and the probes
    net::Proxy proxy;           // every fetch and probe goes through it; type kNone: none
};

constexpr unsigned kDefaultTimeLimit = 15;
constexpr const char* kDefaultDatabaseUrl = "https://autoconfig.thunderbird.net/v1.1/";

struct Report {
    // Best first: those that passed their probe in the sources' order, then those
    // that failed it (a failed guess is not kept: nothing answers there).
    std::vector<Candidate> candidates;
    // One line per source asked, in the sources' order: what was asked and what it gave.
    std::vector<std::string> log;
    std::string failure;   // "" unless the address is unusable or the host cancelled
    bool cancelled = false;
};

// done and total count the sources and probes; false from it cancels.
using Progress = std::function<bool(unsigned done, unsigned total)>;

Report Discover(const std::string& address, const Settings& settings, const Fetch& fetch,
                const Progress& progress = Progress());

}  // namespace discovery
}  // namespace tessaline

#endif
