// The fetch against a real HTTP server on loopback (tests/peers/http_peer.py),
// plain and with TLS under a test authority.
#include "http/Fetch.h"

#include "ProxyPeer.h"
#include "RealSmtpPeer.h"
#include "TestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

using tessaline::http::Failure;
using tessaline::http::Fetch;
using tessaline::http::FormEncoded;
using tessaline::http::Options;
using tessaline::http::Outcome;
using tessaline::http::Request;
using tessaline::http::Response;
using tessaline::test::HeldPeerScript;
using tessaline::test::TestCertificates;
using testing::HasSubstr;

namespace {

// One http_peer.py, plain or with TLS.
struct HttpPeer {
    // Held by pointer because the script can only be started in the constructor body, once its
    // arguments are complete.
    std::unique_ptr<HeldPeerScript> script;
    // Scheme, address and port without a trailing slash, so the tests append paths that begin with
    // one.
    std::string base;

    // The certificates are read only for their file paths and are not kept. A null pointer gives a
    // plain HTTP server.
    explicit HttpPeer(const TestCertificates* tls = nullptr)
    {
        std::vector<std::string> args = {"60"};
        if (tls)
            args.insert(args.end(), {"--cert", tls->ServerCert(), "--key", tls->ServerKey()});
        script.reset(new HeldPeerScript("http_peer.py", args));
        // The script reports its port on its first line. Text that does not begin with a number
        // makes atoi return 0, so an error message printed instead of a port ends in the throw
        // below, which quotes it.
        const int port = std::atoi(script->FirstLine().c_str());
        if (port <= 0)
            throw std::runtime_error("http_peer.py did not start: " + script->FirstLine());
        base = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
    }
};

// Leaves the method and the other request fields at their defaults. Options come by value, so a
// caller's set can be reused and changed between fetches.
Outcome Get(const std::string& url, Response& response, Options options = Options())
{
    Request request;
    request.url = url;
    return Fetch(request, options, &response);
}

}  // namespace

// One server answers each case in turn, and the body must come out the same way however its end
// was marked on the wire.
TEST(HttpFetch, PlainGetReadsStatusFieldsAndEveryKindOfBody)
{
    HttpPeer peer;
    struct Case {
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        {"/hello", 200, "hello\n"},                  // Content-Length
        {"/chunked", 200, "one two three"},          // chunks, an extension, a trailer
        {"/close", 200, "until the end"},            // up to the end of the connection
        {"/status?code=404", 404, "as asked\n"},     // a status is an answer, not a failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Response response;
        const Outcome outcome = Get(peer.base + c.path, response);
        // Stops at a failed fetch, since the status and body compared below mean something only
        // after a successful one.
        ASSERT_TRUE(outcome.Ok()) << outcome.reason;
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_FALSE(response.secure);
        // Without a redirect, the URL reported is the one asked for. The redirect test below
        // covers the case where they differ.
        EXPECT_EQ(response.url, peer.base + c.path);
    }
    Response response;
    ASSERT_TRUE(Get(peer.base + "/hello", response).Ok());
    EXPECT_EQ(response.Field("x-peer"), "http_peer");
    EXPECT_EQ(response.reason, "OK");
}

TEST(HttpFetch, HttpsChecksTheCertificateAgainstTheSystemStoreAndTheCaFile)
{
    TestCertificates certs;
    HttpPeer peer(&certs);
    Options trusting;
    trusting.caFile = certs.CaFile();
    std::vector<std::string> trace;
    // The callback holds a reference to the vector, so the vector must outlive each fetch made
    // with these options.
    trusting.trace = [&trace](const std::string& line) { trace.push_back(line); };
    Response response;
    Outcome outcome = Get(peer.base + "/hello", response, trusting);
    ASSERT_TRUE(outcome.Ok()) << outcome.reason;
    EXPECT_EQ(response.body, "hello\n");
    EXPECT_TRUE(response.secure);
    EXPECT_THAT(trace, testing::Contains("* TLS handshake done, the server's certificate verified"));

    outcome = Get(peer.base + "/hello", response);   // the system's store alone does not know the test CA
    EXPECT_EQ(outcome.failure, Failure::kCertificate) << outcome.reason;
    EXPECT_THAT(outcome.reason, HasSubstr("certificate rejected"));

    // Two failures that must stay apart: a CA file that exists but did not sign the server's
    // certificate is a certificate failure, while a file that cannot be found is a trust file
    // failure. The first concerns the server, the second the caller's own settings.
    Options other;
    other.caFile = certs.OtherCaFile();
    EXPECT_EQ(Get(peer.base + "/hello", response, other).failure, Failure::kCertificate);
    other.caFile = "/nonexistent/ca.pem";
    EXPECT_EQ(Get(peer.base + "/hello", response, other).failure, Failure::kTrustFile);
}

TEST(HttpFetch, PostSendsAFormAndKeepsItOutOfTheTrace)
{
    HttpPeer peer;
    Request request;
    request.method = "POST";
    request.url = peer.base + "/echo";
    // The value holds the characters that form encoding must change: + becomes %2B, / becomes %2F,
    // = becomes %3D and the blank becomes +. Left as they were, a + would be read back as a blank.
    request.body = FormEncoded({{"grant_type", "refresh_token"}, {"refresh_token", "s3cret+/= token"}});
    EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=s3cret%2B%2F%3D+token");
    request.fields = {{"Accept", "application/json"}};
    Options options;
    std::string trace;
    options.trace = [&trace](const std::string& line) { trace += line + "\n"; };
    Response response;
    const Outcome outcome = Fetch(request, options, &response);
    ASSERT_TRUE(outcome.Ok()) << outcome.reason;
    EXPECT_THAT(response.body, HasSubstr("\"method\": \"POST\""));
    EXPECT_THAT(response.body, HasSubstr("\"content_type\": \"application/x-www-form-urlencoded\""));
    EXPECT_THAT(response.body, HasSubstr("s3cret%2B%2F%3D+token"));
    EXPECT_THAT(response.body, HasSubstr("\"accept\": \"application/json\""));
    EXPECT_EQ(response.Field("Content-Type"), "application/json");
    EXPECT_THAT(trace, HasSubstr("POST " + peer.base + "/echo"));
    // The letters searched for are the same before and after encoding, so this catches the token
    // in the trace in either form.
    EXPECT_THAT(trace, testing::Not(HasSubstr("s3cret")));
}

TEST(HttpFetch, RedirectsAreFollowedWithinTheirLimitAndNeverDownToPlainHttp)
{
    TestCertificates certs;
    HttpPeer plain;
    HttpPeer secure(&certs);
    Options options;
    // The test authority is trusted throughout, so the https hops below cannot fail over the
    // certificate and hide the redirect result being tested.
    options.caFile = certs.CaFile();
    Response response;

    // 302 after a POST goes on as a GET (without the body); 307 keeps the POST.
    Request request;
    request.method = "POST";
    request.body = "a=1";
    request.url = plain.base + "/redirect?code=302&to=/echo";
    ASSERT_TRUE(Fetch(request, options, &response).Ok());
    EXPECT_THAT(response.body, HasSubstr("\"method\": \"GET\""));
    EXPECT_EQ(response.url, plain.base + "/echo");
    // Only the URL changes from the fetch before, so the different method and body in the echo
    // come from the redirect status alone.
    request.url = plain.base + "/redirect?code=307&to=/echo";
    ASSERT_TRUE(Fetch(request, options, &response).Ok());
    EXPECT_THAT(response.body, HasSubstr("\"body\": \"a=1\""));

    // Up to https is fine, and counts as plain: not every hop was secure.
    Outcome outcome = Get(plain.base + "/redirect?to=" + secure.base + "/hello", response, options);
    ASSERT_TRUE(outcome.Ok()) << outcome.reason;
    EXPECT_EQ(response.body, "hello\n");
    EXPECT_FALSE(response.secure);

    outcome = Get(secure.base + "/redirect?to=" + plain.base + "/hello", response, options);
    EXPECT_EQ(outcome.failure, Failure::kDowngrade) << outcome.reason;
    EXPECT_THAT(outcome.reason, HasSubstr("from https to http"));

    options.maxRedirects = 2;
    // The nested targets are encoded once more per level, and each hop decodes one level: first to
    // /redirect?to=/redirect%3Fto%3D/hello, then to /redirect?to=/hello, then to /hello. That
    // makes three redirects against a limit of two, so the last is not followed.
    outcome = Get(plain.base + "/redirect?to=/redirect%3Fto%3D/redirect%253Fto%253D/hello", response, options);
    EXPECT_EQ(outcome.failure, Failure::kTooManyRedirects) << outcome.reason;
}

TEST(HttpFetch, LimitsEndTheFetch)
{
    HttpPeer peer;
    Response response;
    Options small;
    // The limit is inclusive: a body of exactly 1000 bytes passes and one of 1001 is too large.
    small.maxBody = 1000;
    EXPECT_TRUE(Get(peer.base + "/big?n=1000", response, small).Ok());
    EXPECT_EQ(Get(peer.base + "/big?n=1001", response, small).failure, Failure::kTooLarge);

    Options quick;
    quick.timeoutSeconds = 1;
    auto start = std::chrono::steady_clock::now();
    Outcome outcome = Get(peer.base + "/silent", response, quick);
    EXPECT_EQ(outcome.failure, Failure::kTimeout) << outcome.reason;
    // The bound is well above the one second timeout to leave room for a slow machine, yet still
    // shows that the fetch did not wait on the silent server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    Options cancelled;
    // Far longer than the cancel delay, so the callback and not the timeout has to end this fetch.
    cancelled.timeoutSeconds = 30;
    start = std::chrono::steady_clock::now();
    // The start time is copied into the callback, so it must be set anew before this line. The
    // value from the timeout fetch would already be older than 300 milliseconds and cancel at
    // once.
    cancelled.cancel = [start] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300); };
    outcome = Get(peer.base + "/silent", response, cancelled);
    EXPECT_EQ(outcome.failure, Failure::kCancelled) << outcome.reason;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(HttpFetch, UrlsAndServersItCannotUseAreNamed)
{
    Response response;
    struct Case {
        const char* url;
        Failure failure;
    } cases[] = {
        {"ftp://127.0.0.1/x", Failure::kUrl},
        {"https://exämple.test/", Failure::kUrl},
        {"http://user:pw@127.0.0.1/", Failure::kUrl},
        {"http://127.0.0.1:1/", Failure::kConnect},
        {"http://nonexistent.invalid/", Failure::kResolve},
    };
    // The first three URLs are refused for their form: an unsupported scheme, a host name outside
    // ASCII, and a login inside the URL. The last two are well formed and fail later, on
    // connecting and on looking up a name under the reserved .invalid domain.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Outcome outcome = Get(c.url, response);
        EXPECT_EQ(outcome.failure, c.failure) << outcome.reason;
        // Searching backwards from position 0 can match only at the start, so this demands that
        // the reason begins with the URL.
        EXPECT_EQ(outcome.reason.rfind(c.url, 0), 0u) << outcome.reason;
    }
}

// The fetch takes the same way through a proxy as the mail does, TLS inside the tunnel.
TEST(HttpFetch, GoesThroughSocks5AndHttpConnectProxies)
{
    TestCertificates certs;
    HttpPeer plain;
    HttpPeer secure(&certs);
    tessaline::test::ProxyPeer socks({"microsocks", "--login", "anna:pr0xy"});
    tessaline::test::ProxyPeer http({"tinyproxy"});
    // A port of 0 means the proxy is not available, and the reason is shown instead of a row of
    // failed fetches.
    ASSERT_NE(socks.port, 0) << socks.why;
    ASSERT_NE(http.port, 0) << http.why;
    // Two proxies times two servers give four rounds. Only the SOCKS proxy asks for a login.
    for (const std::string& url : {socks.Url("socks5h", "anna:pr0xy"), http.Url("http")}) {
        for (const std::string& base : {plain.base, secure.base}) {
            SCOPED_TRACE(url + " to " + base);
            Options options;
            options.caFile = certs.CaFile();
            ASSERT_TRUE(tessaline::net::ParseProxy(url, &options.proxy));
            std::string trace;
            options.trace = [&trace](const std::string& line) { trace += line + "\n"; };
            Response response;
            const Outcome outcome = Get(base + "/hello", response, options);
            ASSERT_TRUE(outcome.Ok()) << outcome.reason << "\n" << trace;
            EXPECT_EQ(response.body, "hello\n");
            // Expected for the plain server too, so http also goes through a tunnel rather than as
            // a forwarded request. The line proves that the fetch did not reach the server
            // directly.
            EXPECT_THAT(trace, HasSubstr("* proxy: tunnel to 127.0.0.1:"));
            EXPECT_THAT(trace, testing::Not(HasSubstr("pr0xy")));
        }
    }
    // The same SOCKS proxy with a wrong password must give its own kind of failure, distinct from
    // a server that cannot be reached.
    Options refused;
    ASSERT_TRUE(tessaline::net::ParseProxy(socks.Url("socks5", "anna:wrong"), &refused.proxy));
    Response response;
    EXPECT_EQ(Get(plain.base + "/hello", response, refused).failure, Failure::kProxyLogin);
}
