#include "MailReaders.h"
#include "PhotoTestSupport.h"
#include "TextCharset.h"

#include <gtest/gtest.h>

using namespace phototest;
using namespace tessaline::test;

// A photo mail with German and Japanese text and a photo whose own name is not
// ASCII: both readers see the text, and every image part named as the user knows it.
TEST(PhotoInternational, TextAndPartNamesReadRightInPythonAndGMime)
{
    // The photo's path as the host has it: UTF-8 here, the ANSI code page's on
    // Windows, where the part's name then travels in that code page's charset.
    const std::string name = "K\xC3\xB6ln am Rhein.jpg";
    const std::string hostName = HostText(name);
    if (hostName.empty())
        GTEST_SKIP() << "the ANSI code page cannot hold the photo's name";
    PhotoEnv env(true);
    tessaline::test::SetTextCharset("utf-8");   // the texts; the name is the file system's
    const std::string photo = env.Dir() + "/" + hostName;
    WriteFile(photo, ReadFile(std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg"));

    PSendTessaline mail;
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, false));
    ASSERT_TRUE(mail.InsertPhoto(PMBString(photo))) << mail.LastError().Std();
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xE6\x9D\xB1\xE4\xBA\xAC";
    mail.SetBody(PMBString(text));
    mail.SetTo(PMBString("J\xC3\xB6rg <joerg@example.test>"));
    mail.SetFrom(PMBString("ben@example.test"));
    mail.SetSubject(PMBString("Ein Foto f\xC3\xBCr dich"));
    PMBString message;
    ASSERT_TRUE(mail.BuildMessage(&message)) << mail.LastError().Std();

    const ReadMail read = ReadWithMailReaders(message.Std());
    EXPECT_EQ(read.defects, std::vector<std::string>());
    EXPECT_LE(read.longestLine, 998u);
    const std::vector<std::vector<std::string>> images = {
        {"image/gif", "TILmail.gif", "inline"},
        {"image/gif", "ELMmail.gif", "inline"},
        {"image/gif", "LOGOmail.gif", "inline"},
        {"image/jpeg", "K\xC3\xB6ln am Rhein.jpg", "inline"},
    };
    for (const ReaderView* view : {&read.python, &read.gmime}) {
        EXPECT_EQ(view->subject, "Ein Foto f\xC3\xBCr dich");
        EXPECT_EQ(view->to, (std::vector<NameAndAddress>{{"J\xC3\xB6rg", "joerg@example.test"}}));
        ASSERT_EQ(view->texts.size(), 1u);
        EXPECT_EQ(view->texts[0].first, "text/html");
        EXPECT_NE(view->texts[0].second.find(text), std::string::npos);
        EXPECT_EQ(view->images, images);
    }
}

// With the plain text alternative, the text part comes first and reads as typed in
// both readers; the related whole, last, keeps its HTML and every picture.
TEST(PhotoInternational, TextAlternativeFirstRelatedWholeLast)
{
    PhotoEnv env(true);
    tessaline::test::SetTextCharset("utf-8");
    PSendTessaline mail;
    mail.SetPlainTextAlternative(true);
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, false));
    ASSERT_TRUE(mail.InsertPhoto(PMBString(std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg")))
        << mail.LastError().Std();
    mail.SetBody(PMBString("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln,<br>\n\xE6\x9D\xB1\xE4\xBA\xAC &lt;3"));
    mail.SetTo(PMBString("ann@example.test"));
    mail.SetFrom(PMBString("ben@example.test"));
    PMBString message;
    ASSERT_TRUE(mail.BuildMessage(&message)) << mail.LastError().Std();

    const std::string& text = message.Std();
    const std::size_t alternative = text.find("Content-Type: Multipart/Alternative; boundary=");
    const std::size_t plain = text.find("Content-Type: Text/Plain; charset=utf-8");
    const std::size_t related = text.find("Content-Type: Multipart/Related; boundary=");
    EXPECT_LT(alternative, plain);
    EXPECT_LT(plain, related);
    EXPECT_NE(related, std::string::npos);
    const ReadMail read = ReadWithMailReaders(text);
    EXPECT_EQ(read.defects, std::vector<std::string>());
    for (const ReaderView* view : {&read.python, &read.gmime}) {
        ASSERT_EQ(view->texts.size(), 2u);
        EXPECT_EQ(view->texts[0].first, "text/plain");
        EXPECT_EQ(WithLfLineEnds(view->texts[0].second),
                  "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln,\n\xE6\x9D\xB1\xE4\xBA\xAC <3\n\nPhoto:\nphoto.jpg\n");
        EXPECT_EQ(view->texts[1].first, "text/html");
        EXPECT_EQ(view->images.size(), 4u);
    }
}
