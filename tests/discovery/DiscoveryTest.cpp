// Which server a discovery offers, against a real DNS server and real SMTP servers
// on loopback (tests/peers/discovery_world.py); the web documents come from a
// table of answers with their delays, so the order of the sources is judged
// apart from any HTTP client.
#include "discovery/Discovery.h"

#include "DiscoveryWorld.h"
#include "Dns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

using namespace tessaline::discovery;
using tessaline::test::DiscoveryWorld;
using Clock = std::chrono::steady_clock;

namespace {

struct Page {
    std::string body;
    // The tables fill Page by position, so the order of the fields matters: {good, 1.0} is a body
    // that comes after one second, and {"", 0, false, 404} an immediate empty answer with status
    // 404.
    double delay = 0;     // seconds before it answers
    bool hang = false;    // never answers
    int status = 200;
};
using Web = std::map<std::string, Page>;

// `host` goes in unchanged and may hold a placeholder such as %EMAILDOMAIN%. `extra` lands behind
// the emailProvider element but still inside the root, which is where an oAuth2 block belongs.
std::string Config(const std::string& host, int port, const std::string& socket, const std::string& extra = "")
{
    return "<clientConfig version=\"1.1\"><emailProvider id=\"p\"><outgoingServer type=\"smtp\"><hostname>" + host +
           "</hostname><port>" + std::to_string(port) + "</port><socketType>" + socket +
           "</socketType><username>%EMAILADDRESS%</username><authentication>password-cleartext</authentication>"
           "</outgoingServer></emailProvider>" + extra + "</clientConfig>";
}

// A fetch that answers from the table, keeping the deadline and the cancel.
Fetch FromTable(const Web& web, std::vector<std::string>* asked = nullptr)
{
    // A std::mutex cannot be copied. Holding it through a shared_ptr keeps the lambda copyable and
    // makes all its copies lock the same mutex around `asked`.
    auto mutex = std::make_shared<std::mutex>();
    // The table is captured by value, so callers may pass a temporary. `asked` is captured as a
    // pointer and must outlive every call of the fetch.
    return [web, asked, mutex](const FetchRequest& request) {
        if (asked) {
            std::lock_guard<std::mutex> lock(*mutex);
            asked->push_back(request.url);
        }
        FetchAnswer answer;
        // The whole URL has to match, including scheme and query. A URL that is not in the table
        // fails at once, like a host name that does not resolve, so a test lists just the pages it
        // wants to exist.
        const auto page = web.find(request.url);
        if (page == web.end()) {
            answer.failure = request.url + ": cannot resolve";
            return answer;
        }
        // A hanging page becomes ready at the largest time point, so its loop ends through the
        // deadline or the cancel. Otherwise the delay is turned into whole milliseconds: 1.0 gives
        // 1000.
        const Clock::time_point ready =
            page->second.hang ? Clock::time_point::max()
                              : Clock::now() + std::chrono::milliseconds(static_cast<long>(page->second.delay * 1000));
        // With no delay the loop is not entered, and the page is answered without a look at
        // deadline or cancel. While waiting, both are polled about every 10 ms.
        while (Clock::now() < ready) {
            if (Clock::now() >= request.deadline || request.cancelled()) {
                answer.failure = request.url + ": no answer within the time limit";
                return answer;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An error status still counts as answered; it is up to Discover() to turn down a 404.
        answer.answered = true;
        answer.status = page->second.status;
        answer.body = page->second.body;
        answer.secure = request.url.compare(0, 8, "https://") == 0;
        return answer;
    };
}

// The @ of the address is written %40 in the query. Since the table compares whole URLs, a test
// with another address has to pass its own encoded form.
std::string Autoconfig(const std::string& domain, const std::string& address = "anna%40example.test")
{
    return "https://autoconfig." + domain + "/mail/config-v1.1.xml?emailaddress=" + address;
}

std::string WellKnown(const std::string& domain, const char* scheme = "https")
{
    return std::string(scheme) + "://" + domain + "/.well-known/autoconfig/mail/config-v1.1.xml";
}

// Two SMTP servers (implicit TLS and STARTTLS) and the names that lead to them.
std::string World()
{
    // Each server gets its own loopback address, so two of them can listen on the same port, as
    // the TLS and the provider server do on 465.
    const std::string tls = DiscoveryWorld::Address(5), starttls = DiscoveryWorld::Address(6),
                      provider = DiscoveryWorld::Address(7);
    // The raw string is closed and reopened around each address. An SRV record reads priority,
    // weight, port, target: srv-only.test offers smtp.example.test on 465 and submit.example.test
    // on 587 with equal priority and weight. Nothing listens on port 2525, which the failed-probe
    // test relies on.
    return R"({"names": ["example.test", "*.example.test", "*.provider.co.uk", "xn--exmple-cua.test",
                          "*.xn--exmple-cua.test", "*.guess-only.test"],
      "zone": [
        "smtp.example.test. 60 IN A )" + tls + R"(",
        "submit.example.test. 60 IN A )" + starttls + R"(",
        "smtp.provider.co.uk. 60 IN A )" + provider + R"(",
        "mx.test. 60 IN MX 10 mx1.mail.provider.co.uk.",
        "guess.example.test. 60 IN A 127.0.0.1",
        "smtp.guess-only.test. 60 IN A )" + tls + R"(",
        "_submissions._tcp.srv-only.test. 60 IN SRV 0 1 465 smtp.example.test.",
        "_submission._tcp.srv-only.test. 60 IN SRV 0 1 587 submit.example.test."
      ],
      "smtp": [{"address": ")" + tls + R"(", "port": 465, "security": "tls"},
               {"address": ")" + tls + R"(", "port": 587, "security": "starttls"},
               {"address": ")" + starttls + R"(", "port": 587, "security": "starttls"},
               {"address": ")" + provider + R"(", "port": 465, "security": "tls"}]})";
}

class DiscoveryThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp() returns from it and keeps the test body from running, so no test
        // reaches Named() with itsWorld still null.
        if (!tessaline::platform::Resolver::Available())
            GTEST_SKIP() << "this build has no c-ares";
        itsWorld.reset(new DiscoveryWorld(World()));
    }
    Settings Named(unsigned limit = 6) const
    {
        Settings s;
        s.dnsServers = itsWorld->Dns();
        s.databaseUrl = "https://db.test/v1.1/";
        s.timeLimitSeconds = limit;
        s.caFile = itsWorld->CaFile();
        return s;
    }
    std::unique_ptr<DiscoveryWorld> itsWorld;
};

// One test also searches this text for a log line, so it is more than decoration for failure
// messages.
std::string Described(const Report& report)
{
    std::string text;
    for (const std::string& line : report.log)
        text += "  " + line + "\n";
    for (const Candidate& c : report.candidates)
        text += "  -> " + c.source + " " + c.host + ":" + std::to_string(c.port) + " " + SecurityWord(c.security) +
                (c.passed ? " passed" : std::string(" failed at ") + StepWord(c.failedStep) + ": " + c.failure) + "\n";
    return text;
}

}  // namespace

TEST_F(DiscoveryThreads, EachSourceAloneAndTheOrderBetweenThem)
{
    struct Case {
        const char* name;
        std::string address;
        Web web;
        const char* source;   // of the first candidate; nullptr: none
        const char* host;
        int port;
        // Expected false where the settings came from a document fetched over HTTPS from the
        // domain itself or the database, and true for MX, SRV, a guess and plain HTTP.
        bool confirm;
    };
    const std::string good = Config("smtp.%EMAILDOMAIN%", 465, "SSL");
    // The slow autoconfig answers a second after the well-known page and must still come first, so
    // rank decides and not arrival. In the MX row mx1.mail.provider.co.uk has to be cut to
    // provider.co.uk; taking the last two labels would give co.uk. The query there keeps the
    // user's own address at mx.test.
    const Case cases[] = {
        {"autoconfig", "anna@example.test", {{Autoconfig("example.test"), {good}}}, "autoconfig", "smtp.example.test",
         465, false},
        {"a slow autoconfig beats a quick well-known", "anna@example.test",
         {{Autoconfig("example.test"), {good, 1.0}},
          {WellKnown("example.test"), {Config("submit.example.test", 587, "STARTTLS")}}},
         "autoconfig", "smtp.example.test", 465, false},
        {"broken XML first, a good one second", "anna@example.test",
         {{Autoconfig("example.test"), {"<clientConfig><emailProvider>"}},
          {WellKnown("example.test"), {Config("submit.example.test", 587, "STARTTLS")}}},
         "well-known", "submit.example.test", 587, false},
        {"the database", "anna@example.test", {{"https://db.test/v1.1/example.test", {good}}}, "database",
         "smtp.example.test", 465, false},
        {"MX of a co.uk domain", "anna@mx.test",
         {{Autoconfig("provider.co.uk", "anna%40mx.test"), {Config("smtp.provider.co.uk", 465, "SSL")}}},
         "mx-autoconfig", "smtp.provider.co.uk", 465, true},
        {"SRV only", "anna@srv-only.test", {}, "srv", "smtp.example.test", 465, true},
        {"guess only", "anna@guess-only.test", {}, "guess", "smtp.guess-only.test", 465, true},
        {"HTTP only", "anna@example.test", {{WellKnown("example.test", "http"), {good}}}, "http-well-known",
         "smtp.example.test", 465, true},
        {"a 404 and an HTML page are no answer", "anna@srv-only.test",
         {{Autoconfig("srv-only.test", "anna%40srv-only.test"), {"", 0, false, 404}},
          {WellKnown("srv-only.test"), {"<html>hello</html>"}}},
         "srv", "smtp.example.test", 465, true},
        {"nothing anywhere", "anna@nowhere.test", {}, nullptr, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Report report = Discover(c.address, Named(), FromTable(c.web));
        // This trace needs the report, so it can be set up only after Discover() returns. From
        // here on a failing check also prints the log and the candidates.
        SCOPED_TRACE(Described(report));
        // Finding no server is not a failure: the "nothing anywhere" row expects an empty text
        // here as well.
        EXPECT_EQ("", report.failure);
        // The row without a source has to leave the loop body here, because front() on an empty
        // vector is undefined.
        if (!c.source) {
            EXPECT_TRUE(report.candidates.empty());
            EXPECT_GE(report.log.size(), 8u);   // every source says what it gave
            continue;
        }
        ASSERT_FALSE(report.candidates.empty());
        const Candidate& best = report.candidates.front();
        EXPECT_EQ(c.source, best.source);
        EXPECT_EQ(c.host, best.host);
        EXPECT_EQ(c.port, best.port);
        EXPECT_EQ(c.confirm, best.confirm);
        EXPECT_TRUE(best.passed) << StepWord(best.failedStep) << ": " << best.failure;
        // The SRV and guess rows have no document to name a user or a method, yet the user must be
        // the address and the methods must not be empty.
        EXPECT_EQ(c.address, best.user);
        EXPECT_FALSE(best.methods.empty());
    }
}

TEST_F(DiscoveryThreads, AHangingSourceCostsTheSourcesTimeNotMore)
{
    // Autoconfig ranks before SRV, so its answer has to be waited for until the 3 second limit
    // before the SRV result can win.
    const Web web = {{Autoconfig("srv-only.test", "anna%40srv-only.test"), {"", 0, true}}};
    const Clock::time_point started = Clock::now();
    const Report report = Discover("anna@srv-only.test", Named(3), FromTable(web));
    const auto took = Clock::now() - started;
    ASSERT_FALSE(report.candidates.empty()) << Described(report);
    EXPECT_EQ("srv", report.candidates.front().source);
    // Within the limit; the margin is for a loaded machine under a sanitizer, not a goal
    // (bench/discovery_time.py measures that).
    EXPECT_LT(took, std::chrono::milliseconds(4500));
    // This is the text FromTable() gives when it stops waiting, so the fetch's own failure must
    // reach the log even though another source succeeded.
    EXPECT_NE(std::string::npos, Described(report).find("no answer within the time limit"))
        << Described(report);
}

TEST_F(DiscoveryThreads, OAuthEndpointsAndAFailedProbeKeptLastWithItsStep)
{
    const std::string oauth = "<oAuth2><issuer>id.example.test</issuer><scope>mail</scope>"
                              "<authURL>https://id.example.test/a</authURL><tokenURL>https://id.example.test/t"
                              "</tokenURL></oAuth2>";
    // Two servers: one answers, the other (port 2525) has nobody listening.
    const std::string body =
        "<clientConfig version=\"1.2\"><emailProvider id=\"p\">"
        "<outgoingServer type=\"smtp\"><hostname>smtp.example.test</hostname><port>2525</port>"
        "<socketType>SSL</socketType><authentication>OAuth2</authentication></outgoingServer>"
        "<outgoingServer type=\"smtp\"><hostname>smtp.example.test</hostname><port>587</port>"
        "<socketType>STARTTLS</socketType><authentication>OAuth2</authentication>"
        "<authentication>password-cleartext</authentication></outgoingServer></emailProvider>" +
        oauth + "</clientConfig>";
    // The document lists port 2525 first, but the report must put the server that passed its
    // probe, port 587, in front. The one that failed is kept behind it instead of being dropped.
    const Report report = Discover("anna@example.test", Named(), FromTable({{Autoconfig("example.test"), {body}}}));
    ASSERT_EQ(2u, report.candidates.size()) << Described(report);
    const Candidate& first = report.candidates[0];
    EXPECT_EQ(587, first.port);
    EXPECT_TRUE(first.passed) << first.failure;
    EXPECT_EQ((std::vector<std::string>{"oauth2", "password"}), first.methods);
    // The oAuth2 block stands beside the emailProvider, not inside a server, and still has to
    // arrive at the candidate.
    EXPECT_EQ("https://id.example.test/t", first.oauth.tokenUrl);
    EXPECT_EQ("mail", first.oauth.scope);
    const Candidate& last = report.candidates[1];
    EXPECT_EQ(2525, last.port);
    EXPECT_FALSE(last.passed);
    // With no listener the TCP connection itself fails, so the step is kConnect and not a later
    // one such as the certificate.
    EXPECT_EQ(PFailureStep::kConnect, last.failedStep);
}

TEST_F(DiscoveryThreads, AnInternationalDomainIsAskedForInItsALabels)
{
    std::vector<std::string> asked;
    // The empty table makes each web request fail at once; what counts is the list of URLs asked
    // for.
    const Report report = Discover("anna@exämple.test", Named(2), FromTable({}, &asked));
    EXPECT_EQ("", report.failure);
    ASSERT_FALSE(asked.empty());
    // `asked` is read without the lock, which relies on no fetch still running once Discover() has
    // returned.
    for (const std::string& url : asked) {
        // URLs of the database host are left out of this check; the others must contain the domain
        // in its xn-- form.
        if (url.find("db.test") == std::string::npos) {
            EXPECT_NE(std::string::npos, url.find("xn--exmple-cua.test")) << url;
        }
    }
    // The domain is converted in both places where it occurs, in the host name and in the address
    // inside the query.
    EXPECT_NE(asked.end(),
              std::find(asked.begin(), asked.end(), Autoconfig("xn--exmple-cua.test", "anna%40xn--exmple-cua.test")));
}

TEST_F(DiscoveryThreads, TheHostCancelsThroughItsProgress)
{
    const Web web = {{Autoconfig("example.test"), {"", 0, true}}};
    const Clock::time_point started = Clock::now();
    unsigned calls = 0;
    // Returning true lets the discovery go on. The third call is the first to return false, as
    // ++calls is then 3. `calls` is a plain integer, so the callback must not run on two threads
    // at once.
    const Report report = Discover("anna@example.test", Named(10), FromTable(web), [&](unsigned, unsigned) {
        return ++calls < 3;
    });
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ("cancelled", report.failure);
    EXPECT_TRUE(report.candidates.empty());
    // The page hangs and the limit is 10 seconds, so ending within 2 shows that the cancel stopped
    // the wait and not the deadline.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
}

TEST(DiscoveryAddress, WhatIsNoAddressIsRefusedBeforeAnythingIsAsked)
{
    // The rows are an empty string, no @, nothing behind the @, nothing before it, and a domain
    // whose emoji has to be refused.
    for (const char* address : {"", "anna", "anna@", "@example.test", "anna@💌.test"}) {
        SCOPED_TRACE(address);
        bool asked = false;
        // Default Settings are enough, since the address must be turned down before any of them
        // matter. This test therefore needs no DiscoveryWorld and also runs in a build without
        // c-ares.
        const Report report = Discover(address, Settings(), [&](const FetchRequest&) {
            asked = true;
            return FetchAnswer();
        });
        EXPECT_FALSE(report.failure.empty());
        EXPECT_FALSE(asked);
    }
}

TEST_F(DiscoveryThreads, AnUntrustedCertificateIsTheFailingStep)
{
    // The document names servers whose certificate the probe cannot trust without the
    // test authority: the handshake's verdict is the step, for TLS and STARTTLS alike.
    const std::string body =
        "<clientConfig><emailProvider><outgoingServer type=\"smtp\"><hostname>smtp.example.test</hostname>"
        "<port>465</port><socketType>SSL</socketType></outgoingServer><outgoingServer type=\"smtp\">"
        "<hostname>submit.example.test</hostname><port>587</port><socketType>STARTTLS</socketType>"
        "</outgoingServer></emailProvider></clientConfig>";
    Settings untrusting = Named();
    // Everything else stays as in the other tests, so the missing authority is the one difference
    // that can make the probes fail.
    untrusting.caFile.clear();
    // The root element of this document has no version attribute, and its servers must be taken
    // all the same.
    const Report report = Discover("anna@example.test", untrusting, FromTable({{Autoconfig("example.test"), {body}}}));
    // Both candidates stay in the report although neither passed, so a caller can still show what
    // was found and why it failed.
    ASSERT_EQ(2u, report.candidates.size()) << Described(report);
    for (const Candidate& c : report.candidates) {
        SCOPED_TRACE(c.host);
        EXPECT_FALSE(c.passed);
        EXPECT_EQ(PFailureStep::kCertificate, c.failedStep) << StepWord(c.failedStep) << ": " << c.failure;
    }
}
