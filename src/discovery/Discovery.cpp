// The sources run on threads of their own and report into one table, a row per
// source in the order of preference; the calling thread reads the table and decides
// as soon as the rows before the best answer have all ended. Probes follow, one
// thread per server, and the table of servers is sorted by their verdicts.
#include "discovery/Discovery.h"

#include "Dns.h"
#include "Util.h"
#include "address/InternationalAddress.h"
#include "discovery/RegistrableDomain.h"
#include "smtp/Dialogue.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaline {
namespace discovery {

// Each enumerator is listed and there is no default, so a compiler that warns about unhandled
// enumerators points here when one is added. Unset reads as "none", the same as no TLS.
const char* SecurityWord(smtp::Security security)
{
    switch (security) {
    case smtp::Security::Tls:
        return "tls";
    case smtp::Security::StartTls:
        return "starttls";
    case smtp::Security::None:
    case smtp::Security::Unset:
        return "none";
    }
    return "none";
}

// The words name the stages a probe can fail at; steps that belong to sending a message all fall
// together as "probe". As in SecurityWord there is no default, and the last return serves only a
// value outside the enumeration.
const char* StepWord(PFailureStep step)
{
    switch (step) {
    case PFailureStep::kResolve: return "resolve";
    case PFailureStep::kConnect: return "connection";
    case PFailureStep::kGreeting: return "greeting";
    case PFailureStep::kEhlo: return "EHLO";
    case PFailureStep::kStartTls: return "STARTTLS";
    case PFailureStep::kTls: return "TLS";
    case PFailureStep::kCertificate: return "certificate";
    case PFailureStep::kProxy: return "proxy";
    case PFailureStep::kProxyLogin: return "proxy login";
    case PFailureStep::kSettings: return "settings";
    // Beyond what a probe does.
    case PFailureStep::kNone:
    case PFailureStep::kLogin:
    case PFailureStep::kMail:
    case PFailureStep::kRcpt:
    case PFailureStep::kData:
    case PFailureStep::kEndOfData:
    case PFailureStep::kSize:
    case PFailureStep::kNoServer:
    case PFailureStep::kAddress:
    case PFailureStep::kTemplate:
    case PFailureStep::kPhoto:
    case PFailureStep::kFile:
    case PFailureStep::kMessage: return "probe";
    }
    return "probe";
}

namespace {

using Clock = std::chrono::steady_clock;

// The longest Decide sleeps between two looks at the table, and so roughly how long a cancel by
// the host can go unnoticed there.
constexpr auto kSlice = std::chrono::milliseconds(250);
// More servers than this from the sources are not probed nor offered.
constexpr std::size_t kMostCandidates = 12;

// The rows of the table, in the order of preference.
enum Row : unsigned {
    // The numeric order carries meaning. Decide and Collect walk the rows upwards, so a lower row
    // wins. WebSources fills first, first + 1 and first + 2, so each autoconfig, well-known,
    // database group must stay together. Config marks the servers of every row from kMxAutoconfig
    // on for confirmation, and Mx closes kMxAutoconfig to kBaseDatabase as one range.
    kAutoconfig,
    kWellKnown,
    kDatabase,
    kMxAutoconfig,
    kMxWellKnown,
    kMxDatabase,
    kBaseAutoconfig,
    kBaseWellKnown,
    kBaseDatabase,
    kHttpAutoconfig,
    kHttpWellKnown,
    kSrv,
    kGuess,
    kRows
};

// Indexed by Row, so both lists must change together. The rows of the MX host's parent domain and
// of its registrable domain share the same words. "guess" is also compared as text at the end of
// Discover, which drops guesses that failed their probe.
const char* const kSourceWords[kRows] = {"autoconfig",    "well-known",    "database",        "mx-autoconfig",
                                         "mx-well-known", "mx-database",   "mx-autoconfig",   "mx-well-known",
                                         "mx-database",   "http-autoconfig", "http-well-known", "srv",
                                         "guess"};

// Written by a source's thread and read by the calling one, under Run's mutex. A row that is done
// with nothing found lets Decide pass on to the next row; one not done holds it up.
struct RowState {
    bool done = false;
    std::vector<Candidate> found;
    std::vector<std::string> log;
};

std::string Lower(std::string text)
{
    // Taken as unsigned char because std::tolower is undefined for a negative char. Domains are
    // lowered before they are compared, so that case alone does not make two of them differ.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// RFC 3986: everything but the unreserved characters percent-encoded.
std::string QueryValue(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The provider's two documents for domain, over scheme ("https" or "http").
std::string AutoconfigUrl(const char* scheme, const std::string& domain, const std::string& address)
{
    return std::string(scheme) + "://autoconfig." + domain + "/mail/config-v1.1.xml?emailaddress=" +
           QueryValue(address);
}

std::string WellKnownUrl(const char* scheme, const std::string& domain)
{
    return std::string(scheme) + "://" + domain + "/.well-known/autoconfig/mail/config-v1.1.xml";
}

// Threads joined whatever happens, also when starting one more fails (a
// std::thread destroyed while joinable would end the process). Declared after
// everything they use, so they are joined before it goes.
class Threads {
public:
    Threads() = default;
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    ~Threads() { Join(); }

    // std::thread copies or moves its arguments into the new thread, so what must be shared goes
    // in as a pointer, such as the Run.
    template <class... Args>
    void Start(Args&&... args)
    {
        itsThreads.emplace_back(std::forward<Args>(args)...);
    }
    // Counts every thread started, also those joined already, since Join does not empty the
    // vector. ProbeAll relies on it as its total.
    std::size_t Count() const { return itsThreads.size(); }
    // May be called more than once: Mx joins early to read the result, and the destructor then
    // finds nothing joinable.
    void Join()
    {
        for (std::thread& t : itsThreads)
            if (t.joinable())
                t.join();
    }

private:
    std::vector<std::thread> itsThreads;
};

// Everything the threads share.
class Run {
public:
    // The address, domain, settings and fetch are copied, so the threads read the Run's own and
    // need no lock for them. The table gets its kRows rows here and is never resized, so a row
    // number is always a valid index.
    Run(const std::string& address, const std::string& domain, const Settings& settings, const Fetch& fetch)
        : itsAddress(address), itsDomain(domain), itsSettings(settings), itsFetch(fetch),
          itsDns(settings.dnsServers), itsRows(kRows)
    {
        const unsigned limit = std::max(1u, settings.timeLimitSeconds);
        itsStart = Clock::now();
        itsDeadline = itsStart + std::chrono::seconds(limit);
        // The sources get two thirds of the time and the probes what is left. With a limit of 30
        // seconds this is 30 * 2000 / 3 = 20000 ms, leaving at least 10 seconds to probe. A limit
        // of 0 was raised to 1 above, which gives 666 ms.
        itsSourceDeadline = itsStart + std::chrono::milliseconds(limit * 2000 / 3);
    }

    // itsSettings is the Run's own copy, so wiping it does not touch the caller's password.
    ~Run() { platform::Wipe(itsSettings.proxy.password); }

    // Asked by the sources from their own threads, without the mutex, hence the atomic flag. It
    // concerns the sources only: by the time the probes run it is already set.
    bool Stopped() const { return itsStop.load(); }
    void Stop() { itsStop = true; }
    Clock::time_point SourceDeadline() const { return itsSourceDeadline; }
    Clock::time_point Deadline() const { return itsDeadline; }

    // The named servers' resolver for the fetches and probes, asking cancelled;
    // empty for the system's.
    std::function<std::string(const std::string&, std::string*)> Resolve(std::function<bool()> cancelled) const
    {
        // An empty function, not one that fails, tells the fetch or probe that no servers are
        // named.
        if (!itsDns.Named())
            return {};
        // Captures this, so the function must not outlive the Run. A failure is an empty string
        // with the reason in *why; otherwise only the first address is used. The deadline is the
        // whole run's, as probes use this too; a source is held to its shorter time through
        // cancelled and its request's own deadline.
        return [this, cancelled](const std::string& host, std::string* why) {
            std::vector<std::string> addresses;
            const platform::DnsOutcome outcome = itsDns.Addresses(host, &addresses, itsDeadline, cancelled);
            if (!outcome.found) {
                *why = "cannot resolve " + host + " (" + outcome.failure + ")";
                return std::string();
            }
            return addresses.front();
        };
    }

    // The one way a row becomes done. Every source must reach it for its row, also when it has
    // nothing, or Decide waits on that row until the sources' time is up. A second call for the
    // same row replaces what the first one left.
    void Finish(unsigned row, std::vector<Candidate> found, std::vector<std::string> log)
    {
        std::lock_guard<std::mutex> lock(itsMutex);
        RowState& r = itsRows[row];
        r.done = true;
        for (Candidate& c : found)
            c.source = kSourceWords[row];
        r.found = std::move(found);
        r.log = std::move(log);
        // Wakes Decide, which then looks at all the rows again.
        itsChanged.notify_all();
    }

    // A clientConfig from url into row.
    void Config(unsigned row, const std::string& url)
    {
        std::vector<Candidate> found;
        const std::string word = kSourceWords[row];
        FetchRequest request;
        request.url = url;
        request.caFile = itsSettings.caFile;
        request.proxy = itsSettings.proxy;
        // Both this and request.cancelled below look at the stop flag, so that a lookup as well as
        // a transfer can end early once Decide has its answer.
        request.resolve = Resolve([this] { return Stopped(); });
        request.deadline = itsSourceDeadline;
        request.cancelled = [this] { return Stopped(); };
        const FetchAnswer answer = itsFetch(request);
        std::string said;
        if (!answer.answered) {
            Finish(row, {}, {word + " " + answer.failure});   // the failure names the URL
            return;
        }
        if (answer.status != 200) {
            said = "HTTP " + std::to_string(answer.status);
        } else {
            const ClientConfig config = ParseClientConfig(answer.body, itsAddress);
            said = config.problem.empty() ? std::to_string(config.servers.size()) + " SMTP server" +
                                                (config.servers.size() == 1 ? "" : "s")
                                          : config.problem;
            for (const ConfigServer& s : config.servers) {
                Candidate c;
                c.host = s.host;
                c.port = s.port;
                c.security = s.security;
                // A document that names no user gets the full address as the login name.
                c.user = s.user.empty() ? itsAddress : s.user;
                c.methods = s.methods;
                c.oauth = config.oauth;
                // Over plain HTTP, or redirected to it, anyone on the way could have written it.
                c.confirm = row >= kMxAutoconfig || !answer.secure;
                found.push_back(c);
            }
        }
        Finish(row, std::move(found), {word + " " + url + ": " + said});
    }

    // The three web sources of one domain into the rows from first on.
    void WebSources(unsigned first, const std::string& domain, Threads* threads)
    {
        // The lambdas take first and domain by value, because this function returns while the
        // threads still run. Guarded gets the same row as the body, so an exception closes the row
        // it was working on.
        threads->Start(&Run::Guarded, this, first,
                       [this, first, domain] { Config(first, AutoconfigUrl("https", domain, itsAddress)); });
        threads->Start(&Run::Guarded, this, first + 1,
                       [this, first, domain] { Config(first + 1, WellKnownUrl("https", domain)); });
        // The row is closed at once: left open, it would keep Decide from ever passing it before
        // the deadline.
        if (itsSettings.databaseUrl.empty()) {
            Finish(first + 2, {}, {std::string(kSourceWords[first + 2]) + ": no database is set"});
            return;
        }
        // The domain is appended as a path segment of its own, so a URL set without the final
        // slash gets one.
        std::string base = itsSettings.databaseUrl;
        if (base.back() != '/')
            base += '/';
        threads->Start(&Run::Guarded, this, first + 2, [this, first, base, domain] { Config(first + 2, base + domain); });
    }

    // Runs on one source thread but answers for six rows, kMxAutoconfig to kBaseDatabase. It
    // starts further threads for the domains it finds and joins them itself, so joining this
    // thread also waits for them.
    void Mx()
    {
        std::vector<platform::MxRecord> records;
        const platform::DnsOutcome outcome =
            itsDns.Mx(itsDomain, &records, itsSourceDeadline, [this] { return Stopped(); });
        // found is tested first, so the records are looked at only after a lookup that succeeded.
        // An empty host there means there is no name to derive a domain from.
        if (!outcome.found || records.front().host.empty()) {
            const std::string said = outcome.found ? "the MX host is empty" : outcome.failure;
            // All six rows are closed, or the HTTP, SRV and guess rows behind them would have to
            // wait for the deadline. The reason is logged once, on the first.
            for (unsigned row = kMxAutoconfig; row <= kBaseDatabase; ++row)
                Finish(row, {}, row == kMxAutoconfig ? std::vector<std::string>{"mx: " + said}
                                                     : std::vector<std::string>());
            return;
        }
        const std::string host = Lower(records.front().host);
        const std::size_t dot = host.find('.');
        // The host without its first label: "mx1.mail.example.com" gives "mail.example.com". A
        // host without a dot gives an empty parent, which is never asked.
        const std::string parent = dot == std::string::npos ? std::string() : host.substr(dot + 1);
        std::string why;
        const std::string base = RegistrableDomain(host, &why);
        Threads threads;
        std::vector<std::string> notes = {"mx: " + host + (base.empty() ? "" : ", registrable domain " + base) +
                                          (why.empty() ? "" : " (" + why + ")")};
        // The MX host's domain, then its registrable domain: each only where it
        // adds a domain not asked already. Its notes go before the first row's
        // log once all have ended (the log is read only after every source has).
        const bool parentNew = !parent.empty() && parent != itsDomain && parent.find('.') != std::string::npos &&
                               parent != base;
        // With the domain example.org, the host mx.example.com and the registrable domain
        // example.com, the parent equals base, so only the base rows ask and the parent rows are
        // closed empty. A parent without a dot, such as "com", is never asked.
        const bool baseNew = !base.empty() && base != itsDomain;
        if (parentNew)
            WebSources(kMxAutoconfig, parent, &threads);
        else
            for (unsigned row = kMxAutoconfig; row <= kMxDatabase; ++row)
                Finish(row, {}, {});
        if (baseNew)
            WebSources(kBaseAutoconfig, base, &threads);
        else
            for (unsigned row = kBaseAutoconfig; row <= kBaseDatabase; ++row)
                Finish(row, {}, {});
        if (!parentNew && !baseNew)
            notes.push_back("mx: no domain beyond " + itsDomain + " to ask");
        // The notes must wait for this: Finish assigns the row's whole log, so lines put there
        // earlier would be overwritten.
        threads.Join();
        // Still needed after the join, as the calling thread may be reading the rows in Decide.
        std::lock_guard<std::mutex> lock(itsMutex);
        std::vector<std::string>& log = itsRows[kMxAutoconfig].log;
        log.insert(log.begin(), notes.begin(), notes.end());
    }

    void Srv()
    {
        std::vector<Candidate> found;
        std::vector<std::string> log;
        // The order here is the order of the candidates: servers with TLS from the start come
        // before those that upgrade with STARTTLS.
        const struct {
            const char* prefix;
            smtp::Security security;
        } services[] = {{"_submissions._tcp.", smtp::Security::Tls}, {"_submission._tcp.", smtp::Security::StartTls}};
        for (const auto& service : services) {
            std::vector<platform::SrvRecord> records;
            const std::string name = service.prefix + itsDomain;
            const platform::DnsOutcome outcome =
                itsDns.Srv(name, &records, itsSourceDeadline, [this] { return Stopped(); });
            unsigned added = 0;
            for (const platform::SrvRecord& r : records) {
                if (r.target.empty() || r.port == 0)
                    continue;   // "." : not offered here
                Candidate c;
                c.host = Lower(r.target);
                c.port = r.port;
                c.security = service.security;
                c.user = itsAddress;
                // A server named by DNS alone always asks for the user's confirmation.
                c.confirm = true;
                found.push_back(c);
                ++added;
            }
            log.push_back("srv " + name + ": " +
                          (outcome.found ? std::to_string(added) + " server" + (added == 1 ? "" : "s")
                                         : outcome.failure));
        }
        Finish(kSrv, std::move(found), std::move(log));
    }

    // Tries usual host names under the domain and keeps those that have an address. That shows
    // only that the name exists; whether a mail server answers there is left to ProbeAll. As the
    // last row it counts only when every row before it gave nothing.
    void Guess()
    {
        std::vector<Candidate> found;
        std::vector<std::string> log;
        for (const std::string& host : {"smtp." + itsDomain, "mail." + itsDomain, itsDomain}) {
            std::vector<std::string> addresses;
            const platform::DnsOutcome outcome =
                itsDns.Addresses(host, &addresses, itsSourceDeadline, [this] { return Stopped(); });
            log.push_back("guess " + host + ": " + (outcome.found ? addresses.front() : outcome.failure));
            if (!outcome.found)
                continue;
            // Two candidates for each host that resolves, so at most 3 * 2 = 6, below
            // kMostCandidates.
            for (const auto& way : {std::make_pair(465, smtp::Security::Tls),
                                    std::make_pair(587, smtp::Security::StartTls)}) {
                Candidate c;
                c.host = host;
                c.port = static_cast<unsigned short>(way.first);
                c.security = way.second;
                c.user = itsAddress;
                c.confirm = true;
                found.push_back(c);
            }
        }
        Finish(kGuess, std::move(found), std::move(log));
    }

    // A source's body on its thread: whatever it throws (memory) ends its row.
    void Guarded(unsigned row, const std::function<void()>& body)
    {
        // An exception leaving a std::thread's function would end the process, and the row would
        // never be closed.
        try {
            body();
        } catch (const std::exception& e) {
            Finish(row, {}, {std::string(kSourceWords[row]) + ": " + e.what()});
        }
    }

    // Waits until the rows decide, the sources' time is up or the host cancels.
    // progress: false cancels.
    void Decide(const std::function<bool(unsigned, unsigned)>& progress, bool* cancelled)
    {
        std::unique_lock<std::mutex> lock(itsMutex);
        for (;;) {
            bool decided = true;
            unsigned done = 0;
            for (const RowState& r : itsRows)
                done += r.done ? 1 : 0;
            // Stops at the first row that is open or has servers. If autoconfig ended empty and
            // well-known has a server, that decides, even while the database is still being asked.
            // If only the database has a server and well-known is open, it does not, since a
            // better answer may come. All rows done and empty also decides.
            for (const RowState& r : itsRows) {
                if (!r.done) {
                    decided = false;
                    break;
                }
                if (!r.found.empty())
                    break;
            }
            if (decided || Clock::now() >= itsSourceDeadline)
                return;
            // The host's callback runs without the lock, so that a slow one does not hold up
            // sources in Finish, and one that throws leaves the mutex free.
            lock.unlock();
            if (progress && !progress(done, kRows)) {
                *cancelled = true;
                return;
            }
            lock.lock();
            // A change made while the lock was released is not lost: its notification may have
            // been missed, but the wait lasts one slice at most and the loop then reads the rows
            // afresh. A spurious wake only costs one more look.
            itsChanged.wait_until(lock, std::min(Clock::now() + kSlice, itsSourceDeadline));
        }
    }

    // The servers of the first row that gave any, each (host, port, security)
    // once; the log of every row, with those that had not ended said so.
    std::vector<Candidate> Collect(std::vector<std::string>* log)
    {
        // Called by Discover after the sources are joined, so the rows no longer change and the
        // notes Mx adds last are in the log.
        std::lock_guard<std::mutex> lock(itsMutex);
        std::vector<Candidate> all;
        bool won = false;
        for (unsigned row = 0; row < kRows; ++row) {
            const RowState& r = itsRows[row];
            if (!r.done) {
                log->push_back(std::string(kSourceWords[row]) + ": " +
                               (Clock::now() >= itsSourceDeadline ? "no answer within the time limit"
                                                                  : "not needed: a source before it answered"));
                continue;
            }
            log->insert(log->end(), r.log.begin(), r.log.end());
            if (won || r.found.empty())
                continue;
            // Only one row supplies servers; those of later rows are ignored, though their logs
            // are still added.
            won = true;
            for (const Candidate& c : r.found) {
                // The first of equal servers stays, with its user and methods. The same host with
                // another port or security is a server of its own. This compares hosts byte for
                // byte.
                const bool seen = std::any_of(all.begin(), all.end(), [&](const Candidate& o) {
                    return o.host == c.host && o.port == c.port && o.security == c.security;
                });
                if (!seen && all.size() < kMostCandidates)
                    all.push_back(c);
            }
        }
        return all;
    }

private:
    std::string itsAddress;
    std::string itsDomain;
    Settings itsSettings;
    Fetch itsFetch;
    platform::Resolver itsDns;
    std::vector<RowState> itsRows;
    std::mutex itsMutex;
    std::condition_variable itsChanged;
    std::atomic<bool> itsStop{false};
    Clock::time_point itsStart;
    Clock::time_point itsSourceDeadline;
    Clock::time_point itsDeadline;
};

// The login methods a server offers, in the words of a clientConfig.
std::vector<std::string> MethodsOffered(const std::vector<std::string>& mechanisms)
{
    // The order is fixed here, whatever order the server announced, and each word appears once at
    // most: LOGIN, PLAIN, XOAUTH2 gives "oauth2", "password". Mechanisms not named below are left
    // out.
    std::vector<std::string> methods;
    auto add = [&](const char* word, std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (std::find(mechanisms.begin(), mechanisms.end(), n) != mechanisms.end()) {
                methods.push_back(word);
                return;
            }
    };
    add("oauth2", {"OAUTHBEARER", "XOAUTH2"});
    add("password-encrypted", {"CRAM-SHA1", "CRAM-MD5"});
    add("password", {"PLAIN", "LOGIN"});
    return methods;
}

// Each thread writes only to its own candidate, so no lock is needed, but the vector must not grow
// or shrink until all are joined. The calling thread meanwhile reports progress and returns once
// every probe has ended. With no candidates it returns at once.
void ProbeAll(std::vector<Candidate>& candidates, const Run& run, const Settings& settings,
              const std::function<bool(unsigned, unsigned)>& progress, bool* cancelled)
{
    std::atomic<unsigned> finished{0};
    // A flag for the probes alone, because the Run's own was set when the sources ended and would
    // cancel every probe at its start.
    std::atomic<bool> stop{false};
    Threads threads;
    // Declared after threads and so destroyed before it: if starting a thread or the progress
    // callback throws, stop is set first, and the join that follows need not wait for the probes'
    // full time.
    struct StopOnUnwind {
        std::atomic<bool>& stop;
        ~StopOnUnwind()
        {
            if (std::uncaught_exceptions() > 0)
                stop = true;
        }
    } unwinding{stop};
    for (Candidate& c : candidates) {
        threads.Start([&c, &run, &settings, &finished, &stop] {
            try {
                smtp::Connection connection;
                connection.host = c.host;
                connection.port = c.port;
                connection.security = c.security;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(run.Deadline() -
                                                                                       Clock::now());
                // Rounded up to whole seconds and never below 1: 1500 ms gives (1500 + 999) / 1000
                // = 2. With the time already used up it is 1, and cancelled below is then true
                // from the start.
                connection.timeoutSeconds = static_cast<unsigned>(std::max<long long>(1, (left.count() + 999) / 1000));
                connection.caFile = settings.caFile;
                connection.proxy = settings.proxy;
                const auto cancelled = [&] { return stop.load() || Clock::now() >= run.Deadline(); };
                connection.resolve = run.Resolve(cancelled);
                const smtp::LoginProbe probe = smtp::ProbeLogin(connection, cancelled);
                c.passed = !probe.outcome.Failed();
                c.failedStep = c.passed ? PFailureStep::kNone : probe.outcome.step;
                c.failure = probe.outcome.reason;
                c.offered = probe.mechanisms;
                // What the document said of the methods stands; the server's own offer fills in
                // only where the source named none, as with SRV and guesses.
                if (c.methods.empty())
                    c.methods = MethodsOffered(probe.mechanisms);
            } catch (const std::exception& e) {
                c.failedStep = PFailureStep::kNone;
                c.failure = e.what();
            }
            // Outside the try, so that a failed probe counts too; otherwise the loop below would
            // never end.
            ++finished;
        });
    }
    const unsigned total = static_cast<unsigned>(threads.Count());
    while (finished.load() < total) {
        // Goes on from where the sources' count ended: with 4 servers the total is 13 + 4 = 17 and
        // the count runs from 13. After a cancel the host is not asked again, but the loop still
        // waits for the probes to end.
        if (progress && !*cancelled && !progress(kRows + finished.load(), kRows + total)) {
            *cancelled = true;
            stop = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

Report Discover(const std::string& address, const Settings& settings, const Fetch& fetch, const Progress& progress)
{
    Report report;
    const address::WireAddress wire = address::ToWire(address, settings.charset);
    const std::size_t at = wire.text.rfind('@');
    // Both sides of the last '@' must be there: "user", "@example.com" and "user@" are all refused
    // before any lookup or fetch is made.
    if (!wire.problem.empty() || at == std::string::npos || at == 0 || at + 1 == wire.text.size()) {
        report.failure = wire.problem.empty() ? "'" + address + "' is not an e-mail address" : wire.problem;
        return report;
    }
    const std::string domain = Lower(wire.text.substr(at + 1));
    Run run(wire.text, domain, settings, fetch);
    bool cancelled = false;
    {
        // In a block of its own so that its end joins every source before Collect reads the table.
        // The lambdas below refer to run and wire, which are declared outside and outlive it.
        Threads sources;
        try {
            run.WebSources(kAutoconfig, domain, &sources);
            sources.Start(&Run::Guarded, &run, kMxAutoconfig, [&run] { run.Mx(); });
            // The plain HTTP sources start along with the rest to save time; their place in the
            // table, not their start, makes them rank lower.
            sources.Start(&Run::Guarded, &run, kHttpAutoconfig, [&run, &wire, domain] {
                run.Config(kHttpAutoconfig, AutoconfigUrl("http", domain, wire.text));
            });
            sources.Start(&Run::Guarded, &run, kHttpWellKnown,
                          [&run, domain] { run.Config(kHttpWellKnown, WellKnownUrl("http", domain)); });
            sources.Start(&Run::Guarded, &run, kSrv, [&run] { run.Srv(); });
            sources.Start(&Run::Guarded, &run, kGuess, [&run] { run.Guess(); });
            run.Decide(progress, &cancelled);
        } catch (...) {
            run.Stop();   // those started end at once and are joined
            throw;
        }
        // Before the block's end, or the join there would wait for sources that are no longer
        // needed until their own deadlines.
        run.Stop();
    }
    if (cancelled) {
        report.cancelled = true;
        report.failure = "cancelled";
        return report;
    }
    std::vector<Candidate> candidates = run.Collect(&report.log);
    // Without TLS only where nothing with TLS was found.
    const bool anyTls = std::any_of(candidates.begin(), candidates.end(),
                                    [](const Candidate& c) { return c.security != smtp::Security::None; });
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const Candidate& c) { return anyTls && c.security == smtp::Security::None; }),
                     candidates.end());
    // Adds to what the source decided and never clears it: a server without TLS needs confirmation
    // even when it comes from the provider's own document.
    for (Candidate& c : candidates)
        c.confirm = c.confirm || c.security == smtp::Security::None;
    ProbeAll(candidates, run, settings, progress, &cancelled);
    if (cancelled) {
        report.cancelled = true;
        report.failure = "cancelled";
        return report;
    }
    // A guess that fails its probe was never found.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const Candidate& c) { return c.source == "guess" && !c.passed; }),
                     candidates.end());
    // Servers that passed move to the front, and both groups keep the source's order of
    // preference. Those that failed stay in the report with their step and reason, unless they
    // were guesses.
    std::stable_partition(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.passed; });
    report.candidates = std::move(candidates);
    return report;
}

}  // namespace discovery
}  // namespace tessaline
