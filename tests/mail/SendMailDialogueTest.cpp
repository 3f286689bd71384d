#include "SendMailFixture.h"

#include "Util.h"
#include "smtp/DataTransfer.h"
#include "config/Sections.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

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
              "From: Me <me@here.test>\r\n"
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

// Envelope addresses from address texts: pairs in angle brackets, bare items, in
// the order of the text; display names, comments and group labels yield nothing.
TEST(SendMailAddresses, RecipientsAndSenderFromTheirTexts)
{
    struct Case {
        const char* to;
        const char* from;
        Commands envelope;   // MAIL and RCPT lines
    };
    const std::vector<Case> cases = {
        {"", "me@here.test", {"MAIL FROM:<me@here.test>"}},
        {"a@x.test", "<>", {"MAIL FROM:<>", "RCPT TO:<a@x.test>"}},
        {"a@x.test", "", {"MAIL FROM:<>", "RCPT TO:<a@x.test>"}},
        {"  a@x.test ;\tb@y.test  ", "Me <me@here.test>", {"MAIL FROM:<me@here.test>", "RCPT TO:<a@x.test>", "RCPT TO:<b@y.test>"}},
        {"c@x.test, Name <d@y.test>, e@z.test", "m@h", {"MAIL FROM:<m@h>", "RCPT TO:<c@x.test>", "RCPT TO:<d@y.test>", "RCPT TO:<e@z.test>"}},
        {"Ann (work) <a@x.test>, b@x.test (Bob)", "m@h", {"MAIL FROM:<m@h>", "RCPT TO:<a@x.test>", "RCPT TO:<b@x.test>"}},
        {"\"Smith; J <x>\" <j@x.test>", "m@h", {"MAIL FROM:<m@h>", "RCPT TO:<j@x.test>"}},
        {"Friends: ; a@x.test", "m@h", {"MAIL FROM:<m@h>", "RCPT TO:<a@x.test>"}},
        {"Team: a@x.test, B <b@y.test>;", "m@h", {"MAIL FROM:<m@h>", "RCPT TO:<a@x.test>", "RCPT TO:<b@y.test>"}},
        {"undisclosed-recipients:;, PostMaster", "m@h", {"MAIL FROM:<m@h>", "RCPT TO:<PostMaster>"}},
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
    // The failed step as the mail keeps it, for the program that reads it.
    const std::map<Step, PFailureStep> kept = {
        {Step::Greeting, PFailureStep::kGreeting}, {Step::Helo, PFailureStep::kEhlo},
        {Step::Mail, PFailureStep::kMail},         {Step::Rcpt, PFailureStep::kRcpt},
        {Step::Data, PFailureStep::kData},         {Step::EndOfData, PFailureStep::kEndOfData},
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
        EXPECT_EQ(mail.LastErrorStep(), kept.at(c.step)) << "case " << i << ": " << mail.LastError().Std();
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
              "From: Second <second@here.test>\r\n"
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

namespace {

void Collect(void* lines, const char* line) { static_cast<std::vector<std::string>*>(lines)->push_back(line); }

}  // namespace

// What a server says reaches a person (LastError, the trace, the CLI's lines) with
// every control character shown as \xNN: escape sequences in a 550 retitled the
// terminal and cleared it, and a NUL cut the reason short. A failure says what
// happened: a 421 to EHLO is the server closing (HELO is tried only after a 5xx),
// and a greeting cut off mid-line is no silence.
TEST(SendMailFailures, TheServersWordsAreShownAsTheyCameAndWhatHappenedIsNamed)
{
    struct Case {
        const char* security;
        Step step;
        S::Action action;
        std::string report;   // the whole of LastError, after "127.0.0.1:PORT" where it names it
        std::string traced;   // a line of the trace
    };
    const std::string nul("550 5.1.1 no\0such user", 22);
    const std::vector<Case> cases = {
        {"", Step::Rcpt, S::Reply("550 5.1.1 \x1B]0;pwned\x07\x1B[2J\x1B[31mred\x7F"),
         "RCPT TO:<a@x.test> refused: 550 5.1.1 \\x1B]0;pwned\\x07\\x1B[2J\\x1B[31mred\\x7F",
         "S: 550 5.1.1 \\x1B]0;pwned\\x07\\x1B[2J\\x1B[31mred\\x7F"},
        {"", Step::Rcpt, S::Reply(nul), "RCPT TO:<a@x.test> refused: 550 5.1.1 no\\x00such user",
         "S: 550 5.1.1 no\\x00such user"},
        {"", Step::Mail, S::Reply("553-first\n553 \xC2\x9B" "2J caf\xC3\xA9"),
         "MAIL FROM:<me@here.test> refused: 553-first\n553 \\xC2\\x9B2J caf\xC3\xA9", "S: 553 \\xC2\\x9B2J caf\xC3\xA9"},
        {"none", Step::Helo, S::Reply("421 4.3.2 closing"), "EHLO refused: 421 4.3.2 closing", "C: QUIT"},
        {"", Step::Greeting, S::RawThenSilent("220 scripted.te"),
         ":PORT failed: time-out in the middle of a reply line (\"220 scripted.te\")", ""},
        {"", Step::Greeting, S::RawThenDrop("220 \x1B[2Jscripted"),
         ":PORT failed: connection closed by the server in the middle of a reply (\"220 \\x1B[2Jscripted\")", ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.report);
        ScopedTestEnv env;
        ScriptedSmtpServer server(std::chrono::seconds(10));
        server.On(c.step, c.action);
        StoreServer(server.Port(), kScriptedTimeout, c.security);
        PSendMail mail = Plain("<a@x.test>");
        std::vector<std::string> trace;
        mail.SetTraceHandler(Collect, &trace);
        NMailServer list;
        EXPECT_FALSE(mail.SendMail(&list));
        std::string report = c.report;
        if (report.compare(0, 5, ":PORT") == 0)
            report = "connection to 127.0.0.1:" + std::to_string(server.Port()) + report.substr(5);
        EXPECT_EQ(mail.LastError().Std(), report);
        std::string all;
        for (const std::string& line : trace)
            all += line + "\n";
        if (!c.traced.empty()) {
            EXPECT_THAT(all, HasSubstr(c.traced + "\n"));
        }
        for (char control : {'\x1B', '\x07', '\0', '\x7F'})
            EXPECT_EQ(all.find(control), std::string::npos) << all;
    }
}

// Cancelling through the progress handler (Ctrl-C in the CLI) takes effect while
// the envelope's replies are awaited: it waited for the step's whole time limit.
// The connection is reset, nothing more is sent, QUIT neither.
TEST(SendMailFailures, ACancelDuringTheEnvelopeEndsTheWaitAtOnce)
{
    const struct {
        Step step;
        Commands commands;
    } cases[] = {
        {Step::Mail, {Helo(), "MAIL FROM:<me@here.test>"}},
        {Step::Rcpt, {Helo(), "MAIL FROM:<me@here.test>", "RCPT TO:<a@x.test>"}},
        {Step::Data, {Helo(), "MAIL FROM:<me@here.test>", "RCPT TO:<a@x.test>", "DATA"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands.size());
        ScopedTestEnv env;
        ScriptedSmtpServer server(std::chrono::seconds(60));
        server.On(c.step, S::Silent());
        StoreServer(server.Port(), 30);
        PSendMail mail = Plain("<a@x.test>");
        struct Asked {
            int calls = 0;
            std::uint64_t sent = 1;
        } asked;
        mail.SetProgressHandler(
            [](void* context, std::uint64_t sent, std::uint64_t) {
                auto* a = static_cast<Asked*>(context);
                a->sent = sent;
                return ++a->calls < 4;   // the user gives up after about a second
            },
            &asked);
        NMailServer list;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(mail.SendMail(&list));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the 30 s limit was waited out";
        EXPECT_EQ(mail.LastError().Std(), "cancelled");
        EXPECT_EQ(asked.sent, 0u);
        EXPECT_EQ(asked.calls, 4);
        const S::Session s = server.OnlySession();
        EXPECT_EQ(s.commands, c.commands);
        EXPECT_TRUE(s.data.empty());
    }
}
