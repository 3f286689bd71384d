#include "HtmlTestSupport.h"

#include "NMailServer.h"
#include "RealSmtpPeer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tessaline {
namespace test {
namespace {

// The text of a top-level string field of parse_mail.py's JSON output; the peer
// writes ASCII JSON, so \uXXXX escapes below 0x80 are all that can occur for the
// texts this test looks at.
std::string JsonString(const std::string& json, const std::string& field)
{
    const std::string key = "\"" + field + "\": \"";
    std::size_t at = json.find(key);
    if (at == std::string::npos)
        return "<no " + field + ">";
    std::string text;
    for (at += key.size(); at < json.size() && json[at] != '"'; ++at) {
        if (json[at] != '\\') {
            text += json[at];
            continue;
        }
        const char escaped = json[++at];
        switch (escaped) {
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'u': text += static_cast<char>(std::stoi(json.substr(at + 1, 4), nullptr, 16)); at += 4; break;
        default: text += escaped; break;
        }
    }
    return text;
}

std::string WithoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

using HtmlDeliveryTest = HtmlTest;

TEST_F(HtmlDeliveryTest, ShippedTemplateArrivesAsHtmlCarryingTheUserText)
{
    AiosmtpdPeer peer;
    ASSERT_TRUE(NMailServer().SetServer("127.0.0.1", peer.Port(), 1.0f, 0));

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
    EXPECT_EQ("text/html", JsonString(parsed, "content_type"));
    EXPECT_NE(std::string::npos, parsed.find("\"defects\": []")) << parsed;
    EXPECT_NE(std::string::npos, parsed.find("[\"Content-Type\", \"Text/html\"]")) << parsed;

    // The text stands right behind the line that follows the User-text marker, and
    // that line once more behind the text (the blank lines between depend on how the
    // line end written behind the text travels); the rest of the template follows whole.
    const std::string html = WithoutCarriageReturns(JsonString(parsed, "body_text"));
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
