/*
 * Sends one message over a live SMTP session and checks it twice: the envelope the server
 * recorded, then the headers and body that a Python script parses from the received data and
 * returns as JSON. The server's port travels through the preference tree, so the environment and
 * StoreServer must come before the server list. Assertions stop the test where later lines would
 * index or parse a missing result.
 */
#include "SendMailFixture.h"

#include "RealSmtpPeer.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <map>

using namespace tessaline::test;

// A plain message through the stored server to a real SMTP server, and what Python's
// email package makes of what arrived.
TEST(SendMailEndToEnd, PlainMessageArrivesWholeAtARealServer)
{
    ScopedTestEnv env;
    AiosmtpdPeer peer;
    StoreServer(peer.Port(), 10);

    PSendMail mail;
    mail.SetTo(PMBString("Ann <ann@x.test>, bob@y.test"));
    mail.SetCc(PMBString("\"Carl C.\" <carl@z.test>"));
    mail.SetBcc(PMBString("dora@w.test"));
    mail.SetFrom(PMBString("Me <me@here.test>"));
    mail.SetSubject(PMBString("Greetings from the test"));
    mail.SetDate(1700000000);
    // SMTP has the sender double a leading dot and the receiver strip one, so the body comparison
    // below fails if the second line goes out with a single dot.
    const std::string body = "First line\r\n.A line with a dot\r\n\r\nLast line\r\n";
    mail.SetBody(PMBString(body));

    NMailServer list;
    ASSERT_TRUE(mail.SendMail(&list)) << mail.LastError().Std();

    std::vector<ReceivedMail> received = peer.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].mailFrom, "me@here.test");
    EXPECT_EQ(received[0].recipients,
              (std::vector<std::string>{"ann@x.test", "bob@y.test", "carl@z.test", "dora@w.test"}));

    int rc = -1;
    std::string json = RunPeerScript("parse_mail.py", received[0].data, &rc);
    ASSERT_EQ(rc, 0);
    Poco::JSON::Object::Ptr parsed = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
    // A multimap keeps repeated fields, so a header written twice counts as 2 instead of
    // vanishing.
    std::multimap<std::string, std::string> headers;
    Poco::JSON::Array::Ptr list_ = parsed->getArray("headers");
    for (std::size_t i = 0; i < list_->size(); ++i) {
        Poco::JSON::Array::Ptr field = list_->getArray(static_cast<unsigned>(i));
        headers.emplace(field->getElement<std::string>(0), field->getElement<std::string>(1));
    }
    // A missing field yields an empty string, which fails the comparison without dereferencing
    // end().
    auto one = [&](const std::string& name) {
        EXPECT_EQ(headers.count(name), 1u) << name;
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    };
    EXPECT_EQ(one("To"), "Ann <ann@x.test>, bob@y.test");
    EXPECT_EQ(one("Cc"), "\"Carl C.\" <carl@z.test>");
    EXPECT_EQ(one("From"), "Me <me@here.test>");
    EXPECT_EQ(one("Subject"), "Greetings from the test");
    EXPECT_EQ(one("MIME-Version"), "1.0");
    EXPECT_EQ(one("Date"), mail.DateString().Std());
    // The Bcc address is among the envelope recipients above, yet must not show in the headers.
    EXPECT_EQ(headers.count("Bcc"), 0u);
    EXPECT_EQ(parsed->getValue<std::string>("content_type"), "text/plain");
    EXPECT_FALSE(parsed->getValue<bool>("is_multipart"));
    EXPECT_EQ(parsed->getValue<std::string>("body_text"), body);
    EXPECT_EQ(parsed->getArray("defects")->size(), 0u);
}
