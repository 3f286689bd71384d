/*
 * Checks how FormatHTMLPart turns a mail's working HTML file into a body part, replacing the line
 * after a marker with a reference to an embedded image. Each table row is written to a new mail's
 * working file and formatted; then the part's text, the four flags and the unchanged file are
 * compared. Expected texts hold placeholders that are filled in from that same mail. Two further
 * tests cover repeated calls and an absent working file.
 */
#include "PhotoTestSupport.h"

#include <gtest/gtest.h>

using namespace phototest;
using Flags = PhotoProbe::Flags;

namespace {

struct RewriteCase {
    const char* name;
    std::string file;       // the working file; TEX, BKG, PHOTO, TEXT, ICON stand for markers
    std::string expected;   // the part's body; {T}, {B}, {P}, {I} stand for references
    // In order: texture, background, photo, icon. A flag is expected only where its marker was
    // acted on, so TEXT sets none.
    Flags wanted;
};

// A rewritten line is cut at the last match of the searched text, then gets a space and the
// reference; whatever followed is lost. So "<body background=..." yields two spaces after "<body".
// What follows the last line feed counts as a line even when empty, and CR LF closes the body: an
// empty file gives "\n\r\n".
const RewriteCase kCases[] = {
    {"worked example",
     "TEX\n<body background=\"pattern.gif\">\nPHOTO\n<img src=\"photo.jpg\"\nwidth=\"406\" height=\"350\">\n</html>\n",
     "<body  background=\"cid:{T}\">\n <img src=\"cid:{P}\"\nwidth=\"406\" height=\"350\">\n</html>\n\n\r\n",
     {true, false, true, false}},
    {"marker preceded by a space is text",
     " PHOTO\n<img src=\"a.jpg\"\n",
     " PHOTO\n<img src=\"a.jpg\"\n\n\r\n",
     {false, false, false, false}},
    {"texture line with more attributes loses them",
     "TEX\n<body background=\"x.gif\" text=black>\n",
     "<body  background=\"cid:{T}\">\n\n\r\n",
     {true, false, false, false}},
    {"two image tags: the last one is replaced",
     "PHOTO and more words\n<img src=\"a.gif\"><img src=\"b.jpg\" width=1\n",
     "<img src=\"a.gif\"> <img src=\"cid:{P}\"\n\n\r\n",
     {false, false, true, false}},
    {"CR LF lines come out as LF",
     "TEX\r\n<body background=\"p.gif\">\r\nBKG\r\n<td><img src=\"e.gif\"\r\nend\r\n",
     "<body  background=\"cid:{T}\">\n<td> <img src=\"cid:{B}\"\nend\n\n\r\n",
     {true, true, false, false}},
    {"last line without a line feed",
     "a\nICON\n<img src=\"logo.gif\"",
     "a\n <img src=\"cid:{I}\"\n\r\n",
     {false, false, false, true}},
    {"two markers in a row: the second is the line rewritten",
     "BKG\nPHOTO\n<img src=\"p.jpg\"\n",
     "PHOTO <img src=\"cid:{B}\"\n<img src=\"p.jpg\"\n\n\r\n",
     {false, true, false, false}},
    {"a marker acts once; the text marker means nothing here",
     "PHOTO\n<img src=\"a\"\nTEXT\nPHOTO\n<img src=\"b\"\n",
     " <img src=\"cid:{P}\"\nTEXT\nPHOTO\n<img src=\"b\"\n\n\r\n",
     {false, false, true, false}},
    {"searched text missing: the reference follows the whole line",
     "ICON\n<p>no image</p>\n",
     "<p>no image</p> <img src=\"cid:{I}\"\n\n\r\n",
     {false, false, false, true}},
    {"marker on the last line",
     "x\nTEX",
     "x\n background=\"cid:{T}\">\n\r\n",
     {true, false, false, false}},
    {"empty file", "", "\n\r\n", {false, false, false, false}},
};

// Markers in an expected text are lines that were copied or rewritten as text.
std::string Expected(const RewriteCase& c, const PhotoProbe& mail)
{
    return WithRefs(WithMarkers(c.expected), mail);
}

}  // namespace

TEST(HtmlRewrite, CasesOfTheTemplateFormat)
{
    PhotoEnv env;
    for (const RewriteCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new mail for each row, because parts accumulate and flags stay set from one call to
        // the next.
        PhotoProbe mail;
        EXPECT_EQ(mail.Wanted(), (Flags{false, false, false, false}));
        const std::string file = WithMarkers(c.file);
        WriteFile(mail.HtmlFile(), file);

        ASSERT_TRUE(mail.FormatHTMLPart());
        // Stops the test before Part(0) is read from an empty body; later rows are then not run.
        ASSERT_EQ(mail.Body().PartCount(), 1u);
        EXPECT_EQ(mail.Body().Part(0).GetBody().AsString(), Expected(c, mail));
        EXPECT_EQ(mail.Wanted(), c.wanted);
        EXPECT_EQ(ReadFile(mail.HtmlFile()), file);   // only read, never changed
    }
}

TEST(HtmlRewrite, PartIsSevenBitHtmlAndEachCallAddsOne)
{
    PhotoEnv env;
    PhotoProbe mail;
    WriteFile(mail.HtmlFile(), WithMarkers("PHOTO\n<img src=\"a\"\n"));
    ASSERT_TRUE(mail.FormatHTMLPart());
    ASSERT_TRUE(mail.FormatHTMLPart());
    ASSERT_EQ(mail.Body().PartCount(), 2u);
    const tessaline::mime::BodyPart& part = mail.Body().Part(1);
    EXPECT_EQ(part.GetHeaders().Names(), (std::vector<std::string>{"Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_EQ(part.GetHeaders().FindContentType()->AsString(), "Text/html");
    EXPECT_EQ(part.GetHeaders().FieldBody("Content-Transfer-Encoding"), "7bit");
    // Equal because both calls read the same unchanged file and use the ids of one mail.
    EXPECT_EQ(part.GetBody().AsString(), mail.Body().Part(0).GetBody().AsString());
    // The flags stay set although the second call had the marker handled afresh.
    EXPECT_TRUE(mail.Wanted().image);
}

TEST(HtmlRewrite, NoWorkingFileGivesNoPart)
{
    PhotoEnv env;
    PhotoProbe mail;
    // Removing a file that does not exist is no error, so this holds whether or not the
    // constructor made one.
    std::filesystem::remove(mail.HtmlFile());
    EXPECT_FALSE(mail.FormatHTMLPart());
    // A failed call must not leave an empty part behind.
    EXPECT_EQ(mail.Body().PartCount(), 0u);
}
