#include "HtmlTestSupport.h"

#include "PlatformFiles.h"

#include "NPrefSection.h"
#include "TextCharset.h"
#include "config/Sections.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace tessaline {
namespace test {
namespace {

using namespace std::string_literals;

// The template of the worked examples: the User-text marker M, then X and Y.
const std::string kMXY = kTextMarker + "\r\nX\r\nY\r\n";
// Where the user's text goes in it: right behind X's line end.
const long kTextPositionMXY = static_cast<long>(kTextMarker.size() + 5);

class BodyEditingTest : public HtmlTest {
protected:
    // A fresh copy of `bytes` as the working file of `mail`.
    void Copy(HtmlProbe& mail, const std::string& bytes)
    {
        WriteTemplate(bytes);
        ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
        ASSERT_EQ(bytes, Working(mail));
    }
};

TEST_F(BodyEditingTest, TypingEditsTheFileInPlaceByteForByte)
{
    HtmlProbe mail;
    Copy(mail, kMXY);

    ASSERT_TRUE(mail.StartBody());
    EXPECT_EQ(kTextPositionMXY, mail.itsBodyEnd);
    EXPECT_EQ(kTextPositionMXY, mail.itsBodyStart);
    EXPECT_EQ("\r\nX\nY\n\n", *mail.itsBodyTail);
    EXPECT_EQ("", *mail.itsBodyText);
    EXPECT_EQ(kMXY, Working(mail));

    EXPECT_EQ("H", mail.AddBody('H').Std());
    EXPECT_EQ(kTextMarker + "\r\nX\r\nH\r\r\nX\r\nY\r\n\r\n", Working(mail));
    EXPECT_EQ("Hi", mail.AddBody('i').Std());
    EXPECT_EQ(kTextMarker + "\r\nX\r\nHi\r\r\nX\r\nY\r\n\r\n", Working(mail));

    // Shorter text: the byte left over from the longer content becomes a space.
    mail.UpdateBody("A");
    EXPECT_EQ(kTextMarker + "\r\nX\r\nA\r\r\nX\r\nY\r\n\r\n ", Working(mail));
    EXPECT_EQ("A", *mail.itsBodyText);
    EXPECT_EQ(kTextPositionMXY + 1, mail.itsBodyEnd);
    EXPECT_EQ(kTextPositionMXY, mail.itsBodyStart);

    mail.StopBody();
    EXPECT_EQ(kTextMarker + "\r\nX\r\nA\r\r\nX\r\nY\r\n\r\n\r\r\n", Working(mail));
    EXPECT_EQ("", *mail.itsBodyTail);
}

TEST_F(BodyEditingTest, UpdateBodyBlanksLineEndsUpToAZeroByte)
{
    HtmlProbe mail;
    Copy(mail, kMXY);
    ASSERT_TRUE(mail.StartBody());
    for (char c : "Hello"s)
        mail.AddBody(c);
    // Something behind the edited text that the blanking must not pass.
    WriteFile(WorkingFile(mail), Working(mail) + "\0Z"s);

    mail.UpdateBody("A");
    EXPECT_EQ(kTextMarker + "\r\nX\r\nA\r\r\nX\r\nY\r\n\r\n" + "    " + "\0Z"s, Working(mail));
    EXPECT_EQ("A", *mail.itsBodyText);
    // Typing goes on behind the replaced text.
    EXPECT_EQ("AB", mail.AddBody('B').Std());
    EXPECT_EQ(kTextMarker + "\r\nX\r\nAB\r\r\nX\r\nY\r\n\r\n" + "   " + "\0Z"s, Working(mail));
}

TEST_F(BodyEditingTest, SetBodyWritesTheTextInOneStepAndFormatMessageSendsIt)
{
    HtmlProbe mail;
    Copy(mail, kMXY);
    mail.SetBody("Hi");
    EXPECT_EQ(kTextMarker + "\r\nX\r\nHi\r\r\nX\r\nY\r\n\r\n\r\r\n", Working(mail));
    EXPECT_EQ("", *mail.itsBodyText);
    EXPECT_EQ("", *mail.itsBodyTail);
    EXPECT_EQ("", mail.Body().Std());   // the message itself is made only when sending

    ASSERT_TRUE(mail.FormatMessage());
    EXPECT_EQ(kTextMarker + "\r\nX\r\nHi\r\r\nX\r\nY\r\n\r\n\r\r\n", mail.Body().Std());
}

// The host's text in a page of another charset (a UTF-8 template on a host whose
// texts are in its code page): every character outside ASCII goes in as a numeric
// character reference, which names it in a page of any charset. Text in the
// page's own charset, and text for a page that names none, go in as they are.
TEST_F(BodyEditingTest, TextInAnotherCharsetThanThePageGoesInAsCharacterReferences)
{
    const std::string utf8Page = "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>\r\n";
    struct Case {
        const char* textCharset;
        std::string head;
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"iso-8859-1", utf8Page, "Gr\xFC\xDF" "e <b>&amp;</b>", "Gr&#252;&#223;e <b>&amp;</b>"},
        {"windows-1252", utf8Page, "\x80 5", "&#8364; 5"},
        {"shift_jis", utf8Page, "\x93\x8C\x8B\x9E", "&#26481;&#20140;"},
        {"UTF8", utf8Page, "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"iso-8859-1", "<head></head>\r\n", "Gr\xFC\xDF" "e", "Gr\xFC\xDF" "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textCharset + (" " + c.written));
        SetTextCharset(c.textCharset);
        HtmlProbe mail;
        Copy(mail, c.head + kMXY);
        mail.SetBody(PMBString(c.text));
        EXPECT_EQ(c.head + kTextMarker + "\r\nX\r\n" + c.written + "\r\r\nX\r\nY\r\n\r\n\r\r\n", Working(mail));
    }

    // Typed a byte at a time, a character stands whole once its last byte is in.
    SetTextCharset("utf-8");
    HtmlProbe mail;
    Copy(mail, "<head><meta charset=\"windows-1252\"></head>\r\n" + kMXY);
    ASSERT_TRUE(mail.StartBody());
    for (char c : std::string("K\xC3\xB6ln"))
        mail.AddBody(c);
    mail.StopBody();
    EXPECT_THAT(Working(mail), ::testing::HasSubstr("\r\nX\r\nK&#246;ln\r\r\nX\r\n"));
}

TEST_F(BodyEditingTest, SecondSetBodyReplacesTheFirst)
{
    HtmlProbe mail;
    Copy(mail, kMXY);
    mail.SetBody("Hi");
    mail.SetBody("B");
    // The one byte by which the text got shorter is left as a space.
    EXPECT_EQ(kTextMarker + "\r\nX\r\nB\r\r\nX\r\nY\r\n\r\n\r\r\n ", Working(mail));

    ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
    mail.SetBody("B");
    EXPECT_EQ(kTextMarker + "\r\nX\r\nB\r\r\nX\r\nY\r\n\r\n\r\r\n", Working(mail));
}

// What the working file of kMXY holds with `text` in the text's place, the editing
// ended or not, the spaces that shorter text leaves behind taken off.
std::string HoldingMXY(const std::string& text, bool ended)
{
    return kTextMarker + "\r\nX\r\n" + platform::StoredText(text) + "\r\r\nX\r\nY\r\n\r\n" + (ended ? "\r\r\n" : "");
}

std::string WithoutTrailingSpaces(std::string bytes)
{
    bytes.erase(bytes.find_last_not_of(' ') + 1);
    return bytes;
}

TEST_F(BodyEditingTest, AnyOrderOfCallsKeepsTheTemplateAndTheTextGivenLast)
{
    using Steps = void (*)(HtmlProbe&);
    struct Case {
        const char* name;
        Steps steps;
        std::string text;   // what the file must hold in the text's place
        bool ended;
    };
    const Case cases[] = {
        {"set, then update", [](HtmlProbe& m) { m.SetBody("first"); m.UpdateBody("second"); }, "second", true},
        {"update after the placeholder scan only", [](HtmlProbe& m) {
             m.UpdatePlaceHolder(1024, 768);
             m.UpdateBody("second");
         }, "second", false},
        {"set, placeholder, type", [](HtmlProbe& m) {
             m.SetBody("Hi");
             m.UpdatePlaceHolder(1024, 768);
             m.AddBody('x');
         }, "x", true},
        {"typing in the middle of a session after the placeholder scan", [](HtmlProbe& m) {
             m.StartBody();
             m.AddBody('H');
             m.AddBody('i');
             m.UpdatePlaceHolder(1024, 768);
             m.AddBody('!');
         }, "Hi!", false},
        {"a second session types anew", [](HtmlProbe& m) {
             m.StartBody();
             for (char c : "Hello"s)
                 m.AddBody(c);
             m.StopBody();
             m.StartBody();
             m.AddBody('y');
             m.StopBody();
         }, "y", true},
        {"a second session without text keeps the first text", [](HtmlProbe& m) {
             m.SetBody("Hello");
             m.StartBody();
             m.StopBody();
         }, "Hello", true},
        {"stop twice", [](HtmlProbe& m) { m.SetBody("first"); m.StopBody(); m.StopBody(); }, "first", true},
        {"set after a long update", [](HtmlProbe& m) {
             m.StartBody();
             m.UpdateBody("a much longer text than the next one");
             m.SetBody("x");
         }, "x", true},
        {"lines after a set", [](HtmlProbe& m) {
             m.SetBody("x");
             m.StartBody();
             m.UpdateBody("a\nb\r\nc");
         }, "a\nb\r\nc", false},
        {"the text itself looks like the template", [](HtmlProbe& m) {
             m.SetBody(kTextMarker + "\nX\nY\n");
             m.SetBody("z");
         }, "z", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HtmlProbe mail;
        Copy(mail, kMXY);
        c.steps(mail);
        const std::string working = Working(mail);
        EXPECT_EQ(HoldingMXY(c.text, c.ended), WithoutTrailingSpaces(working));
        // Only spaces behind the content, on a last line without line end: not sent.
        ASSERT_TRUE(mail.FormatMessage());
        EXPECT_EQ(HoldingMXY(c.text, c.ended), mail.Body().Std());
    }
}

TEST_F(BodyEditingTest, ACopyOfTheObjectGoesOnEditingTheSameFile)
{
    HtmlProbe mail;
    Copy(mail, kMXY);
    ASSERT_TRUE(mail.StartBody());
    mail.AddBody('H');
    HtmlProbe copy(mail);
    EXPECT_EQ("Hi", copy.AddBody('i').Std());
    EXPECT_EQ(HoldingMXY("Hi", false), Working(copy));
    HtmlProbe assigned;
    assigned = copy;
    assigned.UpdateBody("A");
    assigned.StopBody();
    EXPECT_EQ(HoldingMXY("A", true), WithoutTrailingSpaces(Working(assigned)));
}

TEST_F(BodyEditingTest, ANewCopyStartsFromTheTemplateAgain)
{
    HtmlProbe mail;
    Copy(mail, kMXY);
    mail.SetBody("Hello");
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
    // Typing without a new StartBody carries on from the text entered so far, which
    // SetBody's text is not part of; stopping without any text leaves none.
    mail.StopBody();
    EXPECT_EQ(HoldingMXY("", true), Working(mail));
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
    mail.StartBody();
    mail.AddBody('a');
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
    mail.AddBody('b');
    EXPECT_EQ(HoldingMXY("ab", false), Working(mail));
}

TEST_F(BodyEditingTest, TemplatesWithoutARecognisedTextMarkerAreLeftAlone)
{
    const std::string templates[] = {
        "X\r\nY\r\n",
        " " + kMXY,
        "<!-- TESSALINE TAG ! user text starts the next line -->\r\nX\r\nY\r\n",
        kTextMarker.substr(0, kTextMarker.size() - 1) + "\r\nX\r\n",
        "",
    };
    for (const std::string& bytes : templates) {
        SCOPED_TRACE(bytes);
        HtmlProbe mail;
        mail.SetTo("a@x.test");
        mail.SetFrom("me@x.test");
        Copy(mail, bytes);
        PMBString message;
        if (!bytes.empty()) {   // no text given: the template goes as it is
            ASSERT_TRUE(mail.BuildMessage(&message)) << mail.LastError().Std();
        }
        EXPECT_FALSE(mail.StartBody());
        EXPECT_EQ(static_cast<long>(bytes.size()), mail.itsBodyEnd);   // the end of the file
        EXPECT_THAT(mail.LastError().Std(), ::testing::HasSubstr("the template has no User text marker"));
        mail.SetBody("Hi");
        EXPECT_EQ(bytes, Working(mail));
        // The text would be lost: the message is not built, and says why; the
        // template is at fault, not the disk.
        EXPECT_FALSE(mail.BuildMessage(&message));
        EXPECT_THAT(mail.LastError().Std(), ::testing::HasSubstr("the user's text has nowhere to go"));
        EXPECT_EQ(mail.LastErrorKind(), PFailureKind::kMessage);
        EXPECT_FALSE(mail.SendMail(nullptr));
        EXPECT_THAT(mail.LastError().Std(), ::testing::HasSubstr("the user's text has nowhere to go"));
        // A template with the marker starts over.
        Copy(mail, kMXY);
        mail.SetBody("Hi");
        EXPECT_TRUE(mail.BuildMessage(&message)) << mail.LastError().Std();
    }

    // Text behind the marker on its line does not hide it.
    HtmlProbe mail;
    Copy(mail, kTextMarker + " -- keep -->\r\nX\r\nY\r\n");
    mail.SetBody("Hi");
    EXPECT_EQ(kTextMarker + " -- keep -->\r\nX\r\nHi\r\r\nX\r\nY\r\n\r\n\r\r\n", Working(mail));
}

TEST_F(BodyEditingTest, EditingBeforeAnyScanChangesNoFile)
{
    HtmlProbe mail;
    Copy(mail, kMXY);
    EXPECT_EQ("x", mail.AddBody('x').Std());
    EXPECT_EQ("xy", mail.AddBody('y').Std());
    mail.UpdateBody("abc");
    EXPECT_EQ("abc", *mail.itsBodyText);
    mail.StopBody();
    EXPECT_EQ(kMXY, Working(mail));
}

TEST_F(BodyEditingTest, UnreachableWorkingFileEndsEveryScanAsWithoutMarkers)
{
    HtmlProbe mail;
    Copy(mail, kPhotoMarker + "\r\n<img src=\"p.jpg\"\r\nwidth=\"406\" height=\"350\"                 >\r\n" + kMXY);
    ASSERT_TRUE(mail.StartBody());
    fs::remove_all(env.AppDir() + "/outbox");

    EXPECT_FALSE(mail.StartBody());
    EXPECT_FALSE(mail.UpdatePlaceHolder(1024, 768));
    EXPECT_EQ("z", mail.AddBody('z').Std());
    mail.UpdateBody("text");
    mail.StopBody();
    mail.SetBody("Hi");
    EXPECT_FALSE(fs::exists(env.AppDir() + "/outbox"));
    EXPECT_FALSE(mail.FormatMessage());
    EXPECT_EQ("", mail.Body().Std());

    // A missing working file in an existing outbox is created empty.
    fs::create_directories(env.AppDir() + "/outbox");
    EXPECT_FALSE(mail.StartBody());
    EXPECT_EQ("", Working(mail));
}

// The photo template: User-photo marker, photo line, placeholder attribute line
// padded so that every write stays on it, then the M, X, Y of the text.
const std::string kAttributeLine = "width=\"406\" height=\"350\"" + std::string(30, ' ') + "alt=\"\">";
const std::string kPhotoHead = kPhotoMarker + "\r\n<img src=\"image.jpg\"\r\n";
const std::string kPhotoTemplate = kPhotoHead + kAttributeLine + "\r\n" + kMXY;

std::string WithAttributes(const std::string& written)
{
    return kPhotoHead + written + kAttributeLine.substr(written.size()) + "\r\n" + kMXY;
}

TEST_F(BodyEditingTest, UpdatePlaceHolderScalesTheHeightToAWidthOf350)
{
    struct Case {
        unsigned long width, height;
        const char* written;
    };
    const Case cases[] = {
        {1024, 768, "263"},                // 263.5 truncated
        {700, 500, "251"},                 // one more than the exact 250
        {768, 1024, "467"},
        {350, 0, "1"},
        {0, 768, "350"},                   // no proportion: the configured height
        {0, 0, "350"},
        {1, 0xFFFFFFFFul, "350"},          // would not fit in 32 bits
        {0xFFFFFFFFul, 2, "-699"},         // the width counts as signed: -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        HtmlProbe mail;
        Copy(mail, kPhotoTemplate);
        EXPECT_TRUE(mail.UpdatePlaceHolder(c.width, c.height));
        EXPECT_EQ(WithAttributes("width=\"350\" height=\""s + c.written + "\"          "), Working(mail));
        const long textPosition = static_cast<long>(kPhotoTemplate.size() - 3);   // behind X
        EXPECT_EQ(textPosition, mail.itsBodyEnd);
        EXPECT_EQ(textPosition, mail.itsBodyStart);
        EXPECT_EQ(406ul, mail.GetImageWidth());
        EXPECT_EQ(350ul, mail.GetImageHeight());
    }
}

TEST_F(BodyEditingTest, StartBodyWritesTheConfiguredSizeWithoutPadding)
{
    HtmlProbe mail;
    Copy(mail, kPhotoTemplate);
    ASSERT_TRUE(mail.UpdatePlaceHolder(1024, 768));
    ASSERT_TRUE(mail.StartBody());
    EXPECT_EQ(WithAttributes("width=\"406\" height=\"350\"          "), Working(mail));
    // The photo line and the attribute text are not part of the rewritten tail.
    EXPECT_EQ("\r\nX\nY\n\n", *mail.itsBodyTail);

    mail.SetBody("Hi");
    EXPECT_EQ(kPhotoHead + "width=\"406\" height=\"350\"          " + kAttributeLine.substr(34) + "\r\n" + kTextMarker
                  + "\r\nX\r\nHi\r\r\nX\r\nY\r\n\r\n\r\r\n",
              Working(mail));
}

TEST_F(BodyEditingTest, ConfiguredPlaceholderHeightServesStartBodyAndTheUnscalableCase)
{
    const unsigned long height = 480;
    tessaline::config::FilesSection()
        .SetIntegerEntry("Height of the image placeholder", &height);
    NTessalineConfig::ForceUpdate();
    HtmlProbe mail;
    EXPECT_EQ(480ul, mail.GetImageHeight());
    Copy(mail, kPhotoTemplate);
    ASSERT_TRUE(mail.StartBody());
    EXPECT_EQ(WithAttributes("width=\"406\" height=\"480\""), Working(mail));
    ASSERT_TRUE(mail.UpdatePlaceHolder(0, 768));
    EXPECT_EQ(WithAttributes("width=\"350\" height=\"480\"          "), Working(mail));
}

TEST_F(BodyEditingTest, LaterScansWriteTheAttributesInTheTemplateOnly)
{
    HtmlProbe mail;
    Copy(mail, kPhotoTemplate);
    mail.SetBody("Hi");
    ASSERT_TRUE(mail.UpdatePlaceHolder(1024, 768));
    mail.UpdateBody("Hey");
    const std::string attributes = "width=\"350\" height=\"263\"          ";
    const std::string head = kPhotoHead + attributes + kAttributeLine.substr(attributes.size()) + "\r\n" + kTextMarker + "\r\nX\r\n";
    EXPECT_EQ(head + "Hey\r\r\nX\r\nY\r\n\r\n\r\r\n", WithoutTrailingSpaces(Working(mail)));

    // Text that holds the photo marker, in a template whose head has none: a later
    // scan must not take the user's text for the template's.
    HtmlProbe plain;
    Copy(plain, kMXY);
    const std::string text = kPhotoMarker + "\n<img>\nwidth=\"1\" height=\"1\"" + std::string(40, '.');
    plain.SetBody(PMBString(text));
    EXPECT_FALSE(plain.UpdatePlaceHolder(1024, 768));
    EXPECT_TRUE(plain.StartBody());
    EXPECT_EQ(HoldingMXY(text, true), WithoutTrailingSpaces(Working(plain)));
    EXPECT_EQ("\r\nX\nY\n\n", *plain.itsBodyTail);
}

TEST_F(BodyEditingTest, WithoutPhotoMarkerNoPlaceholderIsWritten)
{
    HtmlProbe mail;
    Copy(mail, kMXY);
    EXPECT_FALSE(mail.UpdatePlaceHolder(1024, 768));
    EXPECT_EQ(kMXY, Working(mail));
    EXPECT_EQ(kTextPositionMXY, mail.itsBodyEnd);
}

}  // namespace
}  // namespace test
}  // namespace tessaline
