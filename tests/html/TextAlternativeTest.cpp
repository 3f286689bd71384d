// The plain text alternative of an HTML mail: what text the user's HTML becomes,
// and the message as two real readers see it, with the choice made by the object,
// by the setting, or by neither.
#include "HtmlTestSupport.h"
#include "MailReaders.h"
#include "NPrefSection.h"
#include "TextCharset.h"
#include "config/Sections.h"
#include "html/TextAlternative.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline {
namespace test {
namespace {

TEST(TextOfFragment, GivesTheTextAReaderWithoutHtmlShows)
{
    // A block's end gives one line end, and the start of the next adds no second: </p> followed by
    // <div> yields a single CR LF between "link" and "Two". The <br> inside the comment yields
    // none. A no-break space comes out as a plain space, and "UTF8" without the hyphen counts as
    // UTF-8.
    struct Case {
        const char* label;
        std::string html;
        std::string charset;
        std::string text;
    } cases[] = {
        {"as the program escapes it", "Ann &amp; Bob,<br>\nthe &lt;light&gt; &quot;here&quot;<br>\n<br>\nbye",
         "utf-8", "Ann & Bob,\r\nthe <light> \"here\"\r\n\r\nbye"},
        {"plain text comes back as given", "Hi!\nA < B, R&D; 3 > 2 &c", "utf-8", "Hi!\nA < B, R&D; 3 > 2 &c"},
        {"CR LF behind <br> is one line end", "a<BR/>\r\nb<br />c", "utf-8", "a\r\nb\r\nc"},
        {"tags and comments left out", "<p>One <b>bold</b> <a href=\"x\">link</a></p><!-- a <br> note --><div>Two</div>",
         "utf-8", "One bold link\r\nTwo\r\n"},
        {"numeric references in UTF-8", "caf&#233; &#x1F600; &apos;&nbsp;&#39;", "UTF8",
         "caf\xC3\xA9 \xF0\x9F\x98\x80 ' '"},
        {"outside ASCII they stay where the charset is not UTF-8", "caf&#233; &#65;", "windows-1252",
         "caf&#233; A"},
        {"what names no character stays", "&bogus; &#0; &#xD800; &#99999999; &", "utf-8",
         "&bogus; &#0; &#xD800; &#99999999; &"},
        {"an unclosed tag stays", "a <b never closed", "utf-8", "a <b never closed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(html::TextOfFragment(c.html, c.charset), c.text) << c.label;
}

// Each test fills a mail through Build, which sends the built message through the external
// readers, and compares the part types that Kinds lists.
class TextAlternativeTest : public HtmlTest {
protected:
    // Runs before each test, since the sample texts below are UTF-8 bytes and must be declared as
    // such.
    TextAlternativeTest() { SetTextCharset("utf-8"); }

    // The message built from the HTML mail template with the user's text given.
    static ReadMail Build(PSendMailHTML& mail, std::string* text = nullptr)
    {
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(mail.SetHTMLTemplateFile(NTessalineConfig::GetHTMLMailTemplate()));
        mail.SetBody(PMBString(kGiven));
        mail.SetTo(PMBString("Ann <ann@example.test>"));
        mail.SetFrom(PMBString("ben@example.test"));
        PMBString built;
        EXPECT_TRUE(mail.BuildMessage(&built)) << mail.LastError().Std();
        if (text)
            *text = built.Std();
        return ReadWithMailReaders(built.Std());
    }

    // The content types in the order the reader found them, so comparing the list also checks
    // which part comes first.
    static std::vector<std::string> Kinds(const ReaderView& view)
    {
        std::vector<std::string> kinds;
        for (const auto& text : view.texts)
            kinds.push_back(text.first);
        return kinds;
    }

    static void SetSetting(unsigned long on)
    {
        config::LibrarySection().SetIntegerEntry(PMBString("Plain text alternative"), &on);
    }

    // The literal is split after \x9F because the "e" that follows is a hex digit and would be
    // taken into the escape.
    static inline const std::string kGiven = "Gr\xC3\xBC\xC3\x9F" "e &amp; Dank,<br>\nJ\xC3\xB6rg";
    // What kGiven reads as: the entity resolved, <br> and its newline as one line end. The last
    // newline is not in kGiven; the part has it when read back.
    static inline const std::string kTyped = "Gr\xC3\xBC\xC3\x9F" "e & Dank,\nJ\xC3\xB6rg\n";
};

TEST_F(TextAlternativeTest, BothReadersReadTheTextFirstAndTheHtmlLast)
{
    PSendMailHTML mail;
    mail.SetPlainTextAlternative(true);
    std::string text;
    const ReadMail read = Build(mail, &text);
    EXPECT_EQ(read.defects, std::vector<std::string>());
    for (const ReaderView* view : {&read.python, &read.gmime}) {
        // Fatal, because the lines below index both parts and would run past the end of a shorter
        // list.
        ASSERT_EQ(Kinds(*view), (std::vector<std::string>{"text/plain", "text/html"}));
        EXPECT_EQ(WithLfLineEnds(view->texts[0].second), kTyped);
        // Searched for rather than compared whole, as the template's own HTML surrounds the user's
        // text.
        EXPECT_NE(view->texts[1].second.find(kGiven), std::string::npos);
    }
    EXPECT_NE(text.find("Content-Type: Multipart/Alternative; boundary="), std::string::npos) << text;

    // A second build is the same message, not the parts wrapped twice.
    PMBString again;
    ASSERT_TRUE(mail.BuildMessage(&again));
    const ReadMail reread = ReadWithMailReaders(again.Std());
    EXPECT_EQ(Kinds(reread.python), (std::vector<std::string>{"text/plain", "text/html"}));
    // Contents as well as types must match, so a text part converted a second time would show
    // here.
    EXPECT_EQ(reread.python.texts, read.python.texts);
}

TEST_F(TextAlternativeTest, TheObjectsChoiceBeatsTheSettingWhichIsOffByDefault)
{
    const std::vector<std::string> htmlOnly = {"text/html"};
    const std::vector<std::string> both = {"text/plain", "text/html"};
    {
        // Neither the object nor the setting has chosen yet, so this block must come before the
        // first SetSetting.
        PSendMailHTML mail;
        EXPECT_FALSE(mail.PlainTextAlternative());
        EXPECT_EQ(Kinds(Build(mail).python), htmlOnly);
    }
    SetSetting(1);
    {
        PSendMailHTML mail;
        EXPECT_TRUE(mail.PlainTextAlternative());
        EXPECT_EQ(Kinds(Build(mail).gmime), both);
        mail.SetPlainTextAlternative(false);
        // The setting is still 1 here, so the copy can only give HTML alone if it took over the
        // object's own choice.
        PSendMailHTML copy(mail);
        EXPECT_EQ(Kinds(Build(copy).gmime), htmlOnly);
    }
    // The opposite conflict: the setting says no, the object says yes, and the object wins again.
    SetSetting(0);
    {
        PSendMailHTML mail;
        mail.SetPlainTextAlternative(true);
        EXPECT_EQ(Kinds(Build(mail).python), both);
    }
}

}  // namespace
}  // namespace test
}  // namespace tessaline
