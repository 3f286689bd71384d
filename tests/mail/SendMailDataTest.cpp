#include "SendMailFixture.h"

#include <gtest/gtest.h>

using namespace tessaline::test;
using tessaline::smtp::SmtpClient;

// The data on the wire: every line ended by CR LF whatever ended it before (a lone
// LF or CR would let a lenient server see an end of data the client did not send),
// a dot that begins a line doubled, and the end-of-data line.
TEST(SendMailData, EncodingEndsEveryLineWithCrLfAndDoublesLeadingDots)
{
    struct Case { std::string text, wire; };
    const std::vector<Case> cases = {
        {"", ".\r\n"},
        {"a", "a\r\n.\r\n"},
        {"a\r\n", "a\r\n.\r\n"},
        {".", "..\r\n.\r\n"},
        {".a\r\nb", "..a\r\nb\r\n.\r\n"},
        {".\r\n", "..\r\n.\r\n"},
        {"a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n.\r\n"},
        {"a\n.\nb", "a\r\n..\r\nb\r\n.\r\n"},
        {"a\r.\rb\r", "a\r\n..\r\nb\r\n.\r\n"},
        {"a\r\r\n\n", "a\r\n\r\n\r\n.\r\n"},
        {"a.b\r\n..c\r\n", "a.b\r\n...c\r\n.\r\n"},
        {"x\n", "x\r\n.\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmtpClient::EncodeData(c.text), c.wire) << "text: " << testing::PrintToString(c.text);
}

// Through a whole delivery, read by a server that only takes CR LF "." CR LF as the
// end: a body that starts with a dot, holds a lone LF before a dot line, holds
// ".\r\n" and does not end with a line end still arrives whole.
TEST_F(ScriptedDelivery, BodyWithDotLinesAndBareLineEndsArrivesWhole)
{
    PSendMail mail;
    mail.SetTo(PMBString("<a@x.test>"));
    mail.SetFrom(PMBString("me@here.test"));
    mail.SetBody(PMBString(".first\r\nsmuggle\n.\nMAIL FROM:<x@evil.test>\r\n.\r\nlast"));
    ASSERT_TRUE(Send(mail)) << mail.LastError().Std();
    ScriptedSmtpServer::Session s = itsServer.OnlySession();
    const std::string body = "\r\n\r\n..first\r\nsmuggle\r\n..\r\nMAIL FROM:<x@evil.test>\r\n..\r\nlast\r\n.\r\n";
    ASSERT_GE(s.data.size(), body.size());
    EXPECT_EQ(s.data.substr(s.data.size() - body.size()), body);
    EXPECT_EQ(s.commands.back(), "QUIT");
    EXPECT_EQ(s.commands.size(), 5u);   // HELO, MAIL, RCPT, DATA, QUIT: nothing smuggled
}
