// What the provider's answers come to, with a scripted token endpoint; and the
// loopback redirect against what a browser (or something else) sends it.
#include "signin/LoopbackRedirect.h"
#include "signin/Pkce.h"
#include "signin/TokenEndpoint.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

using namespace tessaline::signin;
using ::testing::HasSubstr;

namespace {

const Provider kProvider{"https://id.example.test/authorize", "https://id.example.test/token",
                         "https://id.example.test/device", "app-1", "mail"};

// A token endpoint that answers status and body, and keeps what it was sent.
struct Endpoint {
    int status;
    std::string body;
    Form sent;
    std::string url;
    FormPost Post()
    {
        return [this](const std::string& to, const Form& form) {
            url = to;
            sent = form;
            return HttpReply{status, body, "", PFailureKind::kTemporary};
        };
    }
};

}  // namespace

// RFC 7636 appendix B.
TEST(OAuth, S256ChallengeIsTheOneOfTheRfc)
{
    EXPECT_EQ(S256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const std::string verifier = RandomText(32);
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(RandomText(32), verifier);
}

TEST(OAuth, TokenAnswersAndWhatTheyComeTo)
{
    struct Case {
        int status;
        std::string body;
        Grant::Kind kind;
        PFailureKind failure;
        std::string access, refresh;
        std::int64_t expiresAt;
        std::string says;
    };
    const Case cases[] = {
        {200, R"({"access_token":"new","token_type":"Bearer","expires_in":3600,"refresh_token":"rotated"})",
         Grant::kGranted, PFailureKind::kTemporary, "new", "rotated", 1003600, ""},
        // No refresh token in the answer: the one used stays; expires_in as a string.
        {200, R"({"access_token":"new","token_type":"bearer","expires_in":"60"})", Grant::kGranted,
         PFailureKind::kTemporary, "new", "old", 1000060, ""},
        {400, R"({"error":"invalid_grant","error_description":"Token has been revoked."})", Grant::kRefused,
         PFailureKind::kLogin, "", "", 0, "the provider answered invalid_grant (Token has been revoked.)"},
        {401, R"({"error":"invalid_client"})", Grant::kFailed, PFailureKind::kSettings, "", "", 0,
         "answered invalid_client"},
        {400, R"({"error":"authorization_pending"})", Grant::kPending, PFailureKind::kTemporary, "", "", 0, ""},
        {400, R"({"error":"slow_down"})", Grant::kSlowDown, PFailureKind::kTemporary, "", "", 0, ""},
        {503, "<html>down for maintenance</html>", Grant::kFailed, PFailureKind::kTemporary, "", "", 0,
         "HTTP 503, not a token answer: <html>down"},
        {200, R"({"access_token":"new","token_type":"mac"})", Grant::kFailed, PFailureKind::kTemporary, "", "", 0,
         "without a bearer access token"},
        {200, R"(["not", "an", "object"])", Grant::kFailed, PFailureKind::kTemporary, "", "", 0, "not a token answer"},
    };
    for (const Case& c : cases) {
        Endpoint endpoint{c.status, c.body, {}, ""};
        const Grant g = Refresh(kProvider, endpoint.Post(), "old", 1000000);
        EXPECT_EQ(g.kind, c.kind) << c.body;
        if (g.kind != Grant::kGranted) {
            EXPECT_EQ(g.failure, c.failure) << c.body;
        }
        EXPECT_EQ(g.tokens.access, c.access) << c.body;
        EXPECT_EQ(g.tokens.refresh, c.refresh) << c.body;
        EXPECT_EQ(g.tokens.expiresAt, c.expiresAt) << c.body;
        EXPECT_THAT(g.reason, HasSubstr(c.says)) << c.body;
        EXPECT_EQ(endpoint.url, kProvider.tokenUrl);
        EXPECT_EQ(endpoint.sent, (Form{{"client_id", "app-1"}, {"grant_type", "refresh_token"},
                                       {"refresh_token", "old"}}));
    }
}

// Nothing is sent to an endpoint that is not https, nor without a client id.
TEST(OAuth, RefusesEndpointsInTheClearAndAMissingClientId)
{
    Endpoint endpoint{200, "{}", {}, ""};
    Provider clear = kProvider;
    clear.tokenUrl = "http://id.example.test/token";
    Grant g = ExchangeCode(clear, endpoint.Post(), "code", "verifier", "http://127.0.0.1:1/", 0);
    EXPECT_EQ(g.failure, PFailureKind::kSettings);
    EXPECT_THAT(g.reason, HasSubstr("the OAuth token URL must be an https:// address"));
    Provider anonymous = kProvider;
    anonymous.clientId.clear();
    const DeviceCode d = StartDevice(anonymous, endpoint.Post());
    EXPECT_FALSE(d.ok);
    EXPECT_THAT(d.reason, HasSubstr("the OAuth client ID is not set"));
    EXPECT_TRUE(endpoint.url.empty());
}

namespace {

// What the listener answers to one request sent as raw bytes.
std::string Send(const std::string& redirectUri, const std::string& request)
{
    Poco::URI uri(redirectUri);
    Poco::Net::StreamSocket s(Poco::Net::SocketAddress("127.0.0.1", uri.getPort()));
    s.sendBytes(request.data(), static_cast<int>(request.size()));
    std::string answer;
    char buffer[4096];
    for (int n; (n = s.receiveBytes(buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    return answer;
}

}  // namespace

// A connection that says nothing and a request without an answer (a favicon) do
// not count; the redirect that follows does, and only with this sign-in's state.
TEST(OAuth, LoopbackTakesOneRedirectWithItsStateOnly)
{
    struct Case {
        std::string query;
        std::string code, reason, page;
    };
    const Case cases[] = {
        {"code=the-code&state=s1", "the-code", "", "You can close this window."},
        {"code=the-code&state=other", "", "does not belong to this sign-in", "Sign-in refused"},
        {"error=access_denied&state=s1", "", "the provider did not sign you in: access_denied", "Not signed in"},
        {"error=%3Cscript%3E&state=s1", "", "did not sign you in: <script>", "&lt;script&gt;"},
    };
    for (const Case& c : cases) {
        LoopbackRedirect redirect;
        const std::string uri = redirect.RedirectUri();
        const unsigned short port = Poco::URI(uri).getPort();
        EXPECT_NE(port, 0);
        EXPECT_EQ(uri, "http://127.0.0.1:" + std::to_string(port) + "/");
        auto answer = std::async(std::launch::async, [&] {
            return redirect.Await("s1", std::chrono::steady_clock::now() + std::chrono::seconds(20), nullptr);
        });
        Poco::Net::StreamSocket silent(Poco::Net::SocketAddress("127.0.0.1", Poco::URI(uri).getPort()));
        EXPECT_THAT(Send(uri, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"), HasSubstr("404 Not Found"));
        const std::string page = Send(uri, "GET /?" + c.query + " HTTP/1.1\r\nHost: x\r\n\r\n");
        const LoopbackRedirect::Answer a = answer.get();
        EXPECT_TRUE(a.received) << c.query;
        EXPECT_EQ(a.code, c.code) << c.query;
        EXPECT_THAT(a.reason, HasSubstr(c.reason)) << c.query;
        EXPECT_THAT(page, HasSubstr("HTTP/1.1 200 OK")) << c.query;
        EXPECT_THAT(page, HasSubstr(c.page)) << page;
    }
}
