// Helpers of the photo mail tests: a probe into the protected workings of a photo
// mail, and a test directory with the settings read afresh.
#ifndef TESSALINE_TEST_PHOTOTESTSUPPORT_H
#define TESSALINE_TEST_PHOTOTESTSUPPORT_H

#include "NTessalineConfig.h"
#include "PSendMailInspector.h"
#include "PSendTessaline.h"
#include "PlatformFiles.h"
#include "TestEnv.h"
#include "html/TemplateMarkers.h"
#include "mime/Message.h"

#include <filesystem>
#include <string>
#include <vector>

namespace phototest {

// The paths recorded since `before` was taken, newest first.
inline std::vector<std::string> RecordedSince(const std::vector<std::string>& before)
{
    std::vector<std::string> now = PSendMailInspector::TempFiles();
    now.resize(now.size() - before.size());
    return now;
}

using tessaline::test::ReadFile;
using tessaline::test::WriteFile;

inline std::string Native(const PMBString& path)
{
    return tessaline::platform::NativePath(path.Std());
}

// A photo mail whose protected operations and members the tests may reach.
class PhotoProbe : public PSendTessaline {
public:
    using PSendTessaline::PSendTessaline;
    using PSendTessaline::CreateHeader;
    using PSendTessaline::FormatHTMLPart;
    using PSendTessaline::FormatMessage;

    tessaline::mime::Message& Message() { return *itsMessage; }
    tessaline::mime::Body& Body() { return itsMessage->GetBody(); }

    // Content-IDs with their brackets, and as "cid:" wants them.
    std::string ImageId() const { return itsImageId->AsString(); }
    std::string BkgTexId() const { return itsBkgTexId->AsString(); }
    std::string BkgImgId() const { return itsBkgImgId->AsString(); }
    std::string IconId() const { return itsIconId->AsString(); }
    const tessaline::mime::MsgId* ImageHolder() const { return itsImageId.get(); }

    struct Flags {
        bool bkgTex, bkgImg, image, icon;
        bool operator==(const Flags& o) const
        {
            return bkgTex == o.bkgTex && bkgImg == o.bkgImg && image == o.image && icon == o.icon;
        }
    };
    Flags Wanted() const { return {itsHasBkgTex, itsHasBkgImg, itsHasImage, itsHasIcon}; }

    std::string WorkingFolder() const { return Native(itsWorkingFolder); }
    std::string HtmlFile() const { return Native(itsTempHTMLName); }
    std::string PhotoFile() const { return Native(itsTempImageName); }
    std::string BkgTexFile() const { return Native(itsTempBkgTexName); }
    std::string BkgImgFile() const { return Native(itsTempBkgImgName); }
    std::string IconFile() const { return Native(itsTempIconName); }
    unsigned long PhotoType() const { return itsPhotoType; }
};

// Turns {T}, {B}, {P} and {I} into the probe's texture, background, photo and icon
// references (Content-IDs without their brackets).
inline std::string WithRefs(std::string text, const PhotoProbe& mail)
{
    auto bare = [](const std::string& id) { return id.substr(1, id.size() - 2); };
    const std::pair<const char*, std::string> refs[] = {
        {"{T}", bare(mail.BkgTexId())}, {"{B}", bare(mail.BkgImgId())},
        {"{P}", bare(mail.ImageId())}, {"{I}", bare(mail.IconId())}};
    for (const auto& [key, value] : refs)
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, 3, value);
    return text;
}

// Turns TEX, BKG, PHOTO, TEXT and ICON at the start of a line into the markers.
inline std::string WithMarkers(const std::string& text)
{
    namespace html = tessaline::html;
    const std::pair<std::string, std::string_view> names[] = {
        {"TEX", html::kBackgroundTextureMarker}, {"BKG", html::kBackgroundImageMarker},
        {"PHOTO", html::kUserPhotoMarker}, {"TEXT", html::kUserTextMarker},
        {"ICON", html::kSignatureIconMarker}};
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (const auto& [name, marker] : names)
            if (line.compare(0, name.size(), name) == 0 &&
                (line.size() == name.size() || line[name.size()] == ' ' || line[name.size()] == '\r')) {
                line = std::string(marker) + line.substr(name.size());
                break;
            }
        out += line;
        if (end == std::string::npos)
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// A fresh application directory (and preference store) for one test; the settings
// caches are emptied on the way in and out so that no test sees another's paths.
class PhotoEnv {
public:
    explicit PhotoEnv(bool shippedTemplates = false) : itsEnv(shippedTemplates)
    {
        NTessalineConfig::ForceUpdate();
        std::filesystem::create_directories(InternetDir());
    }
    ~PhotoEnv() { NTessalineConfig::ForceUpdate(); }

    tessaline::test::ScopedTestEnv& Env() { return itsEnv; }
    std::string Dir() const { return itsEnv.Dir(); }
    std::string InternetDir() const { return itsEnv.AppDir() + "/internet/"; }
    std::string OutboxDir() const { return Native(NTessalineConfig::GetOutboxDirectory()); }

private:
    tessaline::test::ScopedTestEnv itsEnv;
};

// Small stand-ins for image files: the right magic, then a marker of their own.
inline std::string GifBytes(const std::string& tag) { return std::string("GIF89a\x01\0\x01\0", 10) + tag; }
inline std::string JpegBytes(const std::string& tag)
{
    return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + tag + std::string("\0\xFF\xD9", 3);
}

// The template used where the tests need all four resources: every marker, each
// followed by the line it speaks of.
inline const char* const kFullTemplate =
    "<html>\n"
    "TEX\n"
    "<body background=\"internet/TILmail.gif\">\n"
    "BKG\n"
    "<img src=\"internet/ELMmail.gif\"\n"
    "align=\"right\">\n"
    "PHOTO\n"
    "<img src=\"photo.jpg\"\n"
    "width=\"000\" height=\"000\"                  >\n"
    "TEXT\n"
    "<p>\n"
    "ICON\n"
    "<img src=\"internet/LOGOmail.gif\"\n"
    ">\n"
    "</body></html>\n";

}  // namespace phototest

#endif
