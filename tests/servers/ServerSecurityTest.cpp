// The security settings beside the stored server, and probing through TLS.
#include "NMailServer.h"
#include "NMailServerInspector.h"
#include "ScriptedSmtpServer.h"
#include "TestCertificates.h"
#include "TestEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using tessaline::test::ScopedTestEnv;
using tessaline::test::ScriptedSmtpServer;
using tessaline::test::TestCertificates;
using ::testing::HasSubstr;

// The longer SetServer stores the three settings, the shorter one leaves them, and
// an unknown security word is refused with nothing written.
TEST(ServerSecurity, SettingsAreStoredBesideTheServer)
{
    ScopedTestEnv env;
    NMailServer writer;
    ASSERT_TRUE(writer.SetServer(PMBString("mail.x.test"), 587, 2.0f, 0, PMBString("starttls"), PMBString("ann"),
                                 PMBString("/etc/private-ca.pem")));
    ASSERT_TRUE(writer.SetServer(PMBString("smtp.x.test"), 465, 1.0f, 0));
    EXPECT_FALSE(writer.SetServer(PMBString("other.test"), 25, 1.0f, 0, PMBString("ssl"), PMBString(""),
                                  PMBString("")));
    NMailServer reader;
    const SMTPServer* record = reader.GetCurrent();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->itsAddress.Std(), "smtp.x.test");
    EXPECT_EQ(record->itsPort, 465u);
    EXPECT_EQ(record->itsSecurity.Std(), "starttls");
    EXPECT_EQ(record->itsUser.Std(), "ann");
    EXPECT_EQ(record->itsCAFile.Std(), "/etc/private-ca.pem");

    ASSERT_TRUE(writer.SetServer(PMBString("smtp.x.test"), 465, 1.0f, 0, PMBString("tls"), PMBString(""),
                                 PMBString("")));
    NMailServer again;
    EXPECT_EQ(again.GetCurrent()->itsSecurity.Std(), "tls");
    EXPECT_EQ(again.GetCurrent()->itsUser.Std(), "");
    EXPECT_EQ(again.GetCurrent()->itsCAFile.Std(), "");
}

// A "tls" server greets only through its handshake, and only a certificate that
// passes makes it one to choose.
TEST(ServerSecurity, TlsServerIsProbedThroughItsHandshake)
{
    ScopedTestEnv env;
    TestCertificates certs;
    ScriptedSmtpServer tls;
    tls.UseTls(certs.ServerCert(), certs.ServerKey(), true);
    ScriptedSmtpServer plain;
    struct Case {
        const char* what;
        ScriptedSmtpServer& server;
        const char* security;
        std::string caFile;
        bool answers;
    };
    const Case cases[] = {
        {"trusted", tls, "tls", certs.CaFile(), true},
        {"not trusted", tls, "tls", certs.OtherCaFile(), false},
        {"plain server", plain, "tls", certs.CaFile(), false},
        {"unknown word", plain, "ssl", certs.CaFile(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<SMTPServer> record(NMailServerInspector::Local(c.server.Port(), 1.0f));
        record->itsSecurity = PMBString(c.security);
        record->itsCAFile = PMBString(c.caFile);
        EXPECT_EQ(NMailServer::TestSMTP(record.get()), c.answers);
    }
    auto sessions = tls.Sessions(2);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_TRUE(sessions[0].handshake);
    EXPECT_EQ(sessions[0].commands, std::vector<std::string>{"QUIT"});
    EXPECT_TRUE(sessions[1].commands.empty());
    EXPECT_EQ(plain.Connections(), 1u);   // the unknown word never connects
}

// A "starttls" server is probed as far as the send goes before it logs in: EHLO,
// STARTTLS and the handshake, whose certificate must pass. Each step that fails
// is named, with a kind that says whether the settings or the server are at fault.
TEST(ServerSecurity, StartTlsServerIsProbedUpToItsCertificate)
{
    ScopedTestEnv env;
    TestCertificates certs;
    using S = ScriptedSmtpServer;
    struct Case {
        const char* what;
        std::string caFile;
        S::Action ehlo;
        std::vector<std::string> commands;
        const char* says;   // "" when it answers
        PFailureKind kind;
    };
    const S::Action offers = S::Reply("250-scripted.test\n250 STARTTLS");
    const Case cases[] = {
        {"trusted", certs.CaFile(), offers, {"EHLO", "STARTTLS", "QUIT"}, "", PFailureKind::kNone},
        {"not trusted", certs.OtherCaFile(), offers, {"EHLO", "STARTTLS"}, "STARTTLS failed: certificate rejected",
         PFailureKind::kCertificate},
        {"no STARTTLS", certs.CaFile(), S::Reply("250 scripted.test"), {"EHLO", "QUIT"},
         "STARTTLS refused: the server does not offer it", PFailureKind::kRefused},
        {"EHLO refused", certs.CaFile(), S::Reply("554 5.7.1 go away"), {"EHLO", "QUIT"}, "EHLO refused: 554",
         PFailureKind::kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S server;
        server.UseTls(certs.ServerCert(), certs.ServerKey());
        server.On(S::Step::Helo, c.ehlo);
        server.On(S::Step::StartTls, S::Reply("220 2.0.0 Ready"));
        NMailServer list;
        SMTPServer* record = NMailServerInspector::Local(server.Port(), 1.0f);
        record->itsSecurity = PMBString("starttls");
        record->itsCAFile = PMBString(c.caFile);
        NMailServerInspector::Insert(list, record);
        EXPECT_EQ(list.FindServer(), *c.says == '\0');
        EXPECT_THAT(list.LastError().Std(), HasSubstr(c.says));
        EXPECT_EQ(list.LastErrorKind(), c.kind);
        std::vector<std::string> verbs;
        for (const std::string& command : server.OnlySession().commands)
            verbs.push_back(command.substr(0, command.find(' ')));
        EXPECT_EQ(verbs, c.commands);
    }
}

// An authority the system trusts needs no "SMTP CA file": a company's own CA,
// installed on its machines, is enough for its mail server.
TEST(ServerSecurity, AnAuthorityTheSystemTrustsNeedsNoCaFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "the user's root store cannot be given a test authority here: wine builds it from the Linux "
                    "machine's certificate files and keeps no addition, and Windows asks the user before adding one";
#endif
    ScopedTestEnv env;
    TestCertificates certs;
    ScriptedSmtpServer tls;
    tls.UseTls(certs.ServerCert(), certs.ServerKey(), true);
    NMailServer list;
    SMTPServer* record = NMailServerInspector::Local(tls.Port(), 1.0f);
    record->itsSecurity = PMBString("tls");
    NMailServerInspector::Insert(list, record);
    EXPECT_FALSE(list.FindServer());
    EXPECT_THAT(list.LastError().Std(), HasSubstr("certificate rejected"));
    // Where OpenSSL's own default trust is the system's, as on Linux.
    env.Set("SSL_CERT_FILE", certs.CaFile());
    EXPECT_TRUE(list.FindServer()) << list.LastError().Std();
}
