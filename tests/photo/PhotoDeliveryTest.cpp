#include "PhotoTestSupport.h"

#include "NMailServer.h"
#include "RealSmtpPeer.h"
#include "ScriptedSmtpServer.h"
#include "StoredServer.h"

#include <Poco/Base64Decoder.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

using namespace phototest;
using tessaline::test::AiosmtpdPeer;
using tessaline::test::RunPeerScript;
using tessaline::test::StoreServer;
using ::testing::HasSubstr;

namespace {

const std::string kSamplePhoto = std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg";

std::string FromBase64(const std::string& text)
{
    std::istringstream in(text);
    Poco::Base64Decoder decoder(in);
    std::ostringstream out;
    out << decoder.rdbuf();
    return out.str();
}

void Address(PSendTessaline& mail)
{
    mail.SetTo("Anna <anna@example.test>");
    mail.SetFrom("Ben <ben@example.test>");
    mail.SetSubject("Evening at the lake");
}

// A photo mail from the shipped template with the given photo, sent to a fresh peer
// and parsed by Python's email package. Checks what every photo mail must satisfy and
// returns the parsed message.
Poco::JSON::Object::Ptr SendAndParse(PhotoEnv& env, PhotoProbe& mail, const std::string& photo)
{
    AiosmtpdPeer peer;
    StoreServer(peer.Port());
    EXPECT_TRUE(mail.SetHTMLTemplateId(1, false));
    EXPECT_TRUE(mail.InsertPhoto(photo));
    mail.SetBody("The sun went down behind the hills.");
    EXPECT_TRUE(mail.UpdatePlaceHolder(640, 480));
    Address(mail);
    NMailServer server;
    EXPECT_TRUE(mail.SendMail(&server)) << mail.LastError().Std();

    const auto received = peer.Received();
    if (received.size() != 1) {
        ADD_FAILURE() << received.size() << " messages arrived";
        return nullptr;
    }
    int exitCode = -1;
    const std::string json = RunPeerScript("parse_mail.py", received[0].data, &exitCode);
    EXPECT_EQ(exitCode, 0) << json;
    auto message = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();

    EXPECT_EQ(message->getValue<std::string>("content_type"), "multipart/related");
    EXPECT_EQ(message->getObject("params")->optValue<std::string>("type", "(none)"), "text/html");
    EXPECT_EQ(message->getArray("defects")->size(), 0u) << json.substr(0, 2000);

    // The root comes first; every cid: names exactly one part, every image part is
    // named, and each part carries the bytes of the file it stands for.
    auto parts = message->getArray("parts");
    EXPECT_EQ(parts->size(), 5u);
    if (parts->size() == 0)
        return nullptr;
    auto root = parts->getObject(0);
    EXPECT_EQ(root->getValue<std::string>("content_type"), "text/html");
    const std::string html = root->getValue<std::string>("text");
    EXPECT_THAT(html, HasSubstr("The sun went down behind the hills."));

    const std::string internet = env.InternetDir();
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {mail.BkgTexId(), {"image/gif", ReadFile(internet + "TILmail.gif")}},
        {mail.BkgImgId(), {"image/gif", ReadFile(internet + "ELMmail.gif")}},
        {mail.IconId(), {"image/gif", ReadFile(internet + "LOGOmail.gif")}},
        {mail.ImageId(), {"image/jpeg", ReadFile(photo)}},
    };
    std::map<std::string, int> named;   // Content-ID text -> references in the HTML
    for (std::size_t at = 0; (at = html.find("cid:", at)) != std::string::npos; at += 4)
        ++named["<" + html.substr(at + 4, html.find('"', at) - at - 4) + ">"];
    std::map<std::string, int> carried;
    for (std::size_t i = 1; i < parts->size(); ++i) {
        auto part = parts->getObject(static_cast<unsigned>(i));
        const std::string id = part->getValue<std::string>("content_id");
        SCOPED_TRACE(id);
        ++carried[id];
        EXPECT_EQ(part->getValue<std::string>("cte"), "base64");
        const auto want = expected.find(id);
        if (want == expected.end()) {
            ADD_FAILURE() << "a part no resource stands for";
            continue;
        }
        EXPECT_EQ(part->getValue<std::string>("content_type"), want->second.first);
        EXPECT_EQ(FromBase64(part->getValue<std::string>("payload_b64")), want->second.second);
    }
    for (const auto& [id, count] : named)
        EXPECT_EQ(carried[id], 1) << id << " is referenced but not carried once";
    for (const auto& [id, count] : carried)
        EXPECT_EQ(named.count(id), 1u) << id << " is carried but not referenced";

    // Base64 lines of at most 76 characters on the wire (no other line of this
    // message consists of base64 characters alone).
    std::istringstream lines(received[0].data);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") == std::string::npos) {
            EXPECT_LE(line.size(), 76u);
        }
    }
    return message;
}

}  // namespace

TEST(PhotoDelivery, ShippedTemplateAndSamplePhotoArriveWhole)
{
    PhotoEnv env(true);
    PhotoProbe mail;
    SendAndParse(env, mail, kSamplePhoto);
}

// A JPEG start and random bytes up to `size`, in the test directory.
std::string LargePhoto(PhotoEnv& env, std::size_t size)
{
    std::string bytes("\xFF\xD8\xFF\xE0", 4);
    std::mt19937 random(20261222);
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes += static_cast<char>(random() & 0xFF);
    const std::string photo = env.Dir() + "/large.jpg";
    WriteFile(photo, bytes);
    return photo;
}

TEST(PhotoDelivery, PhotoOfSeveralMegabytesGoesThroughWhole)
{
    PhotoEnv env(true);
    PhotoProbe mail;
    SendAndParse(env, mail, LargePhoto(env, 6u << 20));
}

// A server stating SIZE 1000000 gets no photo mail of two megabytes: the client
// stops before MAIL FROM and says why in words a user reads.
TEST(PhotoDelivery, ServerSizeLimitStopsTheMailBeforeAnyData)
{
    PhotoEnv env(true);
    tessaline::test::ScriptedSmtpServer smtp;
    smtp.On(tessaline::test::ScriptedSmtpServer::Step::Helo,
            tessaline::test::ScriptedSmtpServer::Reply("250-scripted.test\n250 SIZE 1000000"));
    StoreServer(smtp.Port(), 0, "none");
    PhotoProbe mail;
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, false));
    ASSERT_TRUE(mail.InsertPhoto(LargePhoto(env, 2u << 20)));
    mail.SetBody("Too big for this server.");
    Address(mail);
    NMailServer server;
    EXPECT_FALSE(mail.SendMail(&server));
    EXPECT_EQ(mail.LastError().Std(), "the message is 2.7 MB; this server takes at most 977 KB; nothing was sent");
    const auto sessions = smtp.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_EQ(sessions[0].commands.size(), 2u);
    EXPECT_EQ(sessions[0].commands[1], "QUIT");
}

// The photo is what the mail is for: when the HTML shows it and it cannot be read,
// nothing goes out. With the photo inserted, the same mail is complete.
TEST(PhotoDelivery, UnreadableReferencedPhotoSendsNothing)
{
    PhotoEnv env(true);
    Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
    StoreServer(listener.address().port());

    PhotoProbe mail;
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, false));
    Address(mail);
    NMailServer server;
    EXPECT_FALSE(mail.SendMail(&server));
    EXPECT_THAT(mail.LastError().Std(), HasSubstr("photo"));
    EXPECT_FALSE(listener.poll(Poco::Timespan(200000), Poco::Net::Socket::SELECT_READ));

    ASSERT_TRUE(mail.InsertPhoto(kSamplePhoto));
    PMBString text;
    EXPECT_TRUE(mail.BuildMessage(&text)) << mail.LastError().Std();
}
