// The template format as template authors read it (docs/templates.md), checked with
// the library's own marker recognition: every shipped template follows it, and each
// rule broken is named with its line.
#include "PSendMailHTML.h"
#include "TestEnv.h"
#include "html/TemplateMarkers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testing::HasSubstr;
namespace html = tessaline::html;

// Checks the real template files in the source tree, in two directories taken together. The
// iterator does not descend, so a template in a subdirectory is not looked at.
TEST(TemplateFormat, EveryShippedTemplateFollowsIt)
{
    int checked = 0;
    for (const char* dir : {"/internet", "/tests/html/templates"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(TESSALINE_SOURCE_DIR) + dir)) {
            // The comparison includes the dot and respects case, so a file ending in .htm or .HTML
            // is not counted as a template here.
            if (entry.path().extension() != ".html")
                continue;
            PMBString problems;
            // An expectation rather than an assertion, so one bad template does not hide the
            // problems of those after it.
            EXPECT_TRUE(PSendMailHTML::CheckHTMLTemplate(PMBString(entry.path().string()), &problems))
                << entry.path() << ":\n" << problems.Std();
            ++checked;
        }
    }
    // Keeps the loop from passing because it found nothing to check. Two is a floor for both
    // directories together, so adding templates needs no change here.
    EXPECT_GE(checked, 2);
}

// Each broken case is a whole template that breaks a rule, paired with a fragment of the message
// it must produce. Line numbers in the messages count from 1.
TEST(TemplateFormat, EachBrokenRuleIsNamedWithItsLine)
{
    const std::string photo(html::kUserPhotoMarker), text(html::kUserTextMarker),
        texture(html::kBackgroundTextureMarker), icon(html::kSignatureIconMarker);
    // The two sizes and the blank between them take 24 characters, so with 21 blanks and the
    // closing bracket the line is 46 long. The glued form accepted below has 23 + 22 + 1, also 46.
    // The case refused with no blanks before its bracket has the same sizes but only 25
    // characters.
    const std::string placeholder = "width=\"406\" height=\"350\"" + std::string(21, ' ') + ">";
    const struct {
        std::string tpl;
        const char* problem;
    } cases[] = {
        {"<p>\r\n", "no User text marker"},
        {"  " + text + "\r\n<!-- m -->\r\n", "line 1: looks like a marker"},
        {"<!-- TESSALINE TAG ! user text starts the next line -->\r\n<!-- m -->\r\n", "line 1: looks like a marker"},
        {text + "\r\n", "line 1: the User text marker is the last line"},
        {text + "\r\n<!-- m -->\r\n" + photo + "\r\n<img src=\"p.jpg\"\r\n" + placeholder + "\r\n",
         "line 3: the User photo marker must come before"},
        {photo + "\r\n<img src=\"p.jpg\" width=\"1\"\r\n" + placeholder + "\r\n" + text + "\r\n<!-- m -->\r\n",
         "line 2: the line after the User photo marker must end with <img src="},
        {photo + "\r\n<img src=\"p.jpg\"\r\nwidth=\"406\" height=\"350\">\r\n" + text + "\r\n<!-- m -->\r\n",
         "line 3: the placeholder line"},
        {texture + "\r\n<body background=\"t.gif\" bgcolor=\"#fff\">\r\n" + text + "\r\n<!-- m -->\r\n",
         "line 2: the line after the Background texture marker must end with background="},
        {icon + "\r\n<img src=\"i.gif\">\r\n" + text + "\r\n<!-- m -->\r\n",
         "line 2: the line after the Signature icon marker"},
        {text + "\r\n<!-- m -->\r\n" + text + "\r\n<!-- m -->\r\n", "line 3: a second User text marker"},
        {photo + "\r\n<img src=\"p.jpg\"\r\nwidth=\"406\"height=\"35x\"" + std::string(30, ' ') + "\r\n" + text +
             "\r\n<!-- m -->\r\n",
         "line 3: the placeholder line"},
        // Lines of any length are read without recursion (the stack once overflowed).
        {photo + "\r\n<img src=\"" + std::string(200000, 'p') + "\" \r\n" + placeholder + "\r\n" + text + "\r\n",
         "line 4: the User text marker is the last line"},
        {texture + "\r\n<body background=\"" + std::string(200000, 't') + "\"\r\n" + text + "\r\n<!-- m -->\r\n",
         "line 2: the line after the Background texture marker must end with background="},
    };
    // What the rules take: values up to their quotes, white space behind, sizes in
    // either order and glued together.
    const std::string taken[] = {
        photo + "\r\n<td><img src=\"" + std::string(200000, 'p') + "\" \t\r\nheight=\"350\"width=\"406\"" +
            std::string(22, ' ') + ">\r\n" + texture + "\r\n<body background=\"\">  \r\n" + icon +
            "\r\n<img src=\"i.gif\"\r\n/>\r\n" + text + "\r\n<!-- m -->\r\n",
    };
    tessaline::test::ScopedTestEnv env;
    const std::string path = env.Dir() + "/template.html";
    for (const auto& c : cases) {
        // One path serves every case, so the write has to come before the check that reads it
        // back.
        tessaline::test::WriteFile(path, c.tpl);
        PMBString problems;
        EXPECT_FALSE(PSendMailHTML::CheckHTMLTemplate(PMBString(path), &problems)) << c.tpl;
        // Matching a fragment leaves the rest of the wording free, while the line number at its
        // start stays fixed.
        EXPECT_THAT(problems.Std(), HasSubstr(c.problem)) << c.tpl;
    }
    // The counterpart of the cases above: a checker that refused everything would pass that loop
    // but fail here.
    for (const std::string& tpl : taken) {
        tessaline::test::WriteFile(path, tpl);
        PMBString problems;
        EXPECT_TRUE(PSendMailHTML::CheckHTMLTemplate(PMBString(path), &problems)) << problems.Std();
    }
    // A file that cannot be read must also be refused with a reason, not taken for a template
    // without problems. Nothing in this test writes none.html.
    PMBString problems;
    EXPECT_FALSE(PSendMailHTML::CheckHTMLTemplate(PMBString(env.Dir() + "/none.html"), &problems));
    EXPECT_THAT(problems.Std(), HasSubstr("cannot be opened"));
}

}  // namespace
