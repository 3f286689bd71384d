// The exported discovery over discovery/Discovery.h: its settings read from the
// tree, the library's HTTPS fetch, the candidates kept for the host to read.
#include "NServerDiscovery.h"

#include "Dns.h"
#include "NMailServer.h"
#include "NTessalineConfig.h"
#include "Util.h"
#include "config/Sections.h"
#include "discovery/Discovery.h"
#include "discovery/WebFetch.h"
#include "net/Proxy.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

using tessaline::discovery::Candidate;
using tessaline::discovery::SecurityWord;

// ReadSettings falls back to this same address when the database entry is empty, so the host can
// show what an unset entry stands for.
const char* const NServerDiscovery::kDefaultDatabaseUrl = tessaline::discovery::kDefaultDatabaseUrl;

namespace {

// Entry names in the discovery section of the settings tree. Changing one makes a value already
// stored under the old name go unread.
constexpr const char* kDnsServersEntry = "DNS servers";
constexpr const char* kDatabaseEntry = "Autoconfig database URL";
constexpr const char* kTimeLimitEntry = "Time limit (s)";
constexpr const char* kDnsServersVariable = "TESSALINE_DNS_SERVERS";

// The separator goes in front of a word, and only once text holds something, so there is none at
// the end: {"PLAIN", "LOGIN"} with "," gives "PLAIN,LOGIN". An empty list gives "".
std::string Joined(const std::vector<std::string>& words, const char* between)
{
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : between) + w;
    return text;
}

// The settings as they stand now; throws std::runtime_error for unusable ones.
tessaline::discovery::Settings ReadSettings()
{
    tessaline::discovery::Settings settings;
    NPrefSection section = tessaline::config::DiscoverySection();
    PMBString dns, database;
    // A limit still 0 after the read counts as unset and becomes the library's default below.
    unsigned long limit = 0;
    section.GetStringEntry(kDnsServersEntry, &dns);
    section.GetStringEntry(kDatabaseEntry, &database);
    section.GetIntegerEntry(kTimeLimitEntry, &limit);
    std::string list = dns.Std();
    // A stored list wins; the environment variable is asked only when the entry is empty.
    if (list.empty()) {
        const char* variable = std::getenv(kDnsServersVariable);
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null.
        list = variable ? variable : "";
    }
    std::string why;
    // The throw carries the parser's reason up to Discover, which reports it as a settings
    // failure.
    if (!tessaline::platform::ParseDnsServers(list, &settings.dnsServers, &why))
        throw std::runtime_error("the DNS servers cannot be used: " + why);
    settings.databaseUrl = database.IsEmpty() ? tessaline::discovery::kDefaultDatabaseUrl : database.Std();
    settings.timeLimitSeconds = limit == 0 ? tessaline::discovery::kDefaultTimeLimit : static_cast<unsigned>(limit);
    return settings;
}

}  // namespace

// All state behind the exported class, reached through one pointer. Discover refills the
// candidates and the log, while the CA file, the proxy and the progress handler stay from one
// search to the next.
struct NServerDiscovery::Found {
    std::vector<Candidate> candidates;
    std::vector<std::string> log;
    std::string lastError;
    PFailureKind lastErrorKind = PFailureKind::kNone;
    std::string caFile;
    tessaline::net::Proxy proxy;   // its password wiped when replaced and at the end

    // Sets text and kind together. It returns false so that a caller can fail with "return
    // f.Fail(...)"; called with an empty text and kNone it clears the last error, and the result
    // is then ignored.
    bool Fail(std::string why, PFailureKind kind)
    {
        lastError = std::move(why);
        lastErrorKind = kind;
        return false;
    }
    // Null means that no progress is reported. The context is handed back untouched as the
    // handler's first argument.
    ProgressHandler progress = nullptr;
    void* context = nullptr;

    // The pointer leads into the vector, so it holds only until the next Discover clears the
    // candidates. An index past the end gives null: with two candidates, At(2) is null.
    const Candidate* At(unsigned long i) const { return i < candidates.size() ? &candidates[i] : nullptr; }
    // Shared by the text getters. The field function runs only for an existing candidate; a bad
    // index or an exception while the text is built gives an empty string, so the getters do not
    // throw standard exceptions at the host.
    template <class Field>
    PMBString Text(unsigned long i, Field field) const
    {
        try {
            const Candidate* c = At(i);
            return c ? PMBString(field(*c)) : PMBString();
        } catch (const std::exception&) {
            return PMBString();
        }
    }
};

NServerDiscovery::NServerDiscovery() : itsFound(new Found) {}

NServerDiscovery::~NServerDiscovery()
{
    // Wiped before the delete, because destroying a string frees its memory without clearing it.
    tessaline::platform::Wipe(itsFound->proxy.password);
    delete itsFound;
}

// The path is only kept here. Discover passes it to the fetch settings, and Store writes it into
// the server record.
void NServerDiscovery::SetCAFile(const PMBString& caFile)
{
    try {
        itsFound->caFile = caFile.Std();
    } catch (const std::exception& e) {
        itsFound->lastError = e.what();
    }
}

bool NServerDiscovery::SetProxy(const PMBString& url)
{
    Found& f = *itsFound;
    try {
        // Parsed into a local first, so a refused URL leaves the earlier proxy in force.
        tessaline::net::Proxy proxy;
        std::string why;
        if (!tessaline::net::ParseProxy(url.Std(), &proxy, &why))
            return f.Fail("the proxy cannot be used: " + why, PFailureKind::kSettings);
        // The old password is cleared before the assignment, which could otherwise free its buffer
        // or overwrite only part of it.
        tessaline::platform::Wipe(f.proxy.password);
        f.proxy = proxy;
        // f.proxy now has its own copy, so the local one is cleared before it goes out of scope.
        tessaline::platform::Wipe(proxy.password);
        f.Fail(std::string(), PFailureKind::kNone);
        return true;
    } catch (const std::exception& e) {
        return f.Fail(std::string("the proxy cannot be used: ") + e.what(), PFailureKind::kInternal);
    }
}

// Both are kept for later searches, so whatever context points to must outlive every Discover call
// made with it. A null handler turns reporting off.
void NServerDiscovery::SetProgressHandler(ProgressHandler handler, void* context)
{
    itsFound->progress = handler;
    itsFound->context = context;
}

bool NServerDiscovery::Discover(const PMBString& address)
{
    Found& f = *itsFound;
    try {
        // Cleared before anything can fail, so a search that stops early does not show the results
        // of the one before.
        f.candidates.clear();
        f.log.clear();
        f.Fail(std::string(), PFailureKind::kNone);
        tessaline::discovery::Settings settings;
        // The inner try tells unusable settings from other failures; without it the outer handler
        // would report them as kInternal.
        try {
            settings = ReadSettings();
        } catch (const std::runtime_error& e) {
            return f.Fail(e.what(), PFailureKind::kSettings);
        }
        settings.caFile = f.caFile;
        // The address comes in the host's charset, as every text it gives the library.
        settings.charset = NTessalineConfig::GetTextCharset().Std();
        settings.proxy = f.proxy;
        // Stays empty without a handler. With one, the handler's own return value goes back to the
        // library.
        tessaline::discovery::Progress progress;
        if (f.progress)
            progress = [&f](unsigned done, unsigned total) { return f.progress(f.context, done, total); };
        tessaline::discovery::Report report =
            tessaline::discovery::Discover(address.Std(), settings, tessaline::discovery::WebFetch(), progress);
        tessaline::platform::Wipe(settings.proxy.password);
        // Taken over before the outcome is judged, so the host can still read the log and the
        // candidates after a cancelled or failed search.
        f.candidates = std::move(report.candidates);
        f.log = std::move(report.log);
        // Tested before the general failure, since both take their text from report.failure and a
        // cancelled search would otherwise be reported as kMessage.
        if (report.cancelled)
            return f.Fail(report.failure, PFailureKind::kCancelled);
        if (!report.failure.empty())
            return f.Fail(report.failure, PFailureKind::kMessage);
        if (f.candidates.empty())
            return f.Fail("no server was found for " + address.Std(), PFailureKind::kNoServer);
        // The first candidate alone decides the result. When it failed its probe the list stays
        // readable, and ProbeResult tells where each failed one stopped.
        if (!f.candidates.front().passed)
            return f.Fail("no server found for " + address.Std() + " passed its probe", PFailureKind::kNoServer);
        return true;
    } catch (const std::exception& e) {
        return f.Fail(std::string("the discovery failed: ") + e.what(), PFailureKind::kInternal);
    }
}

// Valid indexes for the getters and Store run from 0 to Count() - 1.
unsigned long NServerDiscovery::Count() const
{
    return static_cast<unsigned long>(itsFound->candidates.size());
}

PMBString NServerDiscovery::Source(unsigned long i) const
{
    return itsFound->Text(i, [](const Candidate& c) { return c.source; });
}

PMBString NServerDiscovery::Address(unsigned long i) const
{
    return itsFound->Text(i, [](const Candidate& c) { return c.host; });
}

// 0 stands for an index without a candidate.
unsigned long NServerDiscovery::Port(unsigned long i) const
{
    const Candidate* c = itsFound->At(i);
    return c ? c->port : 0;
}

PMBString NServerDiscovery::Security(unsigned long i) const
{
    return itsFound->Text(i, [](const Candidate& c) { return std::string(SecurityWord(c.security)); });
}

PMBString NServerDiscovery::User(unsigned long i) const
{
    return itsFound->Text(i, [](const Candidate& c) { return c.user; });
}

PMBString NServerDiscovery::Methods(unsigned long i) const
{
    return itsFound->Text(i, [](const Candidate& c) { return Joined(c.methods, ","); });
}

PMBString NServerDiscovery::OAuthIssuer(unsigned long i) const
{
    return itsFound->Text(i, [](const Candidate& c) { return c.oauth.issuer; });
}

PMBString NServerDiscovery::OAuthScope(unsigned long i) const
{
    return itsFound->Text(i, [](const Candidate& c) { return c.oauth.scope; });
}

PMBString NServerDiscovery::OAuthAuthURL(unsigned long i) const
{
    return itsFound->Text(i, [](const Candidate& c) { return c.oauth.authUrl; });
}

PMBString NServerDiscovery::OAuthTokenURL(unsigned long i) const
{
    return itsFound->Text(i, [](const Candidate& c) { return c.oauth.tokenUrl; });
}

// Also false for an index without a candidate, so false alone does not show that a candidate
// exists.
bool NServerDiscovery::NeedsConfirmation(unsigned long i) const
{
    const Candidate* c = itsFound->At(i);
    return c && c->confirm;
}

bool NServerDiscovery::Passed(unsigned long i) const
{
    const Candidate* c = itsFound->At(i);
    return c && c->passed;
}

PMBString NServerDiscovery::ProbeResult(unsigned long i) const
{
    // Every return is a std::string because a lambda without a stated return type needs one type
    // throughout. With PLAIN and LOGIN offered the text is "passed, AUTH PLAIN LOGIN".
    return itsFound->Text(i, [](const Candidate& c) {
        if (!c.passed)
            return std::string("failed at ") + tessaline::discovery::StepWord(c.failedStep) + ": " + c.failure;
        return c.offered.empty() ? std::string("passed, no login offered")
                                 : "passed, AUTH " + Joined(c.offered, " ");
    });
}

// One line per entry, with no newline after the last; empty before the first search.
PMBString NServerDiscovery::Log() const
{
    try {
        return PMBString(Joined(itsFound->log, "\n"));
    } catch (const std::exception&) {
        return PMBString();
    }
}

PFailureKind NServerDiscovery::LastErrorKind() const
{
    return itsFound->lastErrorKind;
}

PMBString NServerDiscovery::LastError() const
{
    try {
        return PMBString(itsFound->lastError);
    } catch (const std::exception&) {
        return PMBString();
    }
}

// Stores one candidate as the server. The tests run before any write: the index must exist, the
// probe must have passed, and a candidate marked for confirmation needs confirmed to be true.
bool NServerDiscovery::Store(unsigned long i, bool confirmed)
{
    Found& f = *itsFound;
    try {
        const Candidate* c = f.At(i);
        if (!c)
            return f.Fail("there is no candidate " + std::to_string(i), PFailureKind::kSettings);
        const std::string where = c->host + ":" + std::to_string(c->port);
        if (!c->passed)
            return f.Fail(where + " failed its probe: it is not stored", PFailureKind::kSettings);
        if (c->confirm && !confirmed)
            return f.Fail(where + " came from " + c->source +
                              ", which nobody vouches for: it is stored only once the user confirms it",
                          PFailureKind::kSettings);
        // The server is set first; if it is refused, no OAuth setting is written.
        NMailServer servers;
        if (!servers.SetServer(PMBString(c->host), c->port, 1.0f, 0, PMBString(SecurityWord(c->security)),
                               PMBString(c->user), PMBString(f.caFile)))
            return f.Fail(servers.LastError().Std(), PFailureKind::kSettings);
        // What the provider names for signing in goes with its server (tessaline
        // login); the client ID stays the host's own, as stored. An endpoint that is
        // not https is refused by its row and leaves the setting as it was.
        const std::pair<const char*, const std::string*> oauth[] = {
            {"OAuth authorization URL", &c->oauth.authUrl},
            {"OAuth token URL", &c->oauth.tokenUrl},
            {"OAuth scope", &c->oauth.scope}};
        // The names must match the entries in the table of server settings. An empty field writes
        // nothing.
        for (const auto& entry : oauth)
            if (!entry.second->empty())
                servers.StoreSetting(PMBString(entry.first), PMBString(*entry.second));
        // Clears the error of an earlier attempt, so LastError is empty after a success.
        f.Fail(std::string(), PFailureKind::kNone);
        return true;
    } catch (const std::exception& e) {
        return f.Fail(std::string("the server cannot be stored: ") + e.what(), PFailureKind::kInternal);
    }
}

// Only forwards: the results, the log and the error all end up in found.
bool NMailServer::Discover(const PMBString& address, NServerDiscovery& found)
{
    return found.Discover(address);
}
