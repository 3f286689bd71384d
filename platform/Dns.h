// Name look-ups for finding a mail server: SRV and MX records and a host's
// addresses, through the system's resolver configuration or through DNS servers
// the caller names (a test's own server, a network whose resolver hides records).
//
// c-ares does the asking: the system's getaddrinfo has no SRV or MX, and
// res_query is neither on Windows nor time-limited per call. Every look-up opens
// its own c-ares channel (c-ares 1.18 does not share one between threads; opening
// one costs reading resolv.conf, a few microseconds), so one Resolver may be used
// from any number of threads at once. Every look-up ends by its deadline, or at
// the first quarter second after cancelled() turns true. Nothing throws but
// std::bad_alloc. Not installed.
#ifndef TESSALINE_PLATFORM_DNS_H
#define TESSALINE_PLATFORM_DNS_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tessaline {
namespace platform {

// A comma list of "IP[:PORT]" (IPv6 as "[::1]:5353"), blanks around items ignored,
// as c-ares's server list ("1.2.3.4:53,[::1]:5353"); false with why naming the
// item for anything else. "" gives "" (the system's resolver).
bool ParseDnsServers(const std::string& list, std::string* servers, std::string* why);

struct SrvRecord {
    unsigned priority = 0;
    unsigned weight = 0;
    unsigned short port = 0;
    std::string target;   // without a final dot; "." (RFC 2782: no service here) as ""
};

struct MxRecord {
    unsigned preference = 0;
    std::string host;
};

// How a look-up ended: found (with records), or not, and then whether the name
// plainly has none (NXDOMAIN, no data: an answer) or asking failed (time-out,
// refused, cancelled: no answer). The reason is a sentence naming what was asked.
struct DnsOutcome {
    bool found = false;
    bool answered = false;
    std::string failure;
};

class Resolver {
public:
    using Clock = std::chrono::steady_clock;
    using Cancelled = std::function<bool()>;

    // servers as ParseDnsServers gives them: "" for the system's configuration.
    explicit Resolver(std::string servers = std::string()) : itsServers(std::move(servers)) {}

    // False in a Windows build made without c-ares, where every look-up fails saying so.
    static bool Available();
    // "c-ares 1.18.1" (the version of the library loaded), or "c-ares: not in this build".
    static std::string LibraryVersion();

    // Whether named servers answer instead of the system's (and /etc/hosts is not read).
    bool Named() const { return !itsServers.empty(); }

    // The SRV records of name ("_submissions._tcp.example.org"), lowest priority
    // first and, within one, highest weight first.
    DnsOutcome Srv(const std::string& name, std::vector<SrvRecord>* records, Clock::time_point deadline,
                   const Cancelled& cancelled = Cancelled()) const;
    // The MX records of domain, lowest preference (most preferred) first.
    DnsOutcome Mx(const std::string& domain, std::vector<MxRecord>* records, Clock::time_point deadline,
                  const Cancelled& cancelled = Cancelled()) const;
    // The IPv4 and IPv6 addresses of host, as text, in the order the answer gave.
    DnsOutcome Addresses(const std::string& host, std::vector<std::string>* addresses, Clock::time_point deadline,
                         const Cancelled& cancelled = Cancelled()) const;

private:
    std::string itsServers;
};

}  // namespace platform
}  // namespace tessaline

#endif
