// Look-ups through c-ares, driven by a loop of our own so that every wait has the
// caller's deadline and can be cancelled (ares's own timeouts count per try).
#include "Dns.h"

#ifndef TESSALINE_NO_CARES
#include <ares.h>
#endif

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace tessaline {
namespace platform {

namespace {

using Clock = Resolver::Clock;

#ifndef TESSALINE_NO_CARES

constexpr int kClassIn = 1;
constexpr int kTypeMx = 15;
constexpr int kTypeSrv = 33;
// How often a cancellation is looked at while nothing arrives.
constexpr auto kSlice = std::chrono::milliseconds(250);

// ares_library_init is not thread-safe itself, and on Windows c-ares's sockets need
// Winsock started, which it leaves to the program: started here once, kept for the
// process (a host that uses no other socket of ours may never have started it).
int LibraryStatus()
{
    // call_once makes a second thread wait until the first has finished, so status is written once
    // and afterwards only read. A failure is kept as well: later calls return the same status and
    // do not try again.
    static std::once_flag once;
    static int status = ARES_SUCCESS;
    std::call_once(once, [] {
#ifdef _WIN32
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            // A Winsock failure is passed on as a c-ares status, so Open can turn either failure
            // into text with ares_strerror.
            status = ARES_ENOTINITIALIZED;
            return;
        }
#endif
        status = ares_library_init(ARES_LIB_INIT_ALL);
    });
    return status;
}

// What a query's callback leaves behind; lives until the channel is destroyed,
// whose cancellation calls the callbacks once more.
struct Pending {
    // The wait loop in Run watches done alone. It says that the callback has run, not that the
    // look-up succeeded; status tells that.
    bool done = false;
    int status = ARES_SUCCESS;
    std::vector<unsigned char> answer;
    std::vector<std::string> addresses;
};

// The callback of ares_query, for success, failure and cancellation alike. The answer buffer
// belongs to c-ares and is gone after the return, so its bytes are copied; on a failure answer
// stays empty and status carries the reason.
void OnQuery(void* arg, int status, int /*timeouts*/, unsigned char* answer, int length)
{
    auto* p = static_cast<Pending*>(arg);
    p->done = true;
    p->status = status;
    if (status == ARES_SUCCESS && answer && length > 0)
        p->answer.assign(answer, answer + length);
}

// The callback of ares_getaddrinfo. Unlike OnQuery it is handed ownership of result, so each path
// that has one must reach ares_freeaddrinfo. The addresses keep the order of the list, written as
// text.
void OnAddresses(void* arg, int status, int /*timeouts*/, struct ares_addrinfo* result)
{
    auto* p = static_cast<Pending*>(arg);
    p->done = true;
    p->status = status;
    if (!result)
        return;
    for (const ares_addrinfo_node* n = result->nodes; n; n = n->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        // Stays null for a family other than IPv4 and IPv6, and such a node is then skipped. The
        // cast to sockaddr_in or sockaddr_in6 is valid only because ai_family was looked at first.
        const void* where = nullptr;
        if (n->ai_family == AF_INET)
            where = &reinterpret_cast<const sockaddr_in*>(n->ai_addr)->sin_addr;
        else if (n->ai_family == AF_INET6)
            where = &reinterpret_cast<const sockaddr_in6*>(n->ai_addr)->sin6_addr;
        if (where && inet_ntop(n->ai_family, where, text, sizeof text))
            p->addresses.emplace_back(text);
    }
    ares_freeaddrinfo(result);
}

// ares_destroy ends queries still open by calling their callbacks, so the Pending given to such a
// query has to be alive at that moment.
struct ChannelDeleter {
    void operator()(ares_channeldata* c) const { ares_destroy(c); }
};
using Channel = std::unique_ptr<ares_channeldata, ChannelDeleter>;

// A channel for servers ("" for the system's configuration); nullptr with *why.
Channel Open(const std::string& servers, std::string* why)
{
    if (int status = LibraryStatus(); status != ARES_SUCCESS) {
        *why = std::string("c-ares cannot start: ") + ares_strerror(status);
        return nullptr;
    }
    ares_options options{};
    int mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
    // One try waits a second, then the next server or the same again: our own
    // deadline ends the whole.
    options.timeout = 1000;
    // The most times each server is asked. When all tries are used up c-ares calls the callback
    // with an error, so a look-up may fail before the caller's deadline.
    options.tries = 4;
    // Named servers answer alone: the hosts file is the system's configuration.
    char bindOnly[] = "b";
    // Only the options named in mask are read by ares_init_options, so lookups needs its bit as
    // well as its value. With an empty servers neither is set and the system's order of hosts file
    // and DNS holds.
    if (!servers.empty()) {
        options.lookups = bindOnly;
        mask |= ARES_OPT_LOOKUPS;
    }
    ares_channel raw = nullptr;
    if (int status = ares_init_options(&raw, &options, mask); status != ARES_SUCCESS) {
        *why = std::string("the resolver cannot start: ") + ares_strerror(status);
        return nullptr;
    }
    // From here the unique_ptr owns the channel, so the return for unusable servers below destroys
    // it too.
    Channel channel(raw);
    if (!servers.empty()) {
        // Replaces the servers the channel took from the system's configuration. The text has the
        // form that ParseDnsServers builds: comma-separated, with IPv6 addresses in brackets.
        if (int status = ares_set_servers_ports_csv(channel.get(), servers.c_str()); status != ARES_SUCCESS) {
            *why = "the DNS servers '" + servers + "' cannot be used: " + ares_strerror(status);
            return nullptr;
        }
    }
    return channel;
}

// Drives the channel until pending is done; false with *why at the deadline or
// on cancellation (the queries are then cancelled).
bool Run(ares_channel channel, const Pending& pending, Clock::time_point deadline,
         const Resolver::Cancelled& cancelled, std::string* why)
{
    // done is looked at before the clock, so an answer handled in the last round counts even if
    // the deadline has passed meanwhile. A query whose callback ran at once, before Run was
    // called, needs no wait at all.
    while (!pending.done) {
        const Clock::time_point now = Clock::now();
        // cancelled may be an empty function, so it is tested before it is called. When the
        // deadline has passed it is not called, and the time limit is the reason given.
        if (now >= deadline || (cancelled && cancelled())) {
            *why = now >= deadline ? "no answer within the time limit" : "cancelled";
            // Calls the callbacks of the open queries before it returns, while pending still
            // exists; the channel then holds no pointer to it that it would use later.
            ares_cancel(channel);
            return false;
        }
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        // The sockets can change whenever c-ares processes something (a new try, another server,
        // TCP in place of UDP), so they are asked for again in each round.
        const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
#ifdef _WIN32
        WSAPOLLFD fds[ARES_GETSOCK_MAXNUM];
#else
        pollfd fds[ARES_GETSOCK_MAXNUM];
#endif
        // fds holds only the sockets in use, without gaps, so its index is not that of sockets.
        // The loop after the poll therefore takes each socket from fds[i].fd.
        int count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            const bool readable = ARES_GETSOCK_READABLE(bits, i);
            const bool writable = ARES_GETSOCK_WRITABLE(bits, i);
            if (!readable && !writable)
                continue;
            fds[count].fd = sockets[i];
            fds[count].events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
            fds[count].revents = 0;
            ++count;
        }
        // A wait lasts at most one slice, so a cancellation is noticed within about 250 ms even
        // when no packet comes, and a deadline nearer than that shortens the wait.
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(std::min<Clock::duration>(
            deadline - now, kSlice));
        timeval most{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
        timeval wait{};
        // Gives the shorter of most and the time to the next try's time-out. The pointer returned
        // refers to most or wait, so both must live until it has been read.
        const timeval* until = ares_timeout(channel, &most, &wait);
        // Rounded up to whole milliseconds: 400 microseconds left give (400 + 999) / 1000 = 1.
        // Rounded down they would give 0, and the loop would spin without waiting until the time
        // had come.
        const int ms = static_cast<int>(until->tv_sec * 1000 + (until->tv_usec + 999) / 1000);
#ifdef _WIN32
        // WSAPoll fails when it is given no sockets, so without any the wait is a plain Sleep,
        // counted as nothing ready.
        const int ready = count ? WSAPoll(fds, static_cast<ULONG>(count), ms) : (Sleep(static_cast<DWORD>(ms)), 0);
#else
        const int ready = poll(fds, static_cast<nfds_t>(count), ms);
#endif
        if (ready <= 0) {
            // A time-out of a try (or a signal): c-ares moves on to the next try.
            ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            // An error or a hang-up is passed on as readable: c-ares then reads, meets the error
            // and gives the socket up. Left out, poll would report it again at once in each round.
            const bool in = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
            const bool out = (fds[i].revents & POLLOUT) != 0;
            if (in || out)
                ares_process_fd(channel, in ? fds[i].fd : ARES_SOCKET_BAD, out ? fds[i].fd : ARES_SOCKET_BAD);
        }
    }
    return true;
}

// Sorts out a finished look-up's status; true when there is something to read.
bool Settled(const Pending& pending, const std::string& what, DnsOutcome* outcome)
{
    if (pending.status == ARES_SUCCESS)
        return true;
    // The DNS has answered, and the answer is that there is nothing. answered is set here only,
    // not for other errors such as a time-out or a refusal, so a caller can tell a missing name
    // from a look-up that failed.
    if (pending.status == ARES_ENOTFOUND || pending.status == ARES_ENODATA) {
        outcome->answered = true;
        outcome->failure = what + ": " + (pending.status == ARES_ENOTFOUND ? "no such name" : "no records");
    } else {
        outcome->failure = what + ": " + ares_strerror(pending.status);
    }
    return false;
}

// One query of type for name; the answer's bytes in pending, or the outcome.
bool Ask(const std::string& servers, const std::string& name, int type, const std::string& what, Pending* pending,
         Clock::time_point deadline, const Resolver::Cancelled& cancelled, DnsOutcome* outcome)
{
    // The channel lives only for this call, while pending belongs to the caller and outlives it,
    // so a callback made as the channel is destroyed still finds its target.
    std::string why;
    Channel channel = Open(servers, &why);
    if (!channel) {
        outcome->failure = what + ": " + why;
        return false;
    }
    ares_query(channel.get(), name.c_str(), kClassIn, type, OnQuery, pending);
    if (!Run(channel.get(), *pending, deadline, cancelled, &why)) {
        outcome->failure = what + ": " + why;
        return false;
    }
    // Run returning true means only that the callback has run; whether it brought an answer is
    // decided here.
    return Settled(*pending, what, outcome);
}

// Takes one final dot off, so "mail.example.com." becomes "mail.example.com". The root name "."
// becomes "", as does a null host.
std::string WithoutFinalDot(const char* host)
{
    std::string text = host ? host : "";
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

#endif

// Checks one server and writes it in the form c-ares reads, IPv6 always in brackets. For
// "[::1]:5353" close is 4, address "::1" and port "5353"; a bare "::1" comes out as "[::1]". An
// empty item fails at inet_pton. out is written only on success.
bool ParseServer(const std::string& item, std::string* out)
{
    std::string address = item;
    std::string port;
    if (!item.empty() && item.front() == '[') {
        const std::size_t close = item.find(']');
        if (close == std::string::npos)
            return false;
        address = item.substr(1, close - 1);
        if (close + 1 < item.size()) {
            if (item[close + 1] != ':')
                return false;
            port = item.substr(close + 2);
        }
    } else if (const std::size_t colon = item.find(':'); colon != std::string::npos) {
        if (item.find(':', colon + 1) != std::string::npos) {
            port.clear();   // a bare IPv6 address: its colons are its own
        } else {
            address = item.substr(0, colon);
            port = item.substr(colon + 1);
            if (port.empty())
                return false;
        }
    }
    if (!port.empty()) {
        // Digits only, because std::stoul would also take a sign or leading spaces, and five at
        // most, so it cannot overflow and throw. Five digits still reach 99999, hence the range
        // check after it.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            }))
            return false;
        const unsigned long value = std::stoul(port);
        if (value == 0 || value > 65535)
            return false;
    }
    // Only whether the address parses matters; the bytes are not used. 16 bytes have room for
    // either family. A host name is refused here, as inet_pton looks nothing up.
    unsigned char bytes[16];
    const bool v6 = address.find(':') != std::string::npos;
    if (inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), bytes) != 1)
        return false;
    *out = v6 ? "[" + address + "]" : address;
    if (!port.empty())
        *out += ":" + port;
    return true;
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    // A character that is not blank exists by now, so find_last_not_of finds one. For "  a b "
    // first is 2 and the last is 4, which gives 4 - 2 + 1 = 3 characters, "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// A blank list is valid and gives "", which Open takes as the system's configuration. Otherwise
// each item must pass, so a doubled or trailing comma is an error. servers is written only when
// the whole list is good.
bool ParseDnsServers(const std::string& list, std::string* servers, std::string* why)
{
    std::string result;
    std::size_t start = 0;
    if (Trimmed(list).empty()) {
        servers->clear();
        return true;
    }
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string item = Trimmed(list.substr(start, comma == std::string::npos ? std::string::npos
                                                                                       : comma - start));
        std::string parsed;
        if (!ParseServer(item, &parsed)) {
            *why = "'" + item + "' is not a DNS server: give IP[:PORT], IPv6 as [IP]:PORT";
            return false;
        }
        result += (result.empty() ? "" : ",") + parsed;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    *servers = result;
    return true;
}

#ifndef TESSALINE_NO_CARES

bool Resolver::Available()
{
    return true;
}

std::string Resolver::LibraryVersion()
{
    return std::string("c-ares ") + ares_version(nullptr);
}

DnsOutcome Resolver::Srv(const std::string& name, std::vector<SrvRecord>* records, Clock::time_point deadline,
                         const Cancelled& cancelled) const
{
    DnsOutcome outcome;
    // Emptied first, so that a failed look-up does not leave the records of an earlier one.
    records->clear();
    Pending pending;
    const std::string what = "DNS SRV " + name;
    if (!Ask(itsServers, name, kTypeSrv, what, &pending, deadline, cancelled, &outcome))
        return outcome;
    ares_srv_reply* replies = nullptr;
    const int status = ares_parse_srv_reply(pending.answer.data(), static_cast<int>(pending.answer.size()), &replies);
    // A parse error goes through Settled like a query's error, so "no records" found only while
    // parsing still counts as an answer. The returned bool is not needed: it is false for any
    // status but success.
    if (status != ARES_SUCCESS) {
        pending.status = status;
        Settled(pending, what, &outcome);
        return outcome;
    }
    for (const ares_srv_reply* r = replies; r; r = r->next) {
        SrvRecord record;
        record.priority = r->priority;
        record.weight = r->weight;
        record.port = r->port;
        record.target = WithoutFinalDot(r->host);
        records->push_back(record);
    }
    ares_free_data(replies);
    // Lowest priority value first, and the greater weight first among equals: (10, 5), (10, 20),
    // (5, 0) become (5, 0), (10, 20), (10, 5). Records equal in both keep the order of the answer.
    std::stable_sort(records->begin(), records->end(), [](const SrvRecord& a, const SrvRecord& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
    });
    outcome.answered = true;
    outcome.found = !records->empty();
    if (!outcome.found)
        outcome.failure = what + ": no records";
    return outcome;
}

DnsOutcome Resolver::Mx(const std::string& domain, std::vector<MxRecord>* records, Clock::time_point deadline,
                        const Cancelled& cancelled) const
{
    DnsOutcome outcome;
    records->clear();
    Pending pending;
    const std::string what = "DNS MX " + domain;
    if (!Ask(itsServers, domain, kTypeMx, what, &pending, deadline, cancelled, &outcome))
        return outcome;
    ares_mx_reply* replies = nullptr;
    const int status = ares_parse_mx_reply(pending.answer.data(), static_cast<int>(pending.answer.size()), &replies);
    if (status != ARES_SUCCESS) {
        pending.status = status;
        Settled(pending, what, &outcome);
        return outcome;
    }
    for (const ares_mx_reply* r = replies; r; r = r->next)
        records->push_back({r->priority, WithoutFinalDot(r->host)});
    // The host names have been copied into strings by now; the list, and the names in it, end
    // here.
    ares_free_data(replies);
    // The lowest preference value comes first, as the mail server to try first. Equal ones keep
    // the order in which they came.
    std::stable_sort(records->begin(), records->end(),
                     [](const MxRecord& a, const MxRecord& b) { return a.preference < b.preference; });
    outcome.answered = true;
    outcome.found = !records->empty();
    if (!outcome.found)
        outcome.failure = what + ": no records";
    return outcome;
}

DnsOutcome Resolver::Addresses(const std::string& host, std::vector<std::string>* addresses,
                               Clock::time_point deadline, const Cancelled& cancelled) const
{
    DnsOutcome outcome;
    addresses->clear();
    const std::string what = "DNS address of " + host;
    std::string why;
    // Does not go through Ask, since ares_getaddrinfo has a callback of its own kind and delivers
    // a parsed list, not the bytes of an answer.
    Channel channel = Open(itsServers, &why);
    if (!channel) {
        outcome.failure = what + ": " + why;
        return outcome;
    }
    Pending pending;
    ares_addrinfo_hints hints{};
    // Asks for IPv4 and IPv6 addresses in one look-up; both end up in the same list.
    hints.ai_family = AF_UNSPEC;
    // No sorting by RFC 6724: c-ares would open a socket per address for it.
    hints.ai_flags = ARES_AI_NOSORT;
    ares_getaddrinfo(channel.get(), host.c_str(), nullptr, &hints, OnAddresses, &pending);
    if (!Run(channel.get(), pending, deadline, cancelled, &why)) {
        outcome.failure = what + ": " + why;
        return outcome;
    }
    if (!Settled(pending, what, &outcome))
        return outcome;
    *addresses = pending.addresses;
    outcome.answered = true;
    outcome.found = !addresses->empty();
    if (!outcome.found)
        outcome.failure = what + ": no records";
    return outcome;
}

#else

// A Windows build made before its c-ares was: every look-up says so.
namespace {

// Leaves answered alone, so that a build without look-ups is not mistaken for a DNS that says the
// name does not exist.
DnsOutcome Unavailable(const std::string& what)
{
    DnsOutcome outcome;
    outcome.failure = what + ": this build has no DNS look-ups (it was made without c-ares)";
    return outcome;
}

}  // namespace

bool Resolver::Available()
{
    return false;
}

std::string Resolver::LibraryVersion()
{
    return "c-ares: not in this build";
}

DnsOutcome Resolver::Srv(const std::string& name, std::vector<SrvRecord>* records, Clock::time_point,
                         const Cancelled&) const
{
    // Emptied here as in the build with c-ares, so a caller sees no old records whichever build it
    // runs in.
    records->clear();
    return Unavailable("DNS SRV " + name);
}

DnsOutcome Resolver::Mx(const std::string& domain, std::vector<MxRecord>* records, Clock::time_point,
                        const Cancelled&) const
{
    records->clear();
    return Unavailable("DNS MX " + domain);
}

DnsOutcome Resolver::Addresses(const std::string& host, std::vector<std::string>* addresses, Clock::time_point,
                               const Cancelled&) const
{
    addresses->clear();
    return Unavailable("DNS address of " + host);
}

#endif

}  // namespace platform
}  // namespace tessaline
