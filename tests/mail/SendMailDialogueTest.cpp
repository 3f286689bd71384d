#include "SendMailFixture.h"

#include "Util.h"
#include "smtp/DataTransfer.h"
#include "config/Sections.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace tessaline::test;
using S = ScriptedSmtpServer;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

PSendMail Plain(const char* to, const char* from = "Me <me@here.test>", const char* body = "Hello\r\n")
{
    PSendMail mail;
    mail.SetTo(PMBString(to));
    mail.SetFrom(PMBString(from));
    mail.SetBody(PMBString(body));
    return mail;
}

}  // namespace

// The whole conversation: bracketed paths, recipients from To, Cc and Bcc in their
// order (bare ones too), and a text without the Bcc field.
TEST_F(ScriptedDelivery, ConversationCarriesEveryRecipientAndNoBccField)
{
    PSendMail mail = Plain("\"Ann, A.\" <ann@x.test>, Bob <bob@y.test>");
    mail.SetCc(PMBString("carl@z.test"));
    mail.SetBcc(PMBString("\"D\" <dora@w.test>; eve@v.test"));
    mail.SetSubject(PMBString("Hi"));

    ASSERT_TRUE(Send(mail)) << mail.LastError().Std();
    EXPECT_EQ(mail.LastError().Std(), "");
    S::Session s = itsServer.OnlySession();
    EXPECT_EQ(s.commands, (Commands{Helo(), "MAIL FROM:<me@here.test>", "RCPT TO:<ann@x.test>",
                                    "RCPT TO:<bob@y.test>", "RCPT TO:<carl@z.test>", "RCPT TO:<dora@w.test>",
                                    "RCPT TO:<eve@v.test>", "DATA", "QUIT"}));
    EXPECT_EQ(WithoutAddedFields(s.data),
              "Cc: carl@z.test\r\n"
              "To: \"Ann, A.\" <ann@x.test>, Bob <bob@y.test>\r\n"
              "From: me@here.test\r\n"
              "Subject: Hi\r\n"
              "Content-Type: Text/Plain\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "MIME-Version: 1.0\r\n"
              "\r\n"
              "Hello\r\n"
              ".\r\n");
    EXPECT_EQ(mail.From().Std(), "me@here.test");
    EXPECT_EQ(mail.To().Std(), "\"Ann, A.\" <ann@x.test>, Bob <bob@y.test>");
    EXPECT_EQ(mail.Bcc().Std(), "\"D\" <dora@w.test>; eve@v.test");

    // BuildMessage gives what went out.
    PMBString text;
    ASSERT_TRUE(mail.BuildMessage(&text));
    // BuildMessage gives what went out, but for the id (each build gets its own) and
    // the moment in the Date.
    EXPECT_EQ(WithoutAddedFields(tessaline::smtp::EncodeData(text.Std())), WithoutAddedFields(s.data));
}

// Envelope addresses from address texts: pairs in angle brackets, bare items with
// an "@", in the order of the text; display names and group labels yield nothing.
TEST(SendMailAddresses, RecipientsAndSenderFromTheirTexts)
{
    struct Case {
        const char* to;
        const char* from;
        Commands envelope;   // MAIL and RCPT lines
    };
    const std::vector<Case> cases = {
        {"", "me@here.test", {"MAIL FROM:<me@here.test>"}},
        {"<>", "<>", {"MAIL FROM:<>", "RCPT TO:<>"}},
        {"a@x.test", "", {"MAIL FROM:<>", "RCPT TO:<a@x.test>"}},
        {"  a@x.test ;\tb@y.test  ", "Me <me@here.test>", {"MAIL FROM:<me@here.test>", "RCPT TO:<a@x.test>", "RCPT TO:<b@y.test>"}},
        {"c@x.test, Name <d@y.test>, e@z.test", "m@h", {"MAIL FROM:<m@h>", "RCPT TO:<c@x.test>", "RCPT TO:<d@y.test>", "RCPT TO:<e@z.test>"}},
        {"Two <a@x.test> <b@x.test>", "m@h", {"MAIL FROM:<m@h>", "RCPT TO:<a@x.test>", "RCPT TO:<b@x.test>"}},
        {"\"Smith; J <x>\" <j@x.test>", "m@h", {"MAIL FROM:<m@h>", "RCPT TO:<j@x.test>"}},
        {"Friends: ; nobody, a@x.test", "m@h", {"MAIL FROM:<m@h>", "RCPT TO:<a@x.test>"}},
        {"a@x.test", "x> Me <me@here.test>", {"MAIL FROM:<me@here.test>", "RCPT TO:<a@x.test>"}},
    };
    for (const Case& c : cases) {
        ScopedTestEnv env;
        ScriptedSmtpServer server(std::chrono::seconds(10));
        StoreServer(server.Port(), kScriptedTimeout);
        PSendMail mail = Plain(c.to, c.from);
        NMailServer list;
        EXPECT_TRUE(mail.SendMail(&list)) << c.to << ": " << mail.LastError().Std();
        std::vector<S::Session> sessions = server.Sessions();
        ASSERT_EQ(sessions.size(), 1u) << c.to;
        Commands commands = sessions[0].commands;
        Commands expected = c.envelope;
        expected.insert(expected.begin(), Helo());
        expected.push_back("DATA");
        expected.push_back("QUIT");
        EXPECT_EQ(commands, expected) << c.to;
    }
}

// Every recipient is offered, but one refusal keeps the message from all of them.
TEST_F(ScriptedDelivery, OneRefusedRecipientStopsTheMessage)
{
    itsServer.On(Step::Rcpt, {S::Reply("250 ok"), S::Reply("550 5.1.1 <b@x.test>: no such user"), S::Reply("250 ok")});
    PSendMail mail = Plain("<a@x.test>, <b@x.test>, <c@x.test>");
    EXPECT_FALSE(Send(mail));
    S::Session s = itsServer.OnlySession();
    EXPECT_EQ(s.commands, (Commands{Helo(), "MAIL FROM:<me@here.test>", "RCPT TO:<a@x.test>",
                                    "RCPT TO:<b@x.test>", "RCPT TO:<c@x.test>", "QUIT"}));
    EXPECT_EQ(s.data, "");
    EXPECT_THAT(mail.LastError().Std(), HasSubstr("RCPT TO:<b@x.test>"));
    EXPECT_THAT(mail.LastError().Std(), HasSubstr("550 5.1.1"));
    EXPECT_THAT(mail.LastError().Std(), Not(HasSubstr("a@x.test")));
}

// Each step needs the reply class its command expects. A refusal is followed by
// QUIT; a drop or a time-out leaves nothing to send QUIT on. The report names the
// step and the server's words or the local cause; its kind tells a program whether
// to try again: a 4xx, a drop or silence after the greeting may pass, a 5xx or a
// reply of the wrong class will not, and no greeting at all is no server.
TEST(SendMailFailures, EveryStepFailsOnTheWrongReplyADropOrSilence)
{
    struct Case {
        Step step;
        S::Action action;
        Commands commands;   // after HELO..., the steps reached
        const char* report;
        PFailureKind kind;
    };
    const Commands upToRcpt = {Helo(), "MAIL FROM:<me@here.test>", "RCPT TO:<a@x.test>"};
    auto with = [](Commands c, std::initializer_list<std::string> more) {
        c.insert(c.end(), more);
        return c;
    };
    const std::vector<Case> cases = {
        {Step::Greeting, S::Reply("421 4.3.2 shutting down"), {"QUIT"}, "421 4.3.2 shutting down", PFailureKind::kTemporary},
        {Step::Greeting, S::Reply("554 5.3.2 no"), {"QUIT"}, "554 5.3.2 no", PFailureKind::kRefused},
        {Step::Greeting, S::Drop(), {}, "closed", PFailureKind::kNoServer},
        {Step::Greeting, S::Silent(), {}, "time-out", PFailureKind::kNoServer},
        {Step::Helo, S::Reply("501 5.5.4 bad HELO"), {Helo(), "QUIT"}, "HELO refused: 501 5.5.4 bad HELO", PFailureKind::kRefused},
        {Step::Helo, S::Drop(), {Helo()}, "HELO failed", PFailureKind::kTemporary},
        {Step::Helo, S::Silent(), {Helo()}, "time-out", PFailureKind::kTemporary},
        {Step::Mail, S::Reply("553 5.7.1 sender rejected"), {Helo(), "MAIL FROM:<me@here.test>", "QUIT"}, "553 5.7.1", PFailureKind::kRefused},
        {Step::Mail, S::Drop(), {Helo(), "MAIL FROM:<me@here.test>"}, "MAIL FROM", PFailureKind::kTemporary},
        {Step::Rcpt, S::Drop(), upToRcpt, "RCPT TO:<a@x.test> failed", PFailureKind::kTemporary},
        {Step::Rcpt, S::Reply("451 4.3.0 try later"), with(upToRcpt, {"QUIT"}), "451 4.3.0", PFailureKind::kTemporary},
        {Step::Data, S::Reply("250 not what DATA wants"), with(upToRcpt, {"DATA", "QUIT"}), "DATA refused: 250", PFailureKind::kRefused},
        {Step::Data, S::Reply("554 5.5.1 no valid recipients"), with(upToRcpt, {"DATA", "QUIT"}), "554 5.5.1", PFailureKind::kRefused},
        {Step::Data, S::Silent(), with(upToRcpt, {"DATA"}), "DATA failed: time-out", PFailureKind::kTemporary},
        {Step::EndOfData, S::Reply("552 5.3.4 too big"), with(upToRcpt, {"DATA", "QUIT"}), "end of data refused: 552", PFailureKind::kRefused},
        {Step::EndOfData, S::Reply("354 again?"), with(upToRcpt, {"DATA", "QUIT"}), "end of data refused: 354", PFailureKind::kRefused},
        {Step::EndOfData, S::Drop(), with(upToRcpt, {"DATA"}), "end of data failed", PFailureKind::kTemporary},
        {Step::EndOfData, S::Silent(), with(upToRcpt, {"DATA"}), "time-out", PFailureKind::kTemporary},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ScopedTestEnv env;
        ScriptedSmtpServer server(std::chrono::seconds(10));
        server.On(c.step, c.action);
        StoreServer(server.Port(), kScriptedTimeout);
        PSendMail mail = Plain("<a@x.test>");
        NMailServer list;
        EXPECT_FALSE(mail.SendMail(&list)) << "case " << i;
        std::vector<S::Session> sessions = server.Sessions();
        ASSERT_EQ(sessions.size(), 1u) << "case " << i;
        EXPECT_EQ(sessions[0].commands, c.commands) << "case " << i;
        EXPECT_THAT(mail.LastError().Std(), HasSubstr(c.report))
            << "case " << i << ": " << mail.LastError().Std();
        EXPECT_EQ(mail.LastErrorKind(), c.kind) << "case " << i << ": " << mail.LastError().Std();
    }
}

// A second send writes To and From again in place, keeps an earlier Subject when
// the new one is empty, and opens a connection of its own.
TEST_F(ScriptedDelivery, SendingAgainRewritesTheFieldsInPlace)
{
    PSendMail mail = Plain("<first@x.test>", "first@here.test", "Body\r\n");
    mail.SetSubject(PMBString("Once"));
    ASSERT_TRUE(Send(mail)) << mail.LastError().Std();
    mail.SetTo(PMBString("second@y.test"));
    mail.SetFrom(PMBString("Second <second@here.test>"));
    mail.SetSubject(PMBString(""));
    mail.SetCc(PMBString("late@z.test"));
    ASSERT_TRUE(Send(mail)) << mail.LastError().Std();

    std::vector<S::Session> sessions = itsServer.Sessions(2);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[1].commands, (Commands{Helo(), "MAIL FROM:<second@here.test>", "RCPT TO:<second@y.test>",
                                              "RCPT TO:<late@z.test>", "DATA", "QUIT"}));
    EXPECT_EQ(WithoutAddedFields(sessions[1].data),
              "To: second@y.test\r\n"
              "From: second@here.test\r\n"
              "Subject: Once\r\n"
              "Content-Type: Text/Plain\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "MIME-Version: 1.0\r\n"
              "Cc: late@z.test\r\n"
              "\r\n"
              "Body\r\n"
              ".\r\n");
}

namespace {

// A message kind whose header or body cannot be made.
class BrokenMail : public PSendMail {
public:
    explicit BrokenMail(bool header) : itsHeader(header) {}

protected:
    bool CreateHeader() override { return itsHeader ? false : PSendMail::CreateHeader(); }
    bool FormatMessage() override { return false; }

private:
    bool itsHeader;
};

}  // namespace

TEST_F(ScriptedDelivery, NothingIsSentWhenTheHeaderOrTheBodyCannotBeMade)
{
    for (bool header : {true, false}) {
        SCOPED_TRACE(header ? "header" : "body");
        BrokenMail mail(header);
        mail.SetTo(PMBString("<a@x.test>"));
        mail.SetFrom(PMBString("Me <me@here.test>"));
        EXPECT_FALSE(Send(mail));
        EXPECT_EQ(mail.LastError().Std(),
                  header ? "the message header could not be made" : "the message could not be formatted");
        EXPECT_EQ(mail.From().Std(), "me@here.test");
    }
    EXPECT_EQ(itsServer.Connections(), 0u);
}

TEST(SendMailServers, AnEmptyListOrNoListFailsWithoutAConnection)
{
    ScopedTestEnv env;
    PSendMail mail = Plain("<a@x.test>");
    NMailServer empty;
    EXPECT_FALSE(mail.SendMail(&empty));
    EXPECT_THAT(mail.LastError().Std(), HasSubstr("no server address"));
    EXPECT_FALSE(mail.SendMail(nullptr));
    EXPECT_FALSE(mail.LastError().IsEmpty());
}

// A server that closes in the middle of a multi-line reply ends the delivery at
// once, reporting what it sent: a reader that waits for the reply's last line (as
// Poco's DialogSocket does) would hang here, and one with only a time limit would
// give up 30 s later.
TEST(SendMailFailures, CloseInsideAMultiLineReplyEndsTheDeliveryAtOnce)
{
    ScopedTestEnv env;
    Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
    StoreServer(listener.address().port(), 30);
    std::thread server([&listener] {
        if (!listener.poll(Poco::Timespan(10, 0), Poco::Net::Socket::SELECT_READ))
            return;
        Poco::Net::StreamSocket peer = listener.acceptConnection();
        peer.sendBytes("220-first line\r\n", 16);
        peer.close();
    });
    PSendMail mail = Plain("<a@x.test>");
    NMailServer list;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mail.SendMail(&list));
    server.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_THAT(mail.LastError().Std(), HasSubstr("connection to 127.0.0.1:"));
    EXPECT_THAT(mail.LastError().Std(), HasSubstr("220-first line"));
}

// The stored port keeps all its bits; the connection uses the low 16.
TEST(SendMailServers, PortAboveSixteenBitsReachesItsLowBits)
{
    ScopedTestEnv env;
    ScriptedSmtpServer server(std::chrono::seconds(10));
    StoreServer(65536ul + server.Port(), kScriptedTimeout);
    PSendMail mail = Plain("<a@x.test>");
    NMailServer list;
    EXPECT_TRUE(mail.SendMail(&list)) << mail.LastError().Std();
    EXPECT_EQ(server.Connections(), 1u);
}

// The greeting name: the stored "SMTP client name" when there is one, otherwise a
// fully-qualified name of this host or the address literal of the local end, never
// a bare host name; HELO and EHLO give the same one.
TEST_F(ScriptedDelivery, GreetingNameIsFullyQualifiedOrAnAddressLiteral)
{
    const std::string automatic = tessaline::smtp::DefaultGreetingName("127.0.0.1");
    const bool bareHostName = tessaline::platform::LocalHostName().find('.') == std::string::npos;
    EXPECT_EQ(automatic, bareHostName ? "[127.0.0.1]" : tessaline::platform::LocalHostName());
    struct Case {
        const char* stored;     // nullptr: the entry is not set
        const char* security;
        std::string greeting;   // "" : nothing is sent
    } cases[] = {
        {nullptr, "", "HELO " + automatic},
        {nullptr, "none", "EHLO " + automatic},
        {"mail.example.test", "", "HELO mail.example.test"},
        {"mail.example.test", "none", "EHLO mail.example.test"},
        {"[192.0.2.7]", "", "HELO [192.0.2.7]"},
        {"[IPv6:2001:db8::7]", "none", "EHLO [IPv6:2001:db8::7]"},
        {"two words", "", ""},
        {"evil\r\nRSET", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(unset)");
        StoreServer(itsServer.Port(), kScriptedTimeout, c.security);
        const PMBString name(c.stored ? c.stored : "");
        tessaline::config::ServerSection().SetStringEntry(PMBString("SMTP client name"), &name);
        const std::size_t before = itsServer.Connections();
        PSendMail mail = Plain("<a@x.test>");
        const bool sent = Send(mail);
        if (c.greeting.empty()) {
            EXPECT_FALSE(sent);
            EXPECT_THAT(mail.LastError().Std(), HasSubstr("SMTP client name"));
            EXPECT_EQ(itsServer.Connections(), before);
            continue;
        }
        ASSERT_TRUE(sent) << mail.LastError().Std();
        const std::vector<S::Session> sessions = itsServer.Sessions(before + 1);
        ASSERT_EQ(sessions.size(), before + 1);
        EXPECT_EQ(sessions.back().commands.at(0), c.greeting);
    }
    EXPECT_EQ(tessaline::smtp::IsGreetingName("[IPv6:::1]"), true);
    if (bareHostName) {
        EXPECT_EQ(tessaline::smtp::DefaultGreetingName("::1"), "[IPv6:::1]");
    }
}
