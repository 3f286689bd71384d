#include "SendMailFixture.h"

#include "mime/Message.h"
#include "smtp/DataEncoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

using namespace tessaline::test;
using tessaline::smtp::SmtpClient;

// The text handed back or written to a file: every lone CR or LF made CR LF, in
// pieces cut anywhere, but no dot doubled and nothing added at the end.
TEST(SendMailData, FileFormEndsEveryLineWithCrLfAndAddsNothing)
{
    struct Case {
        std::string text, file;
    } cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb", "a\r\nb"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"\r\n\n\r\r\n", "\r\n\r\n\r\n\r\n"},
        {"x\r\ny\n\nz", "x\r\ny\r\n\r\nz"},
        {".a\n.\n", ".a\r\n.\r\n"},
    };
    using tessaline::smtp::DataEncoder;
    for (const Case& c : cases) {
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            std::string file;
            DataEncoder text([&](const char* bytes, std::size_t size) { file.append(bytes, size); }, 2,
                             DataEncoder::Form::kFile);
            text.Write(c.text.data(), cut);
            text.Write(c.text.data() + cut, c.text.size() - cut);
            text.Finish();
            EXPECT_EQ(file, c.file) << testing::PrintToString(c.text) << " cut at " << cut;
        }
    }
}

// Wire lines pass through untouched where a line starts, and take the long way
// where they do not (behind an unfinished line, or behind a CR whose LF they bring).
TEST(SendMailData, WireLinesPassThroughOnlyAtALineStart)
{
    struct Case { std::string before, lines, wire; };
    const std::vector<Case> cases = {
        {"", "QUJD\r\n", "QUJD\r\n.\r\n"},
        {"a\r\n", "QUJD\r\nREVG\r\n", "a\r\nQUJD\r\nREVG\r\n.\r\n"},
        {"a", "QUJD\r\n", "aQUJD\r\n.\r\n"},
        {"a\r", "\nQUJD\r\n", "a\r\nQUJD\r\n.\r\n"},
        {"a\r", "QUJD\r\n", "a\r\nQUJD\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        std::string wire;
        tessaline::smtp::DataEncoder data([&](const char* bytes, std::size_t size) { wire.append(bytes, size); });
        data.Write(c.before.data(), c.before.size());
        data.WriteLines(c.lines.data(), c.lines.size());
        data.Finish();
        EXPECT_EQ(wire, c.wire) << testing::PrintToString(c.before + c.lines);
    }
}

// A message that cannot be written whole (its photo gone by the time the data goes
// out) must not arrive as a shorter message: no end of data is sent, the connection
// is closed, and the reason names the cause.
TEST(SendMailData, MessageThatFailsHalfWayIsNeverEnded)
{
    ScriptedSmtpServer server;
    SmtpClient client(5);
    ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 220);
    ASSERT_EQ(client.Helo(), 250);
    ASSERT_EQ(client.Mail("me@here.test"), 250);
    ASSERT_EQ(client.Rcpt("a@x.test"), 250);
    ASSERT_EQ(client.Data(), 354);
    const int code = client.SendData([](tessaline::mime::Output& out) {
        const std::string start = "Subject: half\r\n\r\n.first\r\n";
        out.Write(start.data(), start.size());
        throw std::runtime_error("cannot open /outbox/photo.jpg");
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(client.IsOpen());
    EXPECT_NE(client.LastFailure().find("cannot open /outbox/photo.jpg"), std::string::npos) << client.LastFailure();
    std::vector<ScriptedSmtpServer::Session> sessions = server.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions[0].closed);
    EXPECT_EQ(sessions[0].data.find("\r\n.\r\n"), std::string::npos) << sessions[0].data;
    EXPECT_EQ(sessions[0].commands.back(), "DATA");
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

// The size of the data for SIZE and for progress: what the wire will carry, counted
// without reading a photo's base64 (its lines' length is known): measured with the
// file gone, it is still the size the data has when written.
TEST(SendMailData, MeasuredWithoutReadingThePhoto)
{
    ScopedTestEnv env;
    const std::string path = env.Dir() + "/photo.jpg";
    tessaline::test::WriteFile(path, std::string(100000, '\x7F'));
    auto m = tessaline::mime::Message::NewMessage();
    m->GetHeaders().ContentType().SetBoundary("B");
    auto text = tessaline::mime::BodyPart::NewBodyPart();
    text->GetBody().FromString(".dot\nbare\rends");
    m->GetBody().AddBodyPart(std::move(text));
    auto photo = tessaline::mime::BodyPart::NewBodyPart();
    photo->GetBody().SetContent(tessaline::mime::Base64FileContent(path));
    m->GetBody().AddBodyPart(std::move(photo));
    const std::string wire = SmtpClient::EncodeData(m->Assemble());
    std::remove(path.c_str());
    const SmtpClient::DataSize size = SmtpClient::MeasureData([&](tessaline::mime::Output& out) { m->Write(out); });
    EXPECT_EQ(size.wire, wire.size());
    EXPECT_EQ(size.message, wire.size() - 3 - 1);   // less the end line and the one doubled dot
}
