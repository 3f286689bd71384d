// A template written from docs/templates.md alone, by someone who had not read the
// code (tests/html/templates/postcard.html), made into a photo mail on the first try.
#include "PhotoTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace {

using testing::HasSubstr;
using testing::Not;

TEST(TemplateFromTheDocs, MakesACompletePhotoMail)
{
    // Built without the flag, the environment starts with an empty template directory, so the
    // template and the three GIFs written next are the whole set the mail can draw on.
    phototest::PhotoEnv env;
    tessaline::test::WriteFile(env.InternetDir() + "TPLEmail.html",
                               tessaline::test::ReadFile(std::string(TESSALINE_SOURCE_DIR) +
                                                         "/tests/html/templates/postcard.html"));
    tessaline::test::WriteFile(env.InternetDir() + "TILmail.gif", phototest::GifBytes("texture"));
    tessaline::test::WriteFile(env.InternetDir() + "ELMmail.gif", phototest::GifBytes("stripe"));
    tessaline::test::WriteFile(env.InternetDir() + "LOGOmail.gif", phototest::GifBytes("stamp"));
    const std::string photo = env.Dir() + "/lake.jpg";
    tessaline::test::WriteFile(photo, phototest::JpegBytes("lake"));
    {
        // The inner scope ends the mail's life before its construction is balanced below.
        phototest::PhotoProbe mail;
        ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
        ASSERT_TRUE(mail.InsertPhoto(PMBString(photo)));
        mail.SetBody(PMBString("Greetings from the lake"));
        ASSERT_TRUE(mail.UpdatePlaceHolder(1024, 768));
        mail.SetTo(PMBString("Ann <ann@example.org>"));
        mail.SetFrom(PMBString("me@example.org"));
        PMBString text;
        ASSERT_TRUE(mail.BuildMessage(&text)) << mail.LastError().Std();
        const std::string message = text.Std();

        EXPECT_EQ(mail.Wanted(), (phototest::PhotoProbe::Flags{true, true, true, true}));
        for (const std::string& id : {mail.BkgTexId(), mail.BkgImgId(), mail.ImageId(), mail.IconId()}) {
            EXPECT_THAT(message, HasSubstr("Content-Id: " + id));
            // The header keeps the id's enclosing angle brackets and a cid: reference goes without
            // them: for "<a@b>", 5 characters long, substr(1, 3) gives "a@b".
            EXPECT_THAT(message, HasSubstr("cid:" + id.substr(1, id.size() - 2)));
        }
        // A name still found here would point at a file the recipient does not have.
        for (const char* local : {"paper.gif", "stripe.gif", "photo.jpg", "stamp.gif"})
            EXPECT_THAT(message, Not(HasSubstr(local))) << "a local file is still referenced";
        EXPECT_THAT(message, HasSubstr("Greetings from the lake"));
        // 1024 x 768 brought to a width of 350 gives 350 * 768 / 1024 = 262.5, expected as 263;
        // the pattern accepts one or more spaces before alt.
        EXPECT_TRUE(std::regex_search(message, std::regex("width=\"350\" height=\"263\" +alt=\"My photo\"")));
    }
    // Constructing the mail counted as one use, given back here.
    PSendMail::TessalineUnInitialize();
}

}  // namespace
