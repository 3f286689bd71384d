#include "ScriptedSmtpServer.h"
#include "TestEnv.h"
#include "mime/Message.h"
#include "smtp/DataTransfer.h"
#include "smtp/SmtpClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tessaline::test;
using tessaline::smtp::DataSize;
using tessaline::smtp::EncodeData;
using tessaline::smtp::MeasureData;
using tessaline::smtp::SmtpClient;

// A message that cannot be written whole (its photo gone by the time the data goes
// out) must not arrive as a shorter message: no end of data is sent, the connection
// is closed, and the reason names the cause.
TEST(DataTransfer, MessageThatFailsHalfWayIsNeverEnded)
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

// The size of the data for SIZE and for progress: what the wire will carry, counted
// without reading a photo's base64 (its lines' length is known): measured with the
// file gone, it is still the size the data has when written.
TEST(DataTransfer, MeasuredWithoutReadingThePhoto)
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
    const std::string wire = EncodeData(m->Assemble());
    std::remove(path.c_str());
    const DataSize size = MeasureData([&](tessaline::mime::Output& out) { m->Write(out); });
    EXPECT_EQ(size.wire, wire.size());
    EXPECT_EQ(size.message, wire.size() - 3 - 1);   // less the end line and the one doubled dot
}
