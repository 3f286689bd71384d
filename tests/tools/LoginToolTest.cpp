// The logins the tessaline program keeps in the system's keychain, as a user runs
// it: a remembered password that send and queue send use with nothing typed, the
// clear refusal where there is no keychain, and the OAuth 2.0 sign-in against a
// real authorization server (tests/peers/oauth_server.py, Authlib's) and an SMTP
// server that takes only the tokens it issued. Secrets are found in the keychain
// and nowhere else.
#include "PrivateKeychain.h"
#include "RealSmtpPeer.h"
#include "TestCertificates.h"
#include "TestEnv.h"
#include "ToolRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tessaline::test;
using ::testing::HasSubstr;
using ::testing::Not;

#ifndef _WIN32

namespace {

const char* const kPassword = "kept-S3cret";

std::vector<std::string> SetServer(const AiosmtpdPeer& sink, const TestCertificates& certs)
{
    return {"server", "set", "127.0.0.1", std::to_string(sink.Port()), "1", "--security", "starttls", "--user",
            "ann", "--ca-file", certs.CaFile(), "--remember-password"};
}

// None of the secrets is in the preference tree or in anything a run printed
// (the conversation shown by --verbose included).
void ExpectNowhere(const std::vector<std::string>& secrets, const ScopedTestEnv& env, const std::vector<Outcome>& runs)
{
    const std::string tree = ReadFile(env.PrefsFile());
    for (const std::string& secret : secrets) {
        EXPECT_THAT(tree, Not(HasSubstr(secret)));
        for (const Outcome& o : runs)
            EXPECT_THAT(o.out + o.err, Not(HasSubstr(secret)));
    }
}

const std::vector<std::string> kSend = {"send", "--to", "bob@example.org", "--from", "me@example.org", "--text",
                                        "From the lake"};

// kSend queued, then the queue sent with nothing typed: both runs kept.
void QueueAndSendIt(std::vector<Outcome>& runs)
{
    std::vector<std::string> queued = kSend;
    queued.push_back("--queue");
    runs.push_back(Tessaline(queued));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    runs.push_back(Tessaline({"queue", "send"}));
    EXPECT_EQ(runs.back().status, 0) << runs.back().err;
}

}  // namespace

TEST(LoginTool, ARememberedPasswordSendsAndEmptiesTheQueueWithNothingTyped)
{
    ScopedTestEnv env(true);
    PrivateKeychain keychain;
    TestCertificates certs;
    AiosmtpdPeer sink({"--cert", certs.ServerCert(), "--key", certs.ServerKey(), "--require-starttls", "--auth",
                       std::string("ann:") + kPassword});
    std::vector<Outcome> runs;
    runs.push_back(Tessaline(SetServer(sink, certs), std::string(kPassword) + "\n"));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    EXPECT_THAT(runs.back().out, HasSubstr("the password is kept in the system's keychain"));
    EXPECT_EQ(keychain.Lookup({{"server", "127.0.0.1"}, {"port", std::to_string(sink.Port())}, {"user", "ann"},
                               {"kind", "password"}}),
              kPassword);

    runs.push_back(Tessaline(kSend));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    QueueAndSendIt(runs);
    EXPECT_EQ(sink.Received().size(), 2u);
    EXPECT_EQ(sink.Logins(), (std::vector<std::string>{"LOGIN ann ok", "LOGIN ann ok"}));

    runs.push_back(Tessaline({"logout"}));
    EXPECT_EQ(runs.back().status, 0) << runs.back().err;
    EXPECT_THAT(runs.back().out, HasSubstr("removed the password and sign-in kept for ann at 127.0.0.1"));
    EXPECT_EQ(keychain.Everything().find(kPassword), std::string::npos);
    runs.push_back(Tessaline(kSend));
    EXPECT_EQ(runs.back().status, 78);
    EXPECT_THAT(runs.back().err, HasSubstr("wants a password for ann"));

    ExpectNowhere({kPassword}, env, runs);
}

// Without a Secret Service the password is refused with the reason, and nothing of
// it is written anywhere: the server itself is stored, its password is not.
TEST(LoginTool, WithoutAKeychainThePasswordIsKeptNowhere)
{
    ScopedTestEnv env(true);   // names a session bus that is not there
    TestCertificates certs;
    AiosmtpdPeer sink;
    const Outcome r = Tessaline(SetServer(sink, certs), std::string(kPassword) + "\n");
    EXPECT_EQ(r.status, 73);
    EXPECT_THAT(r.err, HasSubstr("the password cannot be kept: the system keychain (the Secret Service) cannot be "
                                 "used: "));
    EXPECT_THAT(ReadFile(env.PrefsFile()), Not(HasSubstr(kPassword)));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(kPassword)));
    EXPECT_EQ(Tessaline({"server", "set", "127.0.0.1", "25", "1", "--remember-password"}).status, 64);
}

namespace {

const char* const kUser = "ann@example.test";

// The authorization server, the SMTP server taking its tokens, a browser that
// follows the redirect (curl, as $BROWSER), and the server stored with its OAuth
// settings.
class SignInWorld {
public:
    explicit SignInWorld(const std::vector<std::string>& serverOptions = {})
        : itsDir(MakeTemporaryDirectory("tessaline-signin-"))
    {
        std::vector<std::string> args = {Tokens(), "--cert", itsCerts.ServerCert(), "--key", itsCerts.ServerKey()};
        args.insert(args.end(), serverOptions.begin(), serverOptions.end());
        itsAuthority = std::make_unique<HeldPeerScript>("oauth_server.py", args);
        itsAuthorityPort = itsAuthority->FirstLine();
        itsSink = std::make_unique<AiosmtpdPeer>(std::vector<std::string>{
            "--cert", itsCerts.ServerCert(), "--key", itsCerts.ServerKey(), "--require-starttls", "--oauth-tokens",
            Tokens()});
        WriteFile(Browser(), "#!/bin/sh\nexec curl --silent --show-error --cacert '" + itsCerts.CaFile() +
                                 "' --location --max-time 20 --output /dev/null \"$1\"\n");
        std::filesystem::permissions(Browser(), std::filesystem::perms::owner_all);
    }
    ~SignInWorld()
    {
        itsSink.reset();
        itsAuthority.reset();
        std::error_code ec;
        std::filesystem::remove_all(itsDir, ec);
    }

    std::string Tokens() const { return itsDir + "/tokens"; }
    std::string Browser() const { return itsDir + "/browser.sh"; }
    std::string Endpoint(const std::string& path) const { return "https://127.0.0.1:" + itsAuthorityPort + path; }
    AiosmtpdPeer& Sink() { return *itsSink; }
    // The authorization server's own log: "PATH GRANT_TYPE STATUS SECONDS" a request.
    std::string Requests() const { return ReadFile(Tokens() + ".log"); }

    Outcome Store()
    {
        return Tessaline({"server", "set", "127.0.0.1", std::to_string(itsSink->Port()), "1", "--security",
                          "starttls", "--user", kUser, "--ca-file", itsCerts.CaFile(), "--oauth-authorization-url",
                          Endpoint("/authorize"), "--oauth-token-url", Endpoint("/token"), "--oauth-device-url",
                          Endpoint("/device"), "--oauth-client-id", "tessaline-test", "--oauth-scope", "mail"});
    }
    // One of the server's control paths (/admin/...).
    void Admin(const std::string& path)
    {
        Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "",
                                                                 itsCerts.CaFile(), Poco::Net::Context::VERIFY_RELAXED);
        Poco::Net::HTTPSClientSession session("127.0.0.1", static_cast<Poco::UInt16>(std::stoi(itsAuthorityPort)),
                                              context);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        session.receiveResponse(response);
        ASSERT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_OK) << path;
    }

private:
    std::string itsDir;
    TestCertificates itsCerts;
    std::unique_ptr<HeldPeerScript> itsAuthority;
    std::string itsAuthorityPort;
    std::unique_ptr<AiosmtpdPeer> itsSink;
};

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every token the authorization server issued that the keychain still holds, and
// every access token it lists: none may show anywhere else.
std::vector<std::string> Secrets(const PrivateKeychain& keychain, const SignInWorld& world)
{
    std::vector<std::string> found;
    for (const std::string& text : {keychain.Everything(), ReadFile(world.Tokens())}) {
        std::istringstream words(text);
        for (std::string w; words >> w;)
            if (w.compare(0, 3, "at-") == 0 || w.compare(0, 3, "rt-") == 0)
                found.push_back(w);
    }
    return found;
}

}  // namespace

// The way in through the browser, then the sends that keep going by themselves: an
// access token that has ended is renewed (and the rotated refresh token kept), one
// the server refuses is renewed once and tried once more, the queue goes out with
// nothing typed; and a sign-in the provider has revoked fails with 77.
TEST(LoginTool, SignsInThroughTheBrowserAndKeepsSendingAsTokensEnd)
{
    ScopedTestEnv env(true);
    PrivateKeychain keychain;
    // 64 s: the access token is due for renewal (60 s before its end) 4 s after it came.
    SignInWorld world({"--lifetime", "64"});
    std::vector<Outcome> runs;
    runs.push_back(world.Store());
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    runs.push_back(Tessaline({"login"}, "", {{"BROWSER", world.Browser()}}));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    EXPECT_THAT(runs.back().out, HasSubstr("To sign in, open this address in your browser:\n  " +
                                           world.Endpoint("/authorize?response_type=code&client_id=tessaline-test")));
    EXPECT_THAT(runs.back().out, HasSubstr("code_challenge_method=S256"));
    EXPECT_THAT(runs.back().out, HasSubstr("signed in as ann@example.test at 127.0.0.1"));

    runs.push_back(Tessaline(kSend, "", {}));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    EXPECT_EQ(Count(world.Requests(), "/token refresh_token"), 0u);

    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::vector<std::string> verbose = kSend;
    verbose.push_back("--verbose");
    runs.push_back(Tessaline(verbose));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    EXPECT_EQ(Count(world.Requests(), "/token refresh_token 200"), 1u) << world.Requests();

    // The provider ends the access tokens early: the server refuses the one kept.
    world.Admin("/admin/forget-access");
    QueueAndSendIt(runs);
    EXPECT_EQ(Count(world.Requests(), "/token refresh_token 200"), 2u) << world.Requests();
    EXPECT_EQ(world.Sink().Received().size(), 3u);
    std::vector<std::string> logins = world.Sink().Logins();
    EXPECT_EQ(logins, (std::vector<std::string>{"OAUTHBEARER ann@example.test ok", "OAUTHBEARER ann@example.test ok",
                                                "OAUTHBEARER ann@example.test refused",
                                                "OAUTHBEARER ann@example.test ok"}));

    const std::vector<std::string> secrets = Secrets(keychain, world);
    ASSERT_FALSE(secrets.empty());

    // Signed out at the provider: one renewal is tried, refused, and that is the end.
    world.Admin("/admin/revoke");
    world.Admin("/admin/forget-access");
    runs.push_back(Tessaline(kSend));
    EXPECT_EQ(runs.back().status, 77) << runs.back().err;
    EXPECT_THAT(runs.back().err, HasSubstr("sign in again"));
    EXPECT_EQ(Count(world.Requests(), "/token refresh_token 400"), 1u) << world.Requests();
    EXPECT_EQ(world.Sink().Received().size(), 3u);

    ExpectNowhere(secrets, env, runs);
}

// The device way in (the server asks once to slow down), and the two browser
// sign-ins that must not succeed: an answer with another state, and none in time.
TEST(LoginTool, SignsInByDeviceAndRefusesWhatIsNotThisSignIn)
{
    ScopedTestEnv env(true);
    PrivateKeychain keychain;
    {
        // The user has entered the code by the second poll; the first is asked to
        // slow down (the next poll comes 5 s later than the interval).
        SignInWorld world({"--device-slow-down", "--device-polls", "0"});
        ASSERT_EQ(world.Store().status, 0);
        const Outcome device = Tessaline({"login", "--device"});
        ASSERT_EQ(device.status, 0) << device.err;
        EXPECT_THAT(device.out, HasSubstr("To sign in, open " + world.Endpoint("/activate?user_code=")));
        EXPECT_THAT(device.out, HasSubstr("and enter the code: "));
        EXPECT_EQ(Count(world.Requests(), "urn:ietf:params:oauth:grant-type:device_code 400"), 1u)
            << world.Requests();
        EXPECT_EQ(Count(world.Requests(), "urn:ietf:params:oauth:grant-type:device_code 200"), 1u);
        // The poll after slow_down waited the interval (1 s) and 5 s more.
        std::istringstream log(world.Requests());
        std::vector<double> polls;
        for (std::string path, grant, status, seconds; log >> path >> grant >> status >> seconds;)
            if (path == "/token")
                polls.push_back(std::stod(seconds));
        ASSERT_EQ(polls.size(), 2u);
        EXPECT_GE(polls[1] - polls[0], 5.9);
        const Outcome sent = Tessaline(kSend);
        EXPECT_EQ(sent.status, 0) << sent.err;
        EXPECT_EQ(world.Sink().Received().size(), 1u);
        EXPECT_EQ(Tessaline({"logout"}).status, 0);
    }
    {
        SignInWorld world({"--wrong-state"});
        ASSERT_EQ(world.Store().status, 0);
        const Outcome r = Tessaline({"login"}, "", {{"BROWSER", world.Browser()}});
        EXPECT_EQ(r.status, 77) << r.err;
        EXPECT_THAT(r.err, HasSubstr("does not belong to this sign-in"));
        EXPECT_EQ(Count(world.Requests(), "/token"), 0u) << world.Requests();
    }
    {
        SignInWorld world;
        ASSERT_EQ(world.Store().status, 0);
        const Outcome r = Tessaline({"login", "--time-limit", "2"}, "", {{"BROWSER", "/bin/true"}});
        EXPECT_EQ(r.status, 75) << r.err;
        EXPECT_THAT(r.err, HasSubstr("no answer came from the browser in time (2 s)"));
    }
    EXPECT_EQ(keychain.Everything().find("rt-"), std::string::npos);
}

#endif
