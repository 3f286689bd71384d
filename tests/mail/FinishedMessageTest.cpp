// The header of a finished message as the envelope reads it, and the Bcc fields
// taken out of it byte for byte.
#include "mail/FinishedMessage.h"

#include "SendMailFixture.h"

#include <gtest/gtest.h>

#include <string>

using tessaline::mail::FieldBodies;
using tessaline::mail::WithoutFields;

TEST(FinishedMessage, FieldBodiesAreUnfoldedJoinedAndEndWithTheHeader)
{
    struct Case {
        const char* what;
        std::string message;
        std::string name;
        std::string bodies;
    };
    const Case cases[] = {
        {"folded, CR LF", "To: a@x.test,\r\n\tb@x.test\r\nFrom: me@x.test\r\n\r\nTo: body@x.test\r\n", "To",
         "a@x.test,\tb@x.test"},
        {"two fields, any case, LF", "to: a@x.test\nSubject: s\nTO: b@x.test\n\nbody\n", "To", "a@x.test, b@x.test"},
        {"a field's name is whole", "Tox: a@x.test\nTo-Do: b\n\n", "To", ""},
        {"not in the body", "From: me@x.test\r\n\r\nBcc: eve@x.test\r\n", "Bcc", ""},
        {"no blank line: all header", "From: me@x.test\r\nBcc: eve@x.test", "Bcc", "eve@x.test"},
        {"an empty field", "Cc:\r\nCc:  c@x.test \r\n\r\n", "Cc", "c@x.test"},
        // Lines end as the data encoder ends them: a lone CR too.
        {"CR alone", "From: me@x.test\rTo: a@x.test,\r b@x.test\r\rTo: body@x.test\r", "To", "a@x.test, b@x.test"},
        {"CR alone, then LF", "To: a@x.test\r\r\nTo: body@x.test\r\n", "To", "a@x.test"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldBodies(c.message, c.name), c.bodies) << c.what;
}

TEST(FinishedMessage, WithoutFieldsTakesTheWholeFieldAndNothingElse)
{
    const std::string kept = "DKIM-Signature: v=1; a=rsa-sha256;\r\n\tb=abc\r\nTo: a@x.test\r\n";
    const std::string body = "\r\nBcc: stays in the body\r\n.\r\n";
    EXPECT_EQ(WithoutFields(kept + "Bcc: e@x.test,\r\n f@x.test\r\n" + "bcc: g@x.test\r\n" + body, "Bcc"), kept + body);
    // A message with no such field comes back as it was, bare line ends and all.
    const std::string odd = "From: me@x.test\nX: a\r\n  b\n\nbody\r";
    EXPECT_EQ(WithoutFields(odd, "Bcc"), odd);
}

using namespace tessaline::test;

// A finished message goes with what its bytes need declared (BODY=8BITMIME for an
// 8-bit body, SMTPUTF8 for a header in UTF-8), or not at all where the server does
// not offer it; what no server takes (a NUL byte, a header that is no UTF-8) stops
// before any connection. Its envelope is read with the line ends it is sent with.
TEST_F(ScriptedDelivery, AFinishedMessageDeclaresWhatItsBytesNeed)
{
    const std::string ehlo = "EHLO " + tessaline::smtp::DefaultGreetingName("127.0.0.1");
    const std::string port = std::to_string(itsServer.Port());
    const std::string ascii = "From: me@here.test\r\nTo: a@x.test\r\nSubject: s\r\n\r\n";
    const std::string utf8Subject = "From: me@here.test\r\nTo: a@x.test\r\nSubject: Gr\xC3\xBC\xC3\x9F" "e\r\n\r\n";
    const std::string eightBit = "Gr\xC3\xBC\xC3\x9F" "e\r\n";
    const std::string all8 = "250-scripted.test\n250-8BITMIME\n250 SMTPUTF8";
    struct Case {
        const char* label;
        std::string ehloReply;
        std::string message;
        std::string to;           // the envelope given, "" for the message's own
        Commands commands;        // from MAIL FROM on; empty when nothing connects
        std::string reason;       // "" when it is sent
    } cases[] = {
        {"ASCII asks nothing", all8, ascii + "hi\r\n", "", {"MAIL FROM:<me@here.test>"}, ""},
        {"8-bit body", all8, ascii + eightBit, "", {"MAIL FROM:<me@here.test> BODY=8BITMIME"}, ""},
        {"8-bit body, no 8BITMIME", "250 scripted.test", ascii + eightBit, "", {"QUIT"},
         "the message's body has bytes outside ASCII (8-bit text), which only a server offering 8BITMIME takes; "
         "127.0.0.1:" + port + " does not offer it; nothing was sent"},
        {"UTF-8 subject", all8, utf8Subject + "hi\r\n", "", {"MAIL FROM:<me@here.test> SMTPUTF8"}, ""},
        {"UTF-8 subject, given envelope", all8, utf8Subject + "hi\r\n", "b@x.test",
         {"MAIL FROM:<me@here.test> SMTPUTF8"}, ""},
        {"UTF-8 subject, no SMTPUTF8", "250-scripted.test\n250 8BITMIME", utf8Subject + "hi\r\n", "", {"QUIT"},
         "the message's Subject field has characters outside ASCII (UTF-8 as it stands), which only a server "
         "offering SMTPUTF8 takes; 127.0.0.1:" + port + " does not offer it; nothing was sent"},
        {"UTF-8 subject and 8-bit body", all8, utf8Subject + eightBit, "",
         {"MAIL FROM:<me@here.test> BODY=8BITMIME SMTPUTF8"}, ""},
        {"NUL", all8, ascii + std::string("a\0b\r\n", 5), "", {},
         "the message holds a NUL byte (octet " + std::to_string(ascii.size() + 2) + "), which no mail server takes"},
        {"Latin-1 subject", all8, "From: me@here.test\r\nTo: a@x.test\r\nSubject: K\xF6ln\r\n\r\nhi\r\n", "", {},
         "the message's Subject field holds bytes outside ASCII that are no UTF-8 (octet 45)"},
        {"CR alone", all8, "From: me@here.test\rTo: a@x.test\r\rhi\r", "", {"MAIL FROM:<me@here.test>"}, ""},
        {"CR alone, envelope given", all8, "From: me@here.test\rTo: a@x.test\r\rhi\r", "b@x.test",
         {"MAIL FROM:<me@here.test>"}, ""},
    };
    std::size_t connections = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        itsServer.On(Step::Helo, ScriptedSmtpServer::Reply(c.ehloReply));
        PSendMail mail;
        mail.SetTo(PMBString(c.to));
        NMailServer list;
        EXPECT_EQ(mail.SendFinishedMessage(&list, PMBString(c.message), false), c.reason.empty())
            << mail.LastError().Std();
        EXPECT_NE(mail.LastError().Std().find(c.reason), std::string::npos) << mail.LastError().Std();
        if (c.commands.empty()) {
            EXPECT_EQ(mail.LastErrorKind(), PFailureKind::kMessage);
            EXPECT_EQ(itsServer.Connections(), connections);
            continue;
        }
        const std::vector<ScriptedSmtpServer::Session> all = itsServer.Sessions(++connections);
        ASSERT_EQ(all.size(), connections);
        const Commands& got = all.back().commands;
        // HELO, or EHLO from the first word where the message asks for an extension
        // (a server may refuse an EHLO after a HELO).
        const std::size_t first = 1;
        EXPECT_EQ(got[0], c.commands[0] != "MAIL FROM:<me@here.test>" ? ehlo : Helo())
            << ::testing::PrintToString(got);
        ASSERT_GT(got.size(), first);
        EXPECT_EQ(got[first], c.commands[0]);
        if (!c.reason.empty())
            continue;
        EXPECT_EQ(got[first + 1], "RCPT TO:<" + (c.to.empty() ? std::string("a@x.test") : c.to) + ">");
        std::string wire = c.message;
        for (std::size_t at = 0; (at = wire.find('\r', at)) != std::string::npos; at += 2)
            if (wire.compare(at, 2, "\r\n") != 0)
                wire.insert(at + 1, "\n");
        EXPECT_EQ(all.back().data, wire + ".\r\n");
    }
}
