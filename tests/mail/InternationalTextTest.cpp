/*
 * Builds messages with PSendMail, without sending them, and checks that subjects, display names
 * and bodies in several charsets survive the trip through two independent mail readers, Python's
 * and GMime. The text charset setting says what the host's bytes mean and is read at each build,
 * so it has to be set before BuildMessage and can change between two builds of one message. The
 * readers' results are compared as UTF-8, whatever charset the host used. Other tests pin down
 * what plain ASCII looks like on the wire, and which texts or settings make the build fail with a
 * reason.
 */
#include "MailReaders.h"
#include "SendMailFixture.h"
#include "config/Sections.h"
#include "PSendMail.h"
#include "TestEnv.h"
#include "TextCharset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessaline::test;

namespace {

// Takes the message by a changeable reference because building alters it: From() is reduced to its
// address. A failed build is reported here, but the caller goes on with whatever text there is.
std::string Built(PSendMail& mail)
{
    PMBString text;
    EXPECT_TRUE(mail.BuildMessage(&text)) << mail.LastError().Std();
    return text.Std();
}

// Repeats whole units, so a unit made of complete multi-byte characters never leaves a cut one at
// the end. Zero or a negative count gives an empty string.
std::string Repeat(const std::string& unit, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

}  // namespace

// Each kind of text that could not travel as it is, read back by two real readers.
TEST(InternationalText, PlainMessagesReadRightInPythonAndGMime)
{
    // The list as typed and the pairs expected from the readers are built side by side. Eighty
    // entries joined by commas make 2298 characters, far more than one header line may hold, so
    // the field has to be folded without losing or splitting an entry.
    std::string eightyAddresses, eightyNames;
    std::vector<NameAndAddress> eightyRead;
    for (int i = 0; i < 80; ++i) {
        const std::string n = std::to_string(i);
        eightyAddresses += (i ? ", " : "") + std::string("Reader ") + n + " <reader" + n + "@x.test>";
        eightyRead.emplace_back("Reader " + n, "reader" + n + "@x.test");
    }
    // The words and their single spaces come to 2639 characters. The readers have to give back
    // exactly one space at each place where the line was folded.
    std::string longSubject;
    for (int i = 0; i < 250; ++i)
        longSubject += (i ? " " : "") + std::string("subject") + std::to_string(i);
    // The toRead and ccRead lists hold what both readers must report, with names decoded and
    // quotes removed. An address without a display name is paired with an empty name.
    struct Case {
        const char* label;
        std::string subject;
        std::string to;
        std::vector<NameAndAddress> toRead;
        std::string cc;
        std::vector<NameAndAddress> ccRead;
        std::string body;
        // Rows that leave this out get the default; the last row sets it to empty to send a bare
        // address with no angle brackets.
        std::string fromName = "Me";   // before <me@here.test>
    } cases[] = {
        {"German", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", "J\xC3\xB6rg M\xC3\xBCller <joerg@x.test>",
         {{"J\xC3\xB6rg M\xC3\xBCller", "joerg@x.test"}}, "\"Zo\xC3\xAB, die Erste\" <zoe@y.test>",
         {{"Zo\xC3\xAB, die Erste", "zoe@y.test"}}, "Liebe Gr\xC3\xBC\xC3\x9F" "e\naus K\xC3\xB6ln\n", "Jos\xC3\xA9 \xC3\x91\xC3\xBA\xC3\xB1" "ez"},
        {"French", "\xC3\x89t\xC3\xA9 \xC3\xA0 Paris", "H\xC3\xA9l\xC3\xA8ne Dupont <helene@x.test>, bob@y.test",
         {{"H\xC3\xA9l\xC3\xA8ne Dupont", "helene@x.test"}, {"", "bob@y.test"}}, "", {},
         "Ch\xC3\xA8re Zo\xC3\xAB,\r\n\xC3\xA0 bient\xC3\xB4t.\r\n"},
        {"Japanese", "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\x8B\xE3\x82\x89\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F",
         "\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E <taro@x.test>",
         {{"\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E", "taro@x.test"}}, "", {},
         Repeat("\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAF\xE6\x99\xB4\xE3\x82\x8C\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82", 30) +
             "\r\n"},
        {"ASCII beyond every line limit", longSubject, eightyAddresses, eightyRead, "", {},
         std::string(5000, 'w') + "\r\nshort line\r\n"},
        {"NUL in the text", "nul", "a <a@x.test>", {{"a", "a@x.test"}}, "", {}, std::string("before\0after\r\n", 14)},
        {"bare sender", "bare", "a@x.test", {{"", "a@x.test"}}, "", {}, "text\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedTestEnv env;
        SetTextCharset("utf-8");
        PSendMail mail;
        mail.SetSubject(PMBString(c.subject));
        mail.SetTo(PMBString(c.to));
        if (!c.cc.empty())
            mail.SetCc(PMBString(c.cc));
        mail.SetFrom(PMBString(c.fromName.empty() ? "me@here.test" : c.fromName + " <me@here.test>"));
        mail.SetBody(PMBString(c.body));
        // The first build reduces From() to the address; the second (a session's next
        // mail, a retry) still writes the name the host gave.
        Built(mail);
        EXPECT_EQ(mail.From().Std(), "me@here.test");
        // The message that is checked is the second build, so the sender's name expected below
        // proves that it outlived the first one.
        const std::string message = Built(mail);

        const ReadMail read = ReadWithMailReaders(message);
        EXPECT_EQ(read.defects, std::vector<std::string>());
        // The limit that RFC 5322 sets for a line, not counting CR LF. The body line of 5000
        // letters has no space to break at, so it passes only if the body is encoded for transfer.
        EXPECT_LE(read.longestLine, 998u);
        for (const ReaderView* view : {&read.python, &read.gmime}) {
            EXPECT_EQ(view->subject, c.subject);
            EXPECT_EQ(view->to, c.toRead);
            EXPECT_EQ(view->cc, c.ccRead);
            EXPECT_EQ(view->from, (std::vector<NameAndAddress>{{c.fromName, "me@here.test"}}));
            ASSERT_EQ(view->texts.size(), 1u);
            EXPECT_EQ(view->texts[0].first, "text/plain");
            // GMime's text comes through its bindings as a C string, cut at the NUL.
            if (view == &read.gmime && c.body.find('\0') != std::string::npos)
                continue;
            // Bodies are compared with LF line ends, since a bare LF and a CR LF given by the host
            // mean the same line end once the message has travelled.
            EXPECT_EQ(view->texts[0].second, WithLfLineEnds(c.body));
        }
        // What the host set is still what it reads back.
        EXPECT_EQ(mail.Body().Std(), c.body);
        EXPECT_EQ(mail.Cc().Std(), c.cc);
    }
}

// ASCII within the line limit, at its very edge, goes out exactly as it always did
// on the wire (every line end CR LF).
TEST(InternationalText, AsciiWithinTheLimitsIsUnchanged)
{
    ScopedTestEnv env;
    // The field name, colon and space take 9 characters, so the whole Subject line is exactly 998
    // long: one more letter would be over the limit.
    const std::string subject(998 - 9, 's');
    // The first line is exactly at the limit too. The second ends in a bare LF, which has to come
    // out as CR LF in the expected text below.
    const std::string body = std::string(998, 'b') + "\r\nline two\n";
    PSendMail mail;
    mail.SetCc(PMBString("\"Carl C.\" <carl@z.test>"));
    mail.SetTo(PMBString("Ann <ann@x.test>"));
    mail.SetFrom(PMBString("me@here.test"));
    mail.SetSubject(PMBString(subject));
    mail.SetBody(PMBString(body));
    // Compared octet by octet once the added fields are taken out. ASCII text within the limits
    // gets no charset parameter, no encoded-word and no folding.
    EXPECT_EQ(WithoutAddedFields(Built(mail)), "Cc: \"Carl C.\" <carl@z.test>\r\nTo: Ann <ann@x.test>\r\nFrom: me@here.test\r\nSubject: " +
                               subject +
                               "\r\nContent-Type: Text/Plain\r\nContent-Transfer-Encoding: 7bit\r\nMIME-Version: "
                               "1.0\r\n\r\n" + std::string(998, 'b') + "\r\nline two\r\n");
}

// Unset, the setting means what the system's own narrow strings are in: UTF-8 on
// Linux, the ANSI code page on Windows, where a host's strings are in it.
TEST(InternationalText, UnsetTheTextCharsetIsTheSystems)
{
    const std::string greeting = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";
    // The greeting in the system's own narrow charset, or empty where that charset lacks one of
    // its letters. In that case there is nothing to test.
    const std::string hosts = HostText(greeting);
    if (hosts.empty())
        GTEST_SKIP() << "the ANSI code page cannot hold the greeting";
    ScopedTestEnv env;
    PSendMail mail;
    mail.SetTo(PMBString("a@x.test"));
    mail.SetFrom(PMBString("me@here.test"));
    // The charset is deliberately not set in this test: these bytes are read right only if the
    // build falls back on the system's charset.
    mail.SetSubject(PMBString(hosts));
    mail.SetBody(PMBString(hosts + "\r\n"));
    const ReadMail read = ReadWithMailReaders(Built(mail));
    EXPECT_EQ(read.defects, std::vector<std::string>());
    for (const ReaderView* view : {&read.python, &read.gmime}) {
        // Compared with the UTF-8 greeting and not with the host's bytes, which may differ from it
        // on Windows.
        EXPECT_EQ(view->subject, greeting);
        ASSERT_EQ(view->texts.size(), 1u);
        EXPECT_EQ(view->texts[0].second, greeting + "\n");
    }
}

// Text that is no UTF-8 where the setting says UTF-8 went out inside an encoded-word
// that no reader decodes: the subject and display names are refused with the
// reason, as addresses are; in a single-byte charset the same bytes are letters.
TEST(InternationalText, InvalidUtf8InTheSubjectOrADisplayNameIsRefused)
{
    ScopedTestEnv env;
    SetTextCharset("utf-8");
    // Octets are counted from 1: in the first row G and r are 1 and 2, so the bad one is octet 3.
    // The second row is a three-byte character cut after two bytes and is reported at its first
    // byte, octet 5. The Cc row has an overlong form and the Bcc row an encoded surrogate, both of
    // which UTF-8 forbids although they look like multi-byte sequences.
    const struct {
        const char* field;
        std::string text;
        std::string reason;
    } cases[] = {
        {"Subject", "Gr\xFC\xDF" "e", "the Subject text is not valid utf-8 text: the bytes from octet 3 (0xFC)"},
        {"Subject", "cut \xE6\x9D", "the bytes from octet 5 (0xE6) are no UTF-8 character"},
        {"To", "J\xF6rg <j@x.test>", "the To text is not valid utf-8 text: the bytes from octet 2 (0xF6)"},
        {"Cc", "\"Zo\xC0\xAF\" <z@x.test>", "the Cc text is not valid utf-8 text"},
        {"Bcc", "Ann \xED\xA0\x80 <a@x.test>", "the Bcc text is not valid utf-8 text"},
        {"From", "M\xE9 <me@here.test>", "the From text is not valid utf-8 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        PSendMail mail;
        const std::string field = c.field;
        // Only the field named by the case gets the bad text. The others hold plain ASCII, so the
        // reason can only be about that field.
        mail.SetTo(PMBString(field == "To" ? c.text : "a@x.test"));
        mail.SetFrom(PMBString(field == "From" ? c.text : "me@here.test"));
        mail.SetSubject(PMBString(field == "Subject" ? c.text : "hello"));
        if (field == "Cc")
            mail.SetCc(PMBString(c.text));
        if (field == "Bcc")
            mail.SetBcc(PMBString(c.text));
        mail.SetBody(PMBString("x\r\n"));
        PMBString text;
        EXPECT_FALSE(mail.BuildMessage(&text)) << text.Std();
        EXPECT_NE(mail.LastError().Std().find(c.reason), std::string::npos) << mail.LastError().Std();
        EXPECT_EQ(mail.LastErrorKind(), PFailureKind::kMessage);
        // The same object is built again with nothing but the setting changed. This shows that the
        // charset is read at each build and that a failed build does not spoil the message.
        SetTextCharset("windows-1252");
        EXPECT_TRUE(mail.BuildMessage(&text)) << mail.LastError().Std();
        // The setting outlives the message, so it has to be put back or the next case would start
        // in windows-1252.
        SetTextCharset("utf-8");
    }
}

TEST(InternationalText, TheTextCharsetSettingNamesTheHostsCodePage)
{
    ScopedTestEnv env;
    SetTextCharset("iso-8859-1");
    PSendMail mail;
    mail.SetTo(PMBString("J\xF6rg <j@x.test>"));
    mail.SetFrom(PMBString("me@here.test"));
    mail.SetSubject(PMBString("Gr\xFC\xDF" "e aus K\xF6ln"));
    mail.SetBody(PMBString("Sch\xF6ne Gr\xFC\xDF" "e\r\n"));
    const std::string message = Built(mail);
    // The body's charset label comes straight from the setting. A reader needs it to turn the
    // single octet 0xF6 into the right letter.
    EXPECT_NE(message.find("Content-Type: Text/Plain; charset=iso-8859-1\r\n"), std::string::npos) << message;
    const ReadMail read = ReadWithMailReaders(message);
    EXPECT_EQ(read.defects, std::vector<std::string>());
    for (const ReaderView* view : {&read.python, &read.gmime}) {
        EXPECT_EQ(view->subject, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
        EXPECT_EQ(view->to, (std::vector<NameAndAddress>{{"J\xC3\xB6rg", "j@x.test"}}));
        ASSERT_EQ(view->texts.size(), 1u);
        EXPECT_EQ(view->texts[0].second, "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e\n");
    }

    // A Japanese code page: two-byte characters, never split between encoded-words.
    SetTextCharset("shift_jis");
    // Five characters of two bytes each, twelve times over, make 120 bytes, too many for one
    // encoded-word of at most 75 characters. The last pair ends in 0x5E, which alone is an ASCII
    // character, so a split has to follow whole characters and not single bytes.
    const std::string photoOfTokyo = Repeat("\x93\x8C\x8B\x9E\x82\xCC\x8E\xCA\x90\x5E", 12);
    // The message from above is used again, so it keeps its sender; the recipient, subject and
    // body are replaced with Shift_JIS text.
    mail.SetTo(PMBString("\x8E\x52\x93\x63 <yamada@x.test>"));
    mail.SetSubject(PMBString(photoOfTokyo));
    mail.SetBody(PMBString(photoOfTokyo + "\r\n"));
    const ReadMail japanese = ReadWithMailReaders(Built(mail));
    EXPECT_EQ(japanese.defects, std::vector<std::string>());
    // The same sixty characters in UTF-8, three bytes each. A pair split between two encoded-words
    // would not decode to this.
    const std::string inUtf8 = Repeat("\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F", 12);
    for (const ReaderView* view : {&japanese.python, &japanese.gmime}) {
        EXPECT_EQ(view->subject, inUtf8);
        EXPECT_EQ(view->to, (std::vector<NameAndAddress>{{"\xE5\xB1\xB1\xE7\x94\xB0", "yamada@x.test"}}));
        ASSERT_EQ(view->texts.size(), 1u);
        EXPECT_EQ(view->texts[0].second, inUtf8 + "\n");
    }

    // A word that is no charset name would break every encoded-word it went into.
    SetTextCharset("utf 8?");
    PMBString text;
    // Question marks part the charset, encoding and text of an encoded-word, and a space ends it,
    // so this name can stand in none. The rest of the message was built without trouble just
    // before, which leaves the setting as the only cause.
    EXPECT_FALSE(mail.BuildMessage(&text));
    EXPECT_NE(mail.LastError().Std().find("Text charset"), std::string::npos) << mail.LastError().Std();
}
