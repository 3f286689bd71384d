// Shared by the HTML mail tests: a window on the protected state, and a fixture
// with a fresh application directory holding the shipped template set.
#ifndef TESSALINE_TEST_HTMLTESTSUPPORT_H
#define TESSALINE_TEST_HTMLTESTSUPPORT_H

#include "NTessalineConfig.h"
#include "PSendMailHTML.h"
#include "PlatformFiles.h"
#include "TestEnv.h"
#include "html/TemplateMarkers.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaline {
namespace test {

class HtmlProbe : public PSendMailHTML {
public:
    using PSendMailHTML::CreateHeader;
    using PSendMailHTML::FormatMessage;
    using PSendMailHTML::PutFileInString;
    using PSendMailHTML::itsBodyEnd;
    using PSendMailHTML::itsBodyStart;
    using PSendMailHTML::itsBodyTail;
    using PSendMailHTML::itsBodyText;
    using PSendMail::Subtype;
    using PSendMail::SubtypeStr;
    using PSendMail::Type;
    using PSendMail::TypeStr;
};

class HtmlTest : public ::testing::Test {
protected:
    HtmlTest() : env(true) { NTessalineConfig::ForceUpdate(); }
    ~HtmlTest() override { NTessalineConfig::ForceUpdate(); }

    std::string TemplateFile() const { return env.AppDir() + "/internet/TPLEmail.html"; }
    void WriteTemplate(const std::string& bytes) const { WriteFile(TemplateFile(), bytes); }
    static std::string WorkingFile(const PSendMailHTML& mail)
    {
        return platform::NativePath(mail.GetTempHTMLName().Std());
    }
    static std::string Working(const PSendMailHTML& mail) { return ReadFile(WorkingFile(mail)); }

    ScopedTestEnv env;
};

// The two markers that the editing acts on, as template lines.
inline const std::string kTextMarker(html::kUserTextMarker);
inline const std::string kPhotoMarker(html::kUserPhotoMarker);

}  // namespace test
}  // namespace tessaline

#endif
