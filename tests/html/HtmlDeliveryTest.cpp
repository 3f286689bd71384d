#include "HtmlTestSupport.h"

#include "NMailServer.h"
#include "RealSmtpPeer.h"
#include "StoredServer.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tessaline {
namespace test {
namespace {

std::string WithoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

using HtmlDeliveryTest = HtmlTest;

TEST_F(HtmlDeliveryTest, ShippedTemplateArrivesAsHtmlCarryingTheUserText)
{
    AiosmtpdPeer peer;
    StoreServer(peer.Port());

    PSendMailHTML mail;
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, false));
    mail.SetBody("Greetings from the lake");
    mail.SetTo("Ann <ann@example.test>");
    mail.SetFrom("Bob <bob@example.test>");
    mail.SetSubject("A photo for you");
    NMailServer server;
    ASSERT_TRUE(mail.SendMail(&server)) << mail.LastError().Std();

    const std::vector<ReceivedMail> received = peer.Received();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ("bob@example.test", received[0].mailFrom);
    EXPECT_EQ(std::vector<std::string>{"ann@example.test"}, received[0].recipients);

    int exitCode = -1;
    const std::string parsed = RunPeerScript("parse_mail.py", received[0].data, &exitCode);
    ASSERT_EQ(0, exitCode) << parsed;
    auto message = Poco::JSON::Parser().parse(parsed).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ("text/html", message->getValue<std::string>("content_type"));
    EXPECT_EQ(0u, message->getArray("defects")->size()) << parsed;
    EXPECT_NE(std::string::npos, parsed.find("[\"Content-Type\", \"Text/html\"]")) << parsed;

    // The text stands right behind the line that follows the User-text marker, and
    // that line once more behind the text (the blank lines between depend on how the
    // line end written behind the text travels); the rest of the template follows whole.
    const std::string html = WithoutCarriageReturns(message->getValue<std::string>("body_text"));
    const std::string head = kTextMarker + "\n<!-- message -->\nGreetings from the lake\n";
    const std::size_t text = html.find(head);
    ASSERT_NE(std::string::npos, text) << html;
    const std::size_t next = html.find_first_not_of('\n', text + head.size());
    EXPECT_EQ(next, html.find("<!-- message -->\n</font></td>\n", text + head.size())) << html;
    EXPECT_EQ(0u, html.find("<!DOCTYPE HTML"));
    EXPECT_NE(std::string::npos, html.find("</html>\n"));
}

}  // namespace
}  // namespace test
}  // namespace tessaline
