// The preview of messages that others wrote: shapes that once hung or crashed it,
// pages that stay small, and what the page shows of what it does not load.
#include "Html.h"
#include "TestEnv.h"
#include "preview/MessageReader.h"
#include "preview/PreviewPage.h"

#include <Poco/Base64Encoder.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using tessaline::test::ReadFile;
using tessaline::test::ScopedTestEnv;
using tessaline::test::WriteFile;

struct Outcome {
    bool ended;
    int status;
    std::string err;
    std::string page;
};

// The program on one message, stopped if it has not ended within the limit: a
// preview that hangs fails here in seconds instead of holding the suite.
Outcome PreviewWithin(const std::string& eml, const std::string& page, int seconds = 20)
{
    Poco::Pipe out, err;
    Poco::ProcessHandle handle =
        Poco::Process::launch(TESSALINE_CLI, {"preview", eml, "-o", page}, nullptr, &out, &err);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Outcome r{true, -1, "", ""};
    while ((r.status = Poco::Process::tryWait(handle)) == -1 && Poco::Process::isRunning(handle)) {
        if (std::chrono::steady_clock::now() > deadline) {
            Poco::Process::kill(handle);
            Poco::Process::wait(handle);
            r.ended = false;
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (r.status == -1)
        r.status = Poco::Process::wait(handle);
    Poco::PipeInputStream errStream(err);
    Poco::StreamCopier::copyToString(errStream, r.err);
    if (r.status == 0)
        r.page = ReadFile(page);
    return r;
}

Outcome PreviewWithin(const ScopedTestEnv& env, const std::string& message, int seconds = 20)
{
    const std::string eml = env.Dir() + "/in.eml";
    const std::string page = env.Dir() + "/out.html";
    WriteFile(eml, message);
    std::remove(page.c_str());
    return PreviewWithin(eml, page, seconds);
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Shapes that once made the preview loop for ever or fail with a library's text.
TEST(Preview, EveryMalformedShapeEndsWithAPageThatSaysWhatIsWrong)
{
    struct Case {
        const char* name;
        std::string message;
        std::vector<std::string> shows;
    };
    std::string manyParts = "Content-Type: multipart/mixed; boundary=b\n\n";
    for (int i = 0; i < 150; ++i)
        manyParts += "--b\nContent-Type: application/x-thing\n\n" + std::to_string(i) + "\n";
    manyParts += "--b--\n";
    const Case cases[] = {
        {"an unclosed part whose last byte is 0xFF",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nab\xFF",
         {"is not closed: its last part runs to the end of the message", "ab\xFF"}},
        {"an inner multipart left open at its parent's end",
         "Content-Type: multipart/mixed; boundary=outer\n\n--outer\n"
         "Content-Type: multipart/alternative; boundary=inner\n\n--inner\nContent-Type: text/plain\n\ninner text\n"
         "--outer\nContent-Type: text/html\n\n<p>after</p>\n--outer--\n",
         {"multipart/alternative is not closed: its last part runs to the end of the part that contains it",
          "&lt;p&gt;after&lt;/p&gt;\"></iframe>"}},
        {"an inner part reusing its parent's boundary",
         "Content-Type: multipart/mixed; boundary=same\n\n--same\n"
         "Content-Type: multipart/alternative; boundary=same\n\n--same\nContent-Type: text/plain\n\nhello\n--same--\n",
         {"uses the boundary of a part that contains it", "<pre>hello</pre>"}},
        {"an empty boundary",
         "Content-Type: multipart/mixed; boundary=\"\"\n\n--\nContent-Type: text/plain\n\nbody\n----\n",
         {"names an empty boundary, so its parts cannot be told apart", "<pre>--\nContent-Type: text/plain"}},
        {"no boundary", "Content-Type: multipart/mixed\n\nwhatever\n", {"names no boundary", "whatever"}},
        {"a boundary that never occurs", "Content-Type: multipart/mixed; boundary=zz\n\n--z\nbody\n",
         {"The boundary of a part of type multipart/mixed never occurs in it", "--z\nbody"}},
        {"a picture that is not base64",
         "Content-Type: multipart/related; boundary=b\n\n--b\nContent-Type: image/gif\nContent-ID: <p>\n"
         "Content-Transfer-Encoding: base64\n\n%%%%\n--b--\n",
         {"A part of type image/gif is not valid base64; it is shown as it stands", "%%%%"}},
        {"no header at all", "just some words\nand more\n", {"<pre>just some words\nand more\n</pre>"}},
        {"nothing", "", {"<pre></pre>"}},
        // Each part is smaller than its note: the notes stop at a hundred.
        {"150 parts not shown", manyParts,
         {"A part not shown: application/x-thing, 2 bytes.", "50 more notes about this message are left out."}},
    };
    ScopedTestEnv env;
    for (const Case& c : cases) {
        const Outcome r = PreviewWithin(env, c.message);
        ASSERT_TRUE(r.ended) << c.name << ": still running after 20 s";
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        for (const std::string& text : c.shows)
            EXPECT_NE(r.page.find(text), std::string::npos) << c.name << ": no \"" << text << "\" in\n" << r.page;
        EXPECT_EQ(r.page.find("ssertion"), std::string::npos) << c.name;
    }
}

// 12,000 multiparts one inside the other (about 830 KB) once overflowed the stack.
TEST(Preview, DeeplyNestedMessageStopsAtTheNestingBound)
{
    std::string message;
    const int levels = 12000;
    for (int i = 0; i < levels; ++i)
        message += "Content-Type: multipart/mixed; boundary=\"level" + std::to_string(i) + "\"\r\n\r\n--level" +
                   std::to_string(i) + "\r\n";
    message += "Content-Type: text/plain\r\n\r\nat the bottom\r\n";
    ScopedTestEnv env;
    const Outcome r = PreviewWithin(env, message);
    ASSERT_TRUE(r.ended);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.page, "nests parts deeper than 50 levels"), 1u) << r.page.substr(0, 4000);
    EXPECT_EQ(r.page.find("at the bottom"), std::string::npos);
}

// One 300 KB picture referenced 2,000 times (443 KB of message) once made an 800 MB
// page that took 2.6 GB: now the picture is written once, whatever the references.
TEST(Preview, PictureReferencedManyTimesIsWrittenOnce)
{
    std::string picture(300 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : picture)
        c = static_cast<char>(random());
    std::string base64;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i + 3 <= picture.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(picture[i]) << 16) |
                           (static_cast<unsigned char>(picture[i + 1]) << 8) | static_cast<unsigned char>(picture[i + 2]);
        for (int shift : {18, 12, 6, 0})
            base64 += kAlphabet[(v >> shift) & 63];
        if (base64.size() % 78 == 76)
            base64 += "\r\n";
    }
    std::string html = "<html><body style=\"background:url(cid:pic@here)\">";
    for (int i = 0; i < 2000; ++i)
        html += "<img src=\"cid:pic@here\">";
    html += "</body></html>";
    const std::string message = "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n" +
                                html + "\r\n--b\r\nContent-Type: image/png\r\nContent-ID: <pic@here>\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n" + base64 + "\r\n--b--\r\n";

    ScopedTestEnv env;
    const Outcome r = PreviewWithin(env, message);
    ASSERT_TRUE(r.ended);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.page, "data:image/png;base64,"), 1u);
    EXPECT_EQ(Count(r.page, "var(--tl-cid-1)"), 3u);   // the url() and the two rules
    EXPECT_LT(r.page.size(), 2 * message.size());
#if !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
    // The program's whole peak, its own code and libraries included: a few times the
    // message above what a tiny message takes.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(static_cast<std::size_t>(usage.ru_maxrss) * 1024, 40u * 1024 * 1024 + 8 * message.size());
#endif
}

// The page and its frame are UTF-8 whatever the message's own charset.
TEST(PreviewReader, TextAndFieldsAreShownInUtf8)
{
    struct Case {
        std::string header;
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {"Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable",
         "Gr=FC=DFe aus K=F6ln", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"},
        {"Content-Type: text/plain; charset=\"Windows-1252\"", "5 \x80", "5 \xE2\x82\xAC"},
        {"Content-Type: text/plain; charset=utf-8", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"Content-Type: text/plain; charset=x-unheard-of", "\xE9t\xE9", "\xE9t\xE9"},   // left as it is
    };
    for (const Case& c : cases) {
        const tool::preview::ReadMessage m = tool::preview::Read(c.header + "\n\n" + c.body);
        ASSERT_EQ(m.blocks.size(), 1u) << c.header;
        EXPECT_EQ(m.blocks[0].text, c.text) << c.header;
    }
    const tool::preview::ReadMessage m =
        tool::preview::Read("Subject: =?iso-8859-1?q?Gr=FC=DFe?= und =?utf-8?b?R3LDvMOfZQ==?=\n\n");
    ASSERT_EQ(m.fields.size(), 1u);
    EXPECT_EQ(m.fields[0].value, "Gr\xC3\xBC\xC3\x9F" "e und Gr\xC3\xBC\xC3\x9F" "e");
}

// Each row as Python's email package (policy.default) and Thunderbird show it.
TEST(PreviewReader, HeaderTextIsDecodedAsMailProgramsShowIt)
{
    const std::pair<std::string, std::string> cases[] = {
        // White space between adjacent encoded words goes, however much; elsewhere it stays.
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
        {"=?utf-8?q?a?=  \t =?iso-8859-1?q?b?=", "ab"},
        {"x =?utf-8?q?a?= y", "x a y"},
        {"=?utf-8?q?a?==?utf-8?q?b?=", "ab"},
        {"Hello   world", "Hello   world"},
        // Words of different charsets, Q and B, a language after the charset.
        {"=?iso-8859-1?q?Gr=FC=DFe?= und =?utf-8?b?R3LDvMOfZQ==?=", "Gr\xC3\xBC\xC3\x9F" "e und Gr\xC3\xBC\xC3\x9F" "e"},
        {"=?utf-8*de?q?Gr=C3=BC=C3=9Fe?=", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"=?utf-8?q?a_b=5Fc?=", "a b_c"},
        // A character split between two words of one charset is put together.
        {"=?utf-8?q?caf=C3?= =?utf-8?q?=A9?=", "caf\xC3\xA9"},
        {"=?utf-8?b?4pyT?= =?UTF-8?B?4pyT?=", "\xE2\x9C\x93\xE2\x9C\x93"},
        // Malformed words stay as written.
        {"=?utf-8?x?bad?= ok", "=?utf-8?x?bad?= ok"},
        {"=?utf-8?q?never closed", "=?utf-8?q?never closed"},
        {"=??q?no charset?=", "=??q?no charset?="},
        {"Gr=?utf-8?q?=C3=BC?=", "Gr\xC3\xBC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool::preview::DecodeHeaderText(c.first), c.second) << c.first;

    // A folded Subject, as long non-ASCII subjects are sent: no blank that was not typed.
    const tool::preview::ReadMessage m = tool::preview::Read(
        "Subject: =?UTF-8?B?5p2x5Lqs44GL44KJ?=\r\n =?UTF-8?B?44GT44KT44Gr44Gh44Gv?=\r\n\r\n");
    ASSERT_EQ(m.fields.size(), 1u);
    EXPECT_EQ(m.fields[0].value, "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\x8B\xE3\x82\x89\xE3\x81\x93\xE3\x82\x93"
                                 "\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF");
}

// Domains travel in A-labels; the page shows them as the sender wrote them, in
// the address fields only.
TEST(PreviewReader, AddressesShowTheirDomainsAsWritten)
{
    const tool::preview::ReadMessage m = tool::preview::Read(
        "From: =?utf-8?q?J=C3=B6rg?= <jos\xC3\xA9@xn--exmple-cua.org>\r\n"
        "To: a@xn--strae-oqa.de, b@sub.xn--e1afmkfd.xn--p1ai, c@xn--zz.org, d@example.org\r\n"
        "Subject: xn--exmple-cua.org@xn--exmple-cua.org\r\n\r\n");
    ASSERT_EQ(m.fields.size(), 3u);
    EXPECT_EQ(m.fields[0].value, "J\xC3\xB6rg <jos\xC3\xA9@ex\xC3\xA4mple.org>");
    EXPECT_EQ(m.fields[1].value, "a@stra\xC3\x9F" "e.de, b@sub.\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80."
                                 "\xD1\x80\xD1\x84, c@xn--zz.org, d@example.org");
    EXPECT_EQ(m.fields[2].value, "xn--exmple-cua.org@xn--exmple-cua.org");
}

// Parts stand where they are in the message: texts, attachments with their decoded
// names, a forwarded message with its own fields, one alternative of several.
TEST(PreviewReader, PartsAreShownWhereTheyStand)
{
    using Kind = tool::preview::Block::Kind;
    const std::string message =
        "From: a@example.org\nSubject: outer\nContent-Type: multipart/mixed; boundary=m\n\n"
        "--m\nContent-Type: multipart/alternative; boundary=alt\n\n"
        "--alt\nContent-Type: text/plain\n\nplain version\n"
        "--alt\nContent-Type: text/html\n\n<p>rich version</p>\n--alt--\n"
        "--m\nContent-Type: application/pdf\nContent-Disposition: attachment;\n"
        " filename*0*=utf-8''Rechnung%20M%C3%A4rz;\n filename*1=\".pdf\"\n\n%PDF\n"
        "--m\nContent-Type: image/png; name=\"=?utf-8?q?Gr=C3=BC=C3=9Fe?= und mehr.png\"\n\nPNG\n"
        "--m\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"C:\\\\Users\\\\zoe\\\\notes.txt\"\n\nnotes\n"
        "--m\nContent-Type: message/rfc822\n\n"
        "From: =?utf-8?q?Bj=C3=B6rn?= <b@example.org>\nSubject: inner\n\nforwarded text\n"
        "--m\nContent-Type: text/plain\n\nafter all\n--m--\n";
    const tool::preview::ReadMessage m = tool::preview::Read(message);
    std::vector<Kind> kinds;
    for (const auto& b : m.blocks)
        kinds.push_back(b.kind);
    const std::vector<Kind> expected = {Kind::kAside, Kind::kHtml, Kind::kAttachment, Kind::kAttachment,
                                        Kind::kAttachment, Kind::kMessage, Kind::kText};
    ASSERT_EQ(kinds, expected);
    EXPECT_EQ(m.blocks[0].text, "The message has a plain text version too; the preview shows the formatted one.");
    EXPECT_EQ(m.blocks[1].text, "<p>rich version</p>");   // the line break before a delimiter is the delimiter's
    EXPECT_EQ(m.blocks[2].fileName, "Rechnung M\xC3\xA4rz.pdf");
    EXPECT_EQ(m.blocks[2].mediaType, "application/pdf");
    EXPECT_EQ(m.blocks[2].size, 4u);
    EXPECT_EQ(m.blocks[3].fileName, "Gr\xC3\xBC\xC3\x9F" "e und mehr.png");
    EXPECT_EQ(m.blocks[4].fileName, "notes.txt");
    const tool::preview::ReadMessage& inner = *m.blocks[5].message;
    ASSERT_EQ(inner.fields.size(), 2u);
    EXPECT_EQ(inner.fields[0].value, "Bj\xC3\xB6rn <b@example.org>");
    ASSERT_EQ(inner.blocks.size(), 1u);
    EXPECT_EQ(inner.blocks[0].text, "forwarded text");
    EXPECT_EQ(m.blocks[6].text, "after all");

    // The page lists each where it stands and writes no file: the attachment is named, not linked.
    const std::string page = tool::preview::Page(m);
    EXPECT_LT(page.find("rich version"), page.find("Rechnung M\xC3\xA4rz.pdf"));
    EXPECT_LT(page.find("Rechnung M\xC3\xA4rz.pdf"), page.find("<td><bdi>inner</bdi></td>"));
    EXPECT_LT(page.find("<td><bdi>inner</bdi></td>"), page.find("after all"));
    EXPECT_EQ(page.find("<a "), std::string::npos);
    // The text version is mentioned quietly, as no warning: mail readers do not mention it at all.
    EXPECT_NE(page.find("<p class=\"aside\">The message has a plain text version too"), std::string::npos);
    EXPECT_EQ(page.find("<div class=\"note\"><p>The message has a plain text version"), std::string::npos);
}

// What a reader cannot see is shown, where someone else's text is: control
// characters as their pictures, bidirectional controls named, in the title, the
// fields and the file names ("photo\u202Egpj.exe" read as "photoexe.jpg").
TEST(PreviewPage, ControlAndDirectionCharactersAreShownNotObeyed)
{
    const std::string rlo = "\xE2\x80\xAE";
    const std::string message = "From: a@example.org\nSubject: =?utf-8?q?Hi=07=1B[31m_there=E2=80=AE?=\n"
                                "Content-Type: multipart/mixed; boundary=m\n\n"
                                "--m\nContent-Type: text/plain\n\nhello\n"
                                "--m\nContent-Type: application/octet-stream\nContent-Disposition: attachment;"
                                " filename*=utf-8''photo%E2%80%AEgpj.exe\n\nMZ\n--m--\n";
    const std::string page = tool::preview::Page(tool::preview::Read(message));
    for (const std::string& hidden : {rlo, std::string("\x07"), std::string("\x1B")})
        EXPECT_EQ(page.find(hidden), std::string::npos) << page;
    // BEL and ESC as U+2407 and U+241B, in the title and in the field.
    const std::string subject = "Hi\xE2\x90\x87\xE2\x90\x9B[31m there[U+202E]";
    EXPECT_NE(page.find("<title>" + subject + "</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<td><bdi>" + subject + "</bdi></td>"), std::string::npos) << page;
    EXPECT_NE(page.find("<b><bdi>photo[U+202E]gpj.exe</bdi></b>"), std::string::npos) << page;
}

// A forwarded message that its sender encoded (which the standard does not allow) is
// read from one decoded copy; one encoded inside that is listed, not decoded again, so
// nesting cannot multiply the memory.
TEST(PreviewReader, ForwardedMessageInsideAnEncodedOneIsNotDecodedAgain)
{
    // "Subject: deepest\n\ndeep\n" and a message carrying it, each in base64.
    const std::string middle = "Subject: middle\nContent-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n"
                               "U3ViamVjdDogZGVlcGVzdAoKZGVlcAo=\n";
    std::string middleBase64;
    {
        std::ostringstream s;
        Poco::Base64Encoder encoder(s);
        encoder << middle;
        encoder.close();
        middleBase64 = s.str();
    }
    const tool::preview::ReadMessage m = tool::preview::Read(
        "Subject: outer\nContent-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n" + middleBase64 + "\n");
    ASSERT_EQ(m.blocks.size(), 1u);
    const tool::preview::ReadMessage& shown = *m.blocks[0].message;
    ASSERT_EQ(shown.fields.size(), 1u);
    EXPECT_EQ(shown.fields[0].value, "middle");
    ASSERT_EQ(shown.blocks.size(), 1u);
    EXPECT_EQ(shown.blocks[0].kind, tool::preview::Block::Kind::kNote);
    EXPECT_EQ(shown.blocks[0].raw, "U3ViamVjdDogZGVlcGVzdAoKZGVlcAo=\n");

    // Unencoded, the same nesting is read all the way down.
    const tool::preview::ReadMessage plain = tool::preview::Read(
        "Subject: outer\nContent-Type: message/rfc822\n\nSubject: middle\nContent-Type: message/rfc822\n\n"
        "Subject: deepest\n\ndeep\n");
    ASSERT_EQ(plain.blocks.size(), 1u);
    ASSERT_EQ(plain.blocks[0].message->blocks.size(), 1u);
    EXPECT_EQ(plain.blocks[0].message->blocks[0].message->fields[0].value, "deepest");
}

TEST(PreviewReader, FlowedTextIsReflowed)
{
    const struct {
        const char* params;
        std::string body;
        std::string shown;
    } cases[] = {
        {"; format=flowed", "A paragraph that \r\ngoes on \r\nhere.\r\nNext line.\r\n",
         "A paragraph that goes on here.\nNext line.\n"},
        {"; format=flowed; delsp=yes", "Zusammen\xC2\xAD \r\ngeschrieben.\r\n", "Zusammen\xC2\xAD" "geschrieben.\n"},
        {"; format=flowed", "> quoted and \r\n> more\r\n>> deeper\r\nown\r\n", "> quoted and more\n>> deeper\nown\n"},
        {"; format=flowed", " From here, stuffed.\r\n-- \r\nsignature\r\n", "From here, stuffed.\n-- \nsignature\n"},
        {"", "not flowed \r\nstays\r\n", "not flowed \r\nstays\r\n"},
    };
    for (const auto& c : cases) {
        const tool::preview::ReadMessage m =
            tool::preview::Read(std::string("Content-Type: text/plain; charset=utf-8") + c.params + "\r\n\r\n" + c.body);
        ASSERT_EQ(m.blocks.size(), 1u);
        EXPECT_EQ(m.blocks[0].text, c.shown) << c.body;
    }
}

tool::preview::ReadMessage HtmlMessage(std::string html)
{
    tool::preview::ReadMessage m;
    tool::preview::Block b;
    b.kind = tool::preview::Block::Kind::kHtml;
    b.text = std::move(html);
    m.blocks.push_back(std::move(b));
    return m;
}

TEST(PreviewPage, StyleReferencesToPicturesUseTheirProperty)
{
    struct Case {
        std::string style;
        std::string becomes;
    };
    const Case cases[] = {
        {"url(cid:a@b)", "var(--tl-cid-1)"},
        {"URL( 'cid:a@b' )", "var(--tl-cid-1)"},
        {"url(\"cid:a@b\")", "var(--tl-cid-1)"},
        {"url(&quot;cid:a@b&quot;)", "var(--tl-cid-1)"},
        {"url(cid:a@b.other)", "url(cid:a@b.other)"},   // no such picture
        {"url(\"cid:a@b')", "url(\"cid:a@b')"},         // quotes that do not pair
        {"cid:a@b", "cid:a@b"},                         // not in a url()
    };
    for (const Case& c : cases) {
        tool::preview::ReadMessage m = HtmlMessage("<p style=\"background:" + c.style + "\">x</p>");
        m.resources.push_back({"a@b", "image/gif", "GIF89a"});
        const std::string page = tool::preview::Page(m);
        EXPECT_NE(page.find(tool::EscapeHtml("background:" + c.becomes)), std::string::npos) << c.style << "\n" << page;
    }
}

TEST(PreviewPage, PolicyGuardsPageAndFrameAndRemoteAddressesAreListed)
{
    tool::preview::ReadMessage m = HtmlMessage("<!doctype html><img src=\"http://track.example/p.gif?u=1\"><a href=\"https://site.example/\">x</a>"
             "<img src=\"http://track.example/p.gif?u=1\"><img src=\"cid:" "\"></style><script>\">");
    m.fields.push_back({"Subject", "<b>hi</b>"});
    const std::string page = tool::preview::Page(m);
    // Once for the page, once inside the frame, before the message's own HTML.
    EXPECT_EQ(Count(page, "default-src 'none'; style-src 'unsafe-inline'; img-src data:;"), 2u);
    EXPECT_LT(page.find("Content-Security-Policy&quot;"), page.find("track.example/p.gif?u=1&quot;"));
    // The message's document type stays first in the frame, so it renders as written.
    EXPECT_NE(page.find("srcdoc=\"&lt;!doctype html&gt;&lt;meta http-equiv=&quot;Content-Security-Policy"),
              std::string::npos);
    EXPECT_NE(page.find("<li>http://track.example/p.gif?u=1</li>\n<li>https://site.example/</li>\n</ul>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<title>&lt;b&gt;hi&lt;/b&gt;</title>"), std::string::npos);
}

// What the preview must not read or write: an output that is the message itself,
// however it is named (the page would replace the mail), and an input that never
// ends (it once took 10.8 GB of /dev/zero in 20 s). The message stays as it was.
// Last in the file: the bounded read of /dev/zero still takes 128 MB, which the
// peak of the children measured above would otherwise count.
TEST(Preview, AnOutputThatIsTheInputAndAnEndlessInputAreRefused)
{
    ScopedTestEnv env;
    const std::string eml = env.Dir() + "/same.eml";
    const std::string message = "Subject: kept\r\n\r\nthe mail itself\r\n";
    WriteFile(eml, message);
    std::filesystem::create_directory(env.Dir() + "/sub");
    struct Case { const char* what; std::string input, output; int status; const char* says; };
    std::vector<Case> cases = {
        {"the same path", eml, eml, 64, "is the message"},
        {"another spelling", eml, env.Dir() + "/sub/../same.eml", 64, "is the message"},
#ifndef _WIN32
        {"/dev/zero", "/dev/zero", env.Dir() + "/zero.html", 65, "larger than 128 MB"},
        {"/dev/urandom", "/dev/urandom", env.Dir() + "/random.html", 65, "larger than 128 MB"},
#endif
    };
    // Links only where the system makes them (wine says yes to a symbolic link and
    // makes nothing).
    std::error_code ec;
    std::filesystem::create_symlink(eml, env.Dir() + "/link.html", ec);
    if (std::filesystem::exists(env.Dir() + "/link.html"))
        cases.push_back({"a symbolic link to it", eml, env.Dir() + "/link.html", 64, "is the message"});
    std::filesystem::create_hard_link(eml, env.Dir() + "/hard.html", ec);
    if (std::filesystem::exists(env.Dir() + "/hard.html"))
        cases.push_back({"a hard link to it", eml, env.Dir() + "/hard.html", 64, "is the message"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = PreviewWithin(c.input, c.output);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(eml), message);
    }
}

}  // namespace
