// Delivery over TLS and with a login: against aiosmtpd for what a real server
// accepts, against the scripted server for the exact commands (what went in the
// clear, which mechanism, what a refusal leaves).
#include "SendMailFixture.h"

#include "RealSmtpPeer.h"
#include "TestCertificates.h"
#include "config/Sections.h"
#include "mime/Message.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace tessaline::test;
using S = ScriptedSmtpServer;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char kUser[] = "ann";
const char kPassword[] = "s3cret-Pass";
// base64 of the password, and of PLAIN's "\0ann\0s3cret-Pass".
const char kPasswordBase64[] = "czNjcmV0LVBhc3M=";
const char kPlainBase64[] = "AGFubgBzM2NyZXQtUGFzcw==";

PSendMail Note()
{
    PSendMail mail;
    mail.SetTo(PMBString("Bob <bob@y.test>"));
    mail.SetFrom(PMBString("me@here.test"));
    mail.SetSubject(PMBString("Over TLS"));
    mail.SetBody(PMBString("Sealed words\r\n"));
    return mail;
}

const char kToken[] = "ya29.a0-Token";

bool Send(PSendMail& mail, const char* password = kPassword, const char* token = "")
{
    NMailServer list;
    list.SetPassword(PMBString(password));
    list.SetAccessToken(PMBString(token));
    return mail.SendMail(&list);
}

std::string Base64(const std::string& text)
{
    return tessaline::mime::EncodeBase64(text, 0);
}

// Neither the password, nor the token, nor their base64 forms.
void ExpectNoSecret(const std::string& text)
{
    for (const char* secret : {kPassword, kPasswordBase64, kPlainBase64, kToken})
        EXPECT_THAT(text, Not(HasSubstr(secret)));
    EXPECT_THAT(text, Not(HasSubstr(Base64(kToken))));
}

// Collects what SetTraceHandler hands over.
void Collect(void* lines, const char* line)
{
    static_cast<std::vector<std::string>*>(lines)->push_back(line);
}

std::string Ehlo()
{
    return "EHLO " + tessaline::smtp::DefaultGreetingName("127.0.0.1");
}

}  // namespace

// STARTTLS then each login mechanism, and TLS from the first byte: the message
// arrives whole, after a login with the mechanism expected, and the preference
// file holds no trace of the password.
TEST(SendMailSecurity, RealServerTakesMailOverTlsAfterALogin)
{
    ScopedTestEnv env;
    TestCertificates certs;
    struct Case {
        const char* security;
        std::vector<std::string> options;
        const char* login;
    };
    const std::vector<std::string> tls = {"--cert", certs.ServerCert(), "--key", certs.ServerKey(),
                                          "--auth", std::string(kUser) + ":" + kPassword};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = tls;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {"starttls", with({"--require-starttls"}), "LOGIN ann ok"},
        {"starttls", with({"--require-starttls", "--auth-exclude", "LOGIN"}), "PLAIN ann ok"},
        {"tls", with({"--tls", "--auth-exclude", "LOGIN"}), "PLAIN ann ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login + std::string(" via ") + c.security);
        AiosmtpdPeer peer(c.options);
        StoreServer(peer.Port(), 5, c.security, kUser, certs.CaFile());
        PSendMail mail = Note();
        ASSERT_TRUE(Send(mail)) << mail.LastError().Std();
        EXPECT_EQ(peer.Logins(), std::vector<std::string>{c.login});
        std::vector<ReceivedMail> received = peer.Received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].recipients, std::vector<std::string>{"bob@y.test"});
        int rc = -1;
        std::string json = RunPeerScript("parse_mail.py", received[0].data, &rc);
        ASSERT_EQ(rc, 0);
        auto parsed = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
        EXPECT_EQ(parsed->getValue<std::string>("body_text"), "Sealed words\r\n");
    }
    ExpectNoSecret(ReadFile(NPrefSection::StoreFile()));
}

// Each way a secured delivery fails at a real server ends with a reason that
// names it, a kind that says what would mend it, and no message.
TEST(SendMailSecurity, RealServerFailuresGiveTheirReason)
{
    ScopedTestEnv env;
    TestCertificates certs;
    struct Case {
        const char* what;
        std::string cert, key, caFile;
        const char* password;
        const char* says;
        PFailureKind kind;
        PFailureStep step = PFailureStep::kCertificate;
    };
    const Case cases[] = {
        {"wrong password", certs.ServerCert(), certs.ServerKey(), certs.CaFile(), "wrong", "login as ann failed: 535",
         PFailureKind::kLogin, PFailureStep::kLogin},
        {"CA not trusted", certs.ServerCert(), certs.ServerKey(), certs.OtherCaFile(), kPassword,
         "STARTTLS failed: certificate rejected", PFailureKind::kCertificate},
        {"system trust only", certs.ServerCert(), certs.ServerKey(), "", kPassword,
         "STARTTLS failed: certificate rejected", PFailureKind::kCertificate},
        {"another name", certs.ElsewhereCert(), certs.ElsewhereKey(), certs.CaFile(), kPassword,
         "STARTTLS failed: certificate rejected: the certificate is for elsewhere.test, not 127.0.0.1",
         PFailureKind::kCertificate},
        {"unreadable CA file", certs.ServerCert(), certs.ServerKey(), env.Dir() + "/none.pem", kPassword,
         "cannot be used: cannot read", PFailureKind::kSettings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AiosmtpdPeer peer({"--cert", c.cert, "--key", c.key, "--require-starttls", "--auth",
                           std::string(kUser) + ":" + kPassword});
        StoreServer(peer.Port(), 5, "starttls", kUser, c.caFile);
        PSendMail mail = Note();
        EXPECT_FALSE(Send(mail, c.password));
        EXPECT_THAT(mail.LastError().Std(), HasSubstr(c.says));
        EXPECT_EQ(mail.LastErrorKind(), c.kind) << mail.LastError().Std();
        EXPECT_EQ(mail.LastErrorStep(), c.step) << mail.LastError().Std();
        ExpectNoSecret(mail.LastError().Std());
        // The sink takes mail only after a login; a refused certificate comes before any.
        if (c.password == kPassword)
            EXPECT_TRUE(peer.Logins().empty());
        else
            EXPECT_TRUE(peer.Received().empty());
    }
}

class ScriptedSecurity : public ::testing::Test {
protected:
    void Store(const char* security, const char* user = "")
    {
        StoreServer(itsServer.Port(), 2, security, user, itsCerts.CaFile());
    }

    ScopedTestEnv itsEnv;
    TestCertificates itsCerts;
    ScriptedSmtpServer itsServer{std::chrono::seconds(20)};
};

// A refused STARTTLS, or none offered, ends the delivery: nothing of the mail is
// sent in the clear.
TEST_F(ScriptedSecurity, NoTlsMeansNoMail)
{
    itsServer.On(Step::Helo, S::Reply("250-scripted.test\n250 STARTTLS"));
    itsServer.On(Step::StartTls, S::Reply("454 4.7.0 TLS not available due to local problem"));
    Store("starttls");
    PSendMail mail = Note();
    EXPECT_FALSE(Send(mail));
    EXPECT_EQ(mail.LastError().Std(), "STARTTLS refused: 454 4.7.0 TLS not available due to local problem");
    EXPECT_EQ(itsServer.OnlySession().commands, (Commands{Ehlo(), "STARTTLS", "QUIT"}));
}

TEST_F(ScriptedSecurity, StartTlsNotOfferedSendsNothingMore)
{
    itsServer.On(Step::Helo, S::Reply("250-scripted.test\n250 8BITMIME"));
    Store("starttls", kUser);
    PSendMail mail = Note();
    EXPECT_FALSE(Send(mail));
    EXPECT_THAT(mail.LastError().Std(), HasSubstr("does not offer"));
    EXPECT_EQ(itsServer.OnlySession().commands, (Commands{Ehlo(), "QUIT"}));
}

// A reply sent with the STARTTLS reply, before the handshake, is not taken for the
// answer to the EHLO inside TLS; capabilities are asked again.
TEST_F(ScriptedSecurity, ReplyInjectedBeforeTheHandshakeIsNotBelieved)
{
    itsServer.UseTls(itsCerts.ServerCert(), itsCerts.ServerKey());
    itsServer.On(Step::Helo, {S::Reply("250-scripted.test\n250 STARTTLS"), S::Reply("250 scripted.test in TLS")});
    itsServer.On(Step::StartTls, S::Reply("220 2.0.0 Ready to start TLS\n554 5.7.0 injected"));
    Store("starttls");
    PSendMail mail = Note();
    ASSERT_TRUE(Send(mail)) << mail.LastError().Std();
    S::Session s = itsServer.OnlySession();
    EXPECT_TRUE(s.handshake);
    EXPECT_EQ(s.commands, (Commands{Ehlo(), "STARTTLS", Ehlo(), "MAIL FROM:<me@here.test>", "RCPT TO:<bob@y.test>",
                                    "DATA", "QUIT"}));
    EXPECT_EQ(s.clearCommands, 2u);
}

// HELO stands in for a refused EHLO only where it loses nothing the configuration
// asks for: not before STARTTLS, not before a login.
TEST_F(ScriptedSecurity, RefusedEhloFallsBackToHeloOnlyWithoutTlsOrLogin)
{
    itsServer.On(Step::Helo, {S::Reply("500 5.5.1 EHLO unknown"), S::Reply("250 scripted.test")});
    struct Case {
        const char* security;
        const char* user;
        bool delivered;
    };
    const Case cases[] = {{"none", "", true}, {"starttls", "", false}, {"none", kUser, false}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.security) + " user '" + c.user + "'");
        Store(c.security, c.user);
        PSendMail mail = Note();
        EXPECT_EQ(Send(mail), c.delivered) << mail.LastError().Std();
        auto sessions = itsServer.Sessions(i + 1);
        ASSERT_EQ(sessions.size(), i + 1);
        const Commands& commands = sessions.back().commands;
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[0], Ehlo());
        if (c.delivered) {
            EXPECT_EQ(commands[1], Helo());
            EXPECT_EQ(commands[2], "MAIL FROM:<me@here.test>");
        } else {
            EXPECT_EQ(commands, (Commands{Ehlo(), "QUIT"}));
            EXPECT_EQ(mail.LastError().Std(), "EHLO refused: 500 5.5.1 EHLO unknown");
        }
    }
}

// A server without TLS that offers only mechanisms carrying the password itself
// gets no AUTH at all.
TEST_F(ScriptedSecurity, PasswordNeverTravelsInTheClear)
{
    itsServer.On(Step::Helo, S::Reply("250-scripted.test\n250 AUTH PLAIN LOGIN"));
    itsServer.On(Step::Auth, S::Reply("235 2.7.0 ok"));
    Store("none", kUser);
    PSendMail mail = Note();
    EXPECT_FALSE(Send(mail));
    EXPECT_THAT(mail.LastError().Std(), HasSubstr("no usable AUTH mechanism"));
    S::Session s = itsServer.OnlySession();
    EXPECT_EQ(s.commands, (Commands{Ehlo(), "QUIT"}));
}

// The strongest mechanism both sides have; CRAM keeps the password off the wire,
// so it may go without TLS. Challenge and answers are those of RFC 2195's example.
TEST_F(ScriptedSecurity, StrongestMechanismIsChosen)
{
    struct Case {
        const char* offered;
        Commands auth;
    };
    const Case cases[] = {
        {"250 AUTH PLAIN LOGIN CRAM-MD5", {"AUTH CRAM-MD5", "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw"}},
        {"250 AUTH=CRAM-MD5 CRAM-SHA1", {"AUTH CRAM-SHA1", "dGltIDhjYjEwZWQwYThiNzY0YWIwZTA1MTI1ZGQ2ZWFhMjk1ZjE5YjU5NDM="}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.offered);
        itsServer.On(Step::Helo, S::Reply(std::string("250-scripted.test\n") + c.offered));
        itsServer.On(Step::Auth, {S::Reply("334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
                                  S::Reply("235 2.7.0 Authentication successful")});
        Store("none", "tim");
        PSendMail mail = Note();
        EXPECT_TRUE(Send(mail, "tanstaaftanstaaf")) << mail.LastError().Std();
        auto sessions = itsServer.Sessions(i + 1);
        ASSERT_EQ(sessions.size(), i + 1);
        Commands expected = {Ehlo()};
        expected.insert(expected.end(), c.auth.begin(), c.auth.end());
        expected.insert(expected.end(), {"MAIL FROM:<me@here.test>", "RCPT TO:<bob@y.test>", "DATA", "QUIT"});
        EXPECT_EQ(sessions.back().commands, expected);
    }
}

// Inside TLS: the reply that ends the login is shown, since providers explain a
// refusal there, with every form of the secret in it masked: in another case, in
// base64 at any offset (the whole PLAIN response), as quoted-printable. A password
// "235" leaves the server's codes alone.
TEST_F(ScriptedSecurity, TheLoginsFinalReplyIsShownWithoutTheSecret)
{
    itsServer.UseTls(itsCerts.ServerCert(), itsCerts.ServerKey(), true);
    itsServer.On(Step::Helo, S::Reply("250-scripted.test\n250 AUTH PLAIN"));
    struct Case {
        const char* password;
        std::string reply;
        std::string shown;   // the reply as the trace and the reason give it
        bool sent;
    };
    const std::string help = "535 5.7.8 Application-specific password required: https://help.provider.test/apppw";
    const Case cases[] = {
        {kPassword, help, help, false},
        {kPassword, std::string("535 5.7.8 no: ") + kPlainBase64 + " is " + kPassword,
         "535 5.7.8 no: [hidden] is [hidden]", false},
        {kPassword, "535-5.7.8 password S3CRET-PASS\n535 5.7.8 =73=33cret-Pass refused",
         "535-5.7.8 password [hidden]\n535 5.7.8 [hidden] refused", false},
        {kPassword, std::string("535 you sent ") + kPasswordBase64 + ", " + Base64(std::string("x") + kPassword) +
                        " and " + Base64(std::string("xy") + kPassword),
         "535 you sent [hidden], [hidden] and [hidden]", false},
        {kPassword, "535 s3cret-pass", "535 [hidden]", false},
        {"235", "235 2.7.0 Accepted", "235 2.7.0 Accepted", true},
        {"2.7.0", "235 2.7.0 Accepted", "235 2.7.0 Accepted", true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.reply);
        itsServer.On(Step::Auth, S::Reply(c.reply));
        Store("tls", kUser);
        PSendMail mail = Note();
        std::vector<std::string> trace;
        mail.SetTraceHandler(Collect, &trace);
        EXPECT_EQ(Send(mail, c.password), c.sent) << mail.LastError().Std();
        EXPECT_EQ(mail.LastError().Std(), c.sent ? std::string() : "login as ann failed: " + c.shown);
        std::string all = mail.LastError().Std() + "\n";
        for (const std::string& line : trace)
            all += line + "\n";
        EXPECT_THAT(all, Not(HasSubstr("cret"))) << all;
        EXPECT_THAT(all, Not(HasSubstr("CRET"))) << all;
        EXPECT_THAT(all, Not(HasSubstr(kPlainBase64))) << all;
        const std::string lastLine = c.shown.substr(c.shown.rfind('\n') + 1);
        EXPECT_NE(std::find(trace.begin(), trace.end(), "S: " + lastLine), trace.end()) << all;
        EXPECT_EQ(itsServer.Sessions(i + 1).back().data.empty(), !c.sent);
    }
}

// A rejected certificate says, in OpenSSL's words, which check it failed.
TEST_F(ScriptedSecurity, AnExpiredCertificateSaysItExpired)
{
    const std::string where = "127.0.0.1:" + std::to_string(itsServer.Port());
    const struct {
        const char* security;
        bool implicit;
        std::string says;
    } cases[] = {
        {"tls", true, "connection to " + where + " failed: certificate rejected: certificate has expired"},
        {"starttls", false, "STARTTLS failed: certificate rejected: certificate has expired"},
    };
    itsServer.On(Step::Helo, S::Reply("250-scripted.test\n250 STARTTLS"));
    itsServer.On(Step::StartTls, S::Reply("220 2.0.0 Ready"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security);
        itsServer.UseTls(itsCerts.ExpiredCert(), itsCerts.ExpiredKey(), c.implicit);
        Store(c.security);
        PSendMail mail = Note();
        EXPECT_FALSE(Send(mail));
        EXPECT_EQ(mail.LastError().Std(), c.says);
    }
}

#ifndef _WIN32
// A CA file that is no regular file was read by OpenSSL for ever (a FIFO waited for
// a writer, whatever the time limit): refused at once, by name.
TEST_F(ScriptedSecurity, ACaFileThatIsNoFileIsRefusedAtOnce)
{
    itsServer.UseTls(itsCerts.ServerCert(), itsCerts.ServerKey(), true);
    for (const std::string& odd : FilesThatNeverEnd(itsEnv.Dir())) {
        SCOPED_TRACE(odd);
        StoreServer(itsServer.Port(), 2, "tls", "", odd);
        PSendMail mail = Note();
        EXPECT_FALSE(Send(mail));
        EXPECT_THAT(mail.LastError().Std(), HasSubstr("the trusted certificate file " + odd + " cannot be used: " +
                                                      odd + " is a"));
    }
}
#endif

// The server name (SNI) goes into the handshake for a host name only: RFC 6066
// allows no address there. Both names pass the certificate check.
TEST_F(ScriptedSecurity, TheServerNameIsSentForAHostNameOnly)
{
    itsServer.UseTls(itsCerts.ServerCert(), itsCerts.ServerKey(), true);
    const struct {
        const char* host;
        const char* sent;
    } cases[] = {{"127.0.0.1", ""}, {"localhost", "localhost"}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].host);
        ASSERT_TRUE(NMailServer().SetServer(PMBString(cases[i].host), itsServer.Port(), 1.0f, 0, PMBString("tls"),
                                            PMBString(), PMBString(itsCerts.CaFile())));
        PSendMail mail = Note();
        EXPECT_TRUE(Send(mail)) << mail.LastError().Std();
        const S::Session s = itsServer.Sessions(i + 1).back();
        EXPECT_TRUE(s.handshake);
        EXPECT_EQ(s.serverName, cases[i].sent);
    }
}

// Settings that cannot be honoured fail before any connection.
TEST_F(ScriptedSecurity, UnusableSettingsFailWithoutConnecting)
{
    PSendMail noPassword = Note();
    Store("starttls", kUser);
    EXPECT_FALSE(Send(noPassword, ""));
    // None was kept either. On Linux the test's keychain is not there, and the reason
    // says so; Windows' Credential Manager is always there, and holds none.
    EXPECT_THAT(noPassword.LastError().Std(),
                ::testing::StartsWith("no password or access token was given for the SMTP user ann"));
#ifndef _WIN32
    EXPECT_THAT(noPassword.LastError().Std(),
                ::testing::HasSubstr(" and the stored one cannot be read: the system keychain"));
#endif

    PMBString word("ssl");
    tessaline::config::ServerSection().SetStringEntry(PMBString("SMTP security"), &word);
    PSendMail unknown = Note();
    EXPECT_FALSE(Send(unknown));
    EXPECT_THAT(unknown.LastError().Std(), HasSubstr("unknown SMTP security 'ssl'"));
    EXPECT_EQ(itsServer.Connections(), 0u);
}

// A copy of the list carries the password, and delivers as its source would.
TEST_F(ScriptedSecurity, CopiedListKeepsThePassword)
{
    itsServer.On(Step::Helo, S::Reply("250-scripted.test\n250 AUTH CRAM-MD5"));
    itsServer.On(Step::Auth, {S::Reply("334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
                              S::Reply("235 2.7.0 ok")});
    Store("none", "tim");
    NMailServer copy;
    {
        NMailServer source;
        source.SetPassword(PMBString("tanstaaftanstaaf"));
        copy = source;
    }
    PSendMail mail = Note();
    EXPECT_TRUE(mail.SendMail(&copy)) << mail.LastError().Std();
    EXPECT_EQ(itsServer.OnlySession().commands[2], "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

// Silence inside TLS, and a handshake that never comes, end with the time limit;
// inside TLS it is waited for once (it once was twice). The handshake case comes
// first, so that the timed one does not carry the process's first TLS set-up
// (the system's certificate store is read then: seconds under wine).
TEST_F(ScriptedSecurity, SilenceUnderTlsEndsWithTheTimeLimit)
{
    ScriptedSmtpServer tls{std::chrono::seconds(20)};
    tls.UseTls(itsCerts.ServerCert(), itsCerts.ServerKey(), true);
    tls.On(Step::Greeting, S::Silent());
    itsServer.On(Step::Greeting, S::Silent());
    struct Case {
        unsigned short port;
        const char* says;
        bool timed;
    };
    const Case cases[] = {{itsServer.Port(), "failed: time-out during the TLS handshake", false},
                          {tls.Port(), "failed: time-out waiting for a reply", true}};
    for (const Case& c : cases) {
        StoreServer(c.port, 4, "tls", "", itsCerts.CaFile());
        PSendMail mail = Note();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Send(mail));
        // Four seconds of waiting, and the connection with its handshake; a limit
        // paid twice would be eight. The margin is for a loaded machine (4.9 s were
        // seen for a 2 s limit at a load of 19).
        if (c.timed) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(7000));
        }
        EXPECT_THAT(mail.LastError().Std(), HasSubstr(c.says));
    }
}

// A token login at a real server, each mechanism, over STARTTLS; a refused token
// gives the reason the server wrote in its challenge, decoded.
TEST(SendMailSecurity, RealServerTakesAnAccessToken)
{
    ScopedTestEnv env;
    TestCertificates certs;
    struct Case {
        const char* exclude;   // the mechanism the server does not offer
        const char* token;
        const char* login;
        const char* says;      // "" for a delivery
    };
    const Case cases[] = {
        {"XOAUTH2", kToken, "OAUTHBEARER ann ok", ""},
        {"OAUTHBEARER", kToken, "XOAUTH2 ann ok", ""},
        {"XOAUTH2", "expired", "OAUTHBEARER ann refused",
         "login as ann failed: 535 5.7.8 token not accepted; AUTH OAUTHBEARER: the server's reason: "
         "{\"status\": \"invalid_token\", \"schemes\": \"bearer\", \"scope\": \"mail.send\"}"},
        {"OAUTHBEARER", "expired", "XOAUTH2 ann refused",
         "login as ann failed: 535 5.7.8 token not accepted; AUTH XOAUTH2: the server's reason: "
         "{\"status\": \"invalid_token\", \"schemes\": \"bearer\", \"scope\": \"mail.send\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        AiosmtpdPeer peer({"--cert", certs.ServerCert(), "--key", certs.ServerKey(), "--require-starttls", "--oauth",
                           std::string(kUser) + ":" + kToken, "--auth-exclude", c.exclude});
        StoreServer(peer.Port(), 5, "starttls", kUser, certs.CaFile());
        PSendMail mail = Note();
        EXPECT_EQ(Send(mail, "", c.token), *c.says == 0) << mail.LastError().Std();
        EXPECT_EQ(mail.LastError().Std(), c.says);
        EXPECT_EQ(peer.Logins(), std::vector<std::string>{c.login});
        EXPECT_EQ(peer.Received().size(), *c.says == 0 ? 1u : 0u);
        ExpectNoSecret(mail.LastError().Std());
    }
}

// Which secret goes, and how: the token where the server takes one (OAUTHBEARER
// first), the password where it does not; the token never outside TLS.
TEST_F(ScriptedSecurity, TokenGoesOnlyWhereItIsTakenAndOnlyInsideTls)
{
    ScriptedSmtpServer tls{std::chrono::seconds(20)};
    tls.UseTls(itsCerts.ServerCert(), itsCerts.ServerKey(), true);
    const std::string port = std::to_string(tls.Port());
    struct Case {
        bool tls;
        const char* offered;
        const char* password;
        std::string auth;   // the AUTH command, "" for none
        const char* says;   // "" for a delivery
    };
    const Case cases[] = {
        {true, "250 AUTH PLAIN XOAUTH2", kPassword,
         "AUTH XOAUTH2 " + Base64(std::string("user=ann\x01" "auth=Bearer ") + kToken + "\x01\x01"), ""},
        {true, "250 AUTH XOAUTH2 OAUTHBEARER", "",
         "AUTH OAUTHBEARER " +
             Base64(std::string("n,a=ann,\x01host=127.0.0.1\x01port=") + port + "\x01" "auth=Bearer " + kToken + "\x01\x01"),
         ""},
        {true, "250 AUTH PLAIN", kPassword, std::string("AUTH PLAIN ") + kPlainBase64, ""},
        {true, "250 AUTH PLAIN", "", "",
         "login as ann failed: the server offers no OAuth 2.0 mechanism (OAUTHBEARER or XOAUTH2)"},
        {false, "250 AUTH XOAUTH2", "", "", "login as ann failed: AUTH XOAUTH2: an access token is sent only inside TLS"},
    };
    std::size_t used[2] = {0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered + std::string(c.tls ? " in TLS" : " in the clear"));
        ScriptedSmtpServer& server = c.tls ? tls : itsServer;
        server.On(Step::Helo, S::Reply(std::string("250-scripted.test\n") + c.offered));
        server.On(Step::Auth, S::Reply("235 2.7.0 ok"));
        StoreServer(server.Port(), 2, c.tls ? "tls" : "none", kUser, itsCerts.CaFile());
        PSendMail mail = Note();
        EXPECT_EQ(Send(mail, c.password, kToken), *c.says == 0) << mail.LastError().Std();
        EXPECT_EQ(mail.LastError().Std(), c.says);
        auto sessions = server.Sessions(++used[c.tls]);
        ASSERT_EQ(sessions.size(), used[c.tls]);
        const Commands& commands = sessions.back().commands;
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[1], c.auth.empty() ? "QUIT" : c.auth);
    }
}

// The trace of a STARTTLS and LOGIN delivery: every command and reply in order,
// the login's answers and the replies to them as [hidden], the data as its size;
// no secret, not even where the server echoes one.
TEST_F(ScriptedSecurity, TraceShowsTheConversationWithoutSecrets)
{
    itsServer.UseTls(itsCerts.ServerCert(), itsCerts.ServerKey());
    itsServer.On(Step::Helo, {S::Reply("250-scripted.test\n250 STARTTLS"), S::Reply("250-scripted.test\n250 AUTH LOGIN")});
    itsServer.On(Step::StartTls, S::Reply("220 2.0.0 Ready"));
    itsServer.On(Step::Auth, {S::Reply("334 VXNlcm5hbWU6"), S::Reply("334 UGFzc3dvcmQ6"),
                              S::Reply(std::string("235 2.7.0 welcome ") + kPasswordBase64)});
    Store("starttls", kUser);
    PSendMail mail = Note();
    std::vector<std::string> trace;
    mail.SetTraceHandler(Collect, &trace);
    ASSERT_TRUE(Send(mail)) << mail.LastError().Std();
    const S::Session s = itsServer.OnlySession();
    const std::vector<std::string> expected = {
        "* connected to 127.0.0.1:" + std::to_string(itsServer.Port()),
        "S: 220 scripted.test ESMTP ready",
        "C: " + Ehlo(), "S: 250-scripted.test", "S: 250 STARTTLS",
        "C: STARTTLS", "S: 220 2.0.0 Ready",
        "* TLS handshake done, the server's certificate verified",
        "C: " + Ehlo(), "S: 250-scripted.test", "S: 250 AUTH LOGIN",
        "C: AUTH LOGIN", "S: 334 [hidden]", "C: [hidden]", "S: 334 [hidden]", "C: [hidden]",
        "S: 235 2.7.0 welcome [hidden]",
        "C: MAIL FROM:<me@here.test>", "S: 250 2.1.0 Ok",
        "C: RCPT TO:<bob@y.test>", "S: 250 2.1.5 Ok",
        "C: DATA", "S: 354 End data with <CR><LF>.<CR><LF>",
        "C: [message data: " + std::to_string(s.data.size()) + " bytes]", "S: 250 2.0.0 Ok: queued",
        "C: QUIT", "S: 221 2.0.0 Bye",
        "* connection closed"};
    EXPECT_EQ(trace, expected);
    std::string all;
    for (const std::string& line : trace)
        all += line + "\n";
    ExpectNoSecret(all);
}
