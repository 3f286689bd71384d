#include "SendMailFixture.h"

#include <gtest/gtest.h>

using namespace tessaline::test;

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
