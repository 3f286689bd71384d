// Many messages over one session against the scripted server: each message gets its
// own outcome, a refused one is reset and fails alone, and a server that ends the
// connection is connected to again once, never for a message whose data had begun.
#include "SendMailFixture.h"

#include "PMailSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tessaline::test;
using S = ScriptedSmtpServer;
using testing::HasSubstr;

namespace {

PSendMail Numbered(std::size_t i)
{
    PSendMail mail;
    mail.SetTo(PMBString("<r" + std::to_string(i) + "@x.test>"));
    mail.SetFrom(PMBString("me@here.test"));
    mail.SetSubject(PMBString("number " + std::to_string(i)));
    mail.SetBody(PMBString("body of " + std::to_string(i) + "\r\n"));
    return mail;
}

// A script of `count` replies, all `normal` but those given.
std::vector<S::Action> Script(std::size_t count, const std::string& normal, std::vector<std::pair<std::size_t, S::Action>> odd)
{
    std::vector<S::Action> actions(count, S::Reply(normal));
    for (const auto& [at, action] : odd)
        actions[at] = action;
    return actions;
}

std::size_t Count(const std::vector<std::string>& commands, const std::string& prefix)
{
    return static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(), [&](const std::string& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++n;
    return n;
}

class MailSession : public ScriptedDelivery {
protected:
    void SetUp() override
    {
        ScriptedDelivery::SetUp();
        itsServer.On(S::Step::Other, S::Reply("250 2.0.0 Ok"));   // RSET
    }
};

}  // namespace

// 200 mails: the 58th has its recipient refused, and the server ends the connection
// with a 421 at the 151st MAIL. Every other mail is sent, over two connections in
// all; the refused one is reset before the next, and the 151st goes once, on the
// second connection.
TEST_F(MailSession, TwoHundredMailsEachWithItsOwnOutcome)
{
    itsServer.On(S::Step::Rcpt, Script(200, "250 2.1.5 Ok", {{57, S::Reply("550 5.1.1 no such user")}}));
    itsServer.On(S::Step::Mail, Script(200, "250 2.1.0 Ok", {{150, S::RawThenDrop("421 4.4.2 closing: too many\r\n")}}));
    NMailServer list;
    PMailSession session;
    ASSERT_TRUE(session.Open(&list)) << session.LastError().Std();
    for (std::size_t i = 0; i < 200; ++i) {
        SCOPED_TRACE("mail " + std::to_string(i));
        PSendMail mail = Numbered(i);
        const bool sent = session.Send(mail);
        if (i == 57) {
            EXPECT_FALSE(sent);
            EXPECT_EQ(mail.LastError().Std(), "RCPT TO:<r57@x.test> refused: 550 5.1.1 no such user");
        } else {
            EXPECT_TRUE(sent) << mail.LastError().Std();
        }
    }
    EXPECT_TRUE(session.Close()) << session.LastError().Std();
    EXPECT_FALSE(session.IsOpen());

    const std::vector<S::Session> sessions = itsServer.Sessions(2);
    ASSERT_EQ(sessions.size(), 2u);
    const std::vector<std::string>& first = sessions[0].commands;
    const std::vector<std::string>& second = sessions[1].commands;
    EXPECT_EQ(Count(first, "HELO"), 1u);
    EXPECT_EQ(Count(first, "MAIL FROM"), 151u);
    EXPECT_EQ(Count(first, "DATA"), 149u);
    EXPECT_EQ(Count(first, "RSET"), 1u);
    EXPECT_EQ(Count(first, "QUIT"), 0u);
    const auto rset = std::find(first.begin(), first.end(), "RSET");
    ASSERT_NE(rset, first.end());
    EXPECT_EQ(*(rset - 1), "RCPT TO:<r57@x.test>");
    EXPECT_EQ(*(rset + 1), "MAIL FROM:<me@here.test>");
    EXPECT_EQ(Count(second, "HELO"), 1u);
    EXPECT_EQ(Count(second, "MAIL FROM"), 50u);
    EXPECT_EQ(second.at(2), "RCPT TO:<r150@x.test>");
    EXPECT_EQ(second.back(), "QUIT");
    const std::string data = sessions[0].data + sessions[1].data;
    for (std::size_t i = 0; i < 200; ++i)
        EXPECT_EQ(Occurrences(data, "Subject: number " + std::to_string(i) + "\r\n"), i == 57 ? 0u : 1u) << i;
}

// The server's verdict on the data ends the connection behind it (an idle limit, a
// 421 after the 250): the mail counts as sent, and the next goes over a new
// connection, greeted afresh.
TEST_F(MailSession, ServerThatEndsTheConnectionAfterAMail)
{
    itsServer.On(S::Step::EndOfData, S::RawThenDrop("250 2.0.0 Ok: queued\r\n421 4.4.2 idle\r\n"));
    NMailServer list;
    PMailSession session;
    ASSERT_TRUE(session.Open(&list)) << session.LastError().Std();
    for (std::size_t i = 0; i < 3; ++i) {
        PSendMail mail = Numbered(i);
        EXPECT_TRUE(session.Send(mail)) << i << ": " << mail.LastError().Std();
    }
    EXPECT_TRUE(session.Close()) << session.LastError().Std();
    const std::vector<S::Session> sessions = itsServer.Sessions(3);
    ASSERT_EQ(sessions.size(), 3u);
    for (const S::Session& s : sessions) {
        EXPECT_EQ(Count(s.commands, "HELO"), 1u);
        EXPECT_EQ(Count(s.commands, "MAIL FROM"), 1u);
    }
}

// A connection lost in the data fails that mail, which is not sent again; the next
// one opens a new connection. A cancelled mail fails alone too.
TEST_F(MailSession, MailLostOrCancelledInTheDataIsNotSentAgain)
{
    itsServer.On(S::Step::EndOfData, {S::Reply("250 2.0.0 Ok: queued"), S::Drop()});
    NMailServer list;
    PMailSession session;
    ASSERT_TRUE(session.Open(&list)) << session.LastError().Std();
    std::vector<PSendMail> mails;
    for (std::size_t i = 0; i < 5; ++i)
        mails.push_back(Numbered(i));
    // Connection 1: mail 0 sent, mail 1 lost in the data. Connection 2: mail 2
    // sent, mail 3 cancelled. Connection 3: mail 4 sent.
    EXPECT_TRUE(session.Send(mails[0])) << mails[0].LastError().Std();
    EXPECT_FALSE(session.Send(mails[1]));
    EXPECT_THAT(mails[1].LastError().Std(), HasSubstr("end of data failed: connection closed by the server"));
    EXPECT_TRUE(session.Send(mails[2])) << mails[2].LastError().Std();
    mails[3].SetProgressHandler([](void*, std::uint64_t, std::uint64_t) { return false; }, nullptr);
    EXPECT_FALSE(session.Send(mails[3]));
    EXPECT_EQ(mails[3].LastError().Std(), "cancelled");
    EXPECT_TRUE(session.Send(mails[4])) << mails[4].LastError().Std();
    EXPECT_TRUE(session.Close());

    const std::vector<S::Session> sessions = itsServer.Sessions(3);
    ASSERT_EQ(sessions.size(), 3u);
    const std::vector<std::size_t> mailsPerConnection = {2, 2, 1};
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(Count(sessions[c].commands, "MAIL FROM"), mailsPerConnection[c]) << c;
    const std::string data = sessions[0].data + sessions[1].data + sessions[2].data;
    EXPECT_EQ(Occurrences(data, "Subject: number 1\r\n"), 1u);
    EXPECT_EQ(Occurrences(sessions[1].data, "\r\n.\r\n"), 1u) << "the cancelled mail never ended";
    EXPECT_EQ(sessions[2].commands.back(), "QUIT");
}

// A session that is not open sends nothing; one that cannot open says why and
// leaves nothing open.
TEST_F(MailSession, SendsOnlyWhenOpen)
{
    PSendMail mail = Numbered(0);
    PMailSession session;
    EXPECT_FALSE(session.Send(mail));
    EXPECT_EQ(mail.LastError().Std(), "the session is not open");
    EXPECT_FALSE(session.Open(nullptr));
    EXPECT_EQ(session.LastError().Std(), "no server");
    EXPECT_EQ(session.LastErrorKind(), PFailureKind::kSettings);

    itsServer.On(S::Step::Greeting, S::Reply("554 5.3.2 not now"));
    NMailServer list;
    EXPECT_FALSE(session.Open(&list));
    EXPECT_THAT(session.LastError().Std(), HasSubstr("554 5.3.2 not now"));
    EXPECT_EQ(session.LastErrorKind(), PFailureKind::kRefused);
    EXPECT_FALSE(session.IsOpen());
    EXPECT_FALSE(session.Send(mail));
    EXPECT_EQ(itsServer.Connections(), 1u);
    EXPECT_TRUE(itsServer.OnlySession().closed);
}
