// The photo mail's photo made fit for mail, and a photo's displayed size.
#include "PSendTessaline.h"

#include "NFSObjectRef.h"
#include "PlatformFiles.h"
#include "config/Checked.h"
#include "imaging/Jpeg.h"
#include "imaging/PhotoPreparation.h"
#include "photo/PhotoDigest.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace {

// The name the photo's part carries: the photo's own, ending in .jpg when the name
// it had says another format (IMG_0042.HEIC goes out as IMG_0042.jpg), since the
// part always carries a JPEG.
std::string JpegPartName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < base || dot == base)
        return path + ".jpg";
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "jpg" || extension == "jpeg" || extension == "jpe" || extension == "jfif")
        return path;
    return path.substr(0, dot) + ".jpg";
}

}  // namespace

bool PSendTessaline::InsertPreparedPhoto(const PMBString& photo, const PPhotoPreparation& how)
{
    return PreparePhoto(photo, how, 0);
}

bool PSendTessaline::PreparePhoto(const PMBString& photo, const PPhotoPreparation& how, std::size_t at)
{
    try {
        const std::string path = tessaline::platform::NativePath(photo.Std());
        WINFSObjectRef source(photo, true);
        if (!PhotoThere(source, path))
            return false;
        // Read as the picture's reader asks: a large file that is no picture, or whose
        // header states a picture too large, is refused from its first bytes; a HEIC
        // is read piece by piece. A FIFO or a device is refused before it is read.
        tessaline::imaging::FileBytes original(path);
        std::string why;
        tessaline::imaging::PrepareOptions options;
        options.longEdge = static_cast<unsigned>(std::min<unsigned long>(how.itsLongEdge, 65535));
        options.quality = how.itsQuality;
        options.keepLocation = how.itsKeepLocation;
        options.keepMetadata = how.itsKeepMetadata;
        tessaline::imaging::PreparedPhoto prepared;
        if (!tessaline::imaging::PreparePhoto(original, options, prepared, why)) {
            if (!original.Error().empty())
                SetLastError(PMBString("the photo " + path + " cannot be read: " + original.Error()),
                             PFailureKind::kFile, PFailureStep::kPhoto);
            else
                SetLastError(PMBString("the photo " + path + " cannot be prepared for mail: " + why),
                             PFailureKind::kMessage, PFailureStep::kPhoto);
            return false;
        }
        const PMBString copyName = AimPhotoCopy(source, at);
        if (copyName.IsEmpty()) {
            SetLastError(PMBString("the photo " + path + " already is the outbox copy"), PFailureKind::kMessage,
                         PFailureStep::kPhoto);
            return false;
        }
        const std::string target = tessaline::platform::NativePath(copyName.Std());
        // Whole or not at all, and never through a link planted at the target.
        try {
            tessaline::platform::WriteFreshFile(target, prepared.jpeg);
        } catch (const std::exception& e) {
            SetLastError(PMBString(std::string("the prepared photo could not be written: ") + e.what()),
                         tessaline::config::KindOf(e, PFailureKind::kFile),
                         tessaline::config::StepOf(e, PFailureStep::kPhoto));
            return false;
        }
        AddTempFileList(copyName);
        tessaline::photo::PhotoDigest copy;
        copy.Add(prepared.jpeg.data(), prepared.jpeg.size());
        RecordPhotoCopy(copy, PMBString(JpegPartName(source.FullPath(true).Std())), at, copyName);
        return true;
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("the photo could not be inserted: ") + e.what()),
                     tessaline::config::KindOf(e, PFailureKind::kFile), tessaline::config::StepOf(e, PFailureStep::kPhoto));
        return false;
    }
}

bool PSendTessaline::GetPhotoDisplaySize(const PMBString& photo, unsigned long* width, unsigned long* height)
{
    tessaline::imaging::JpegInfo info;
    std::string why;
    const std::string path = tessaline::platform::NativePath(photo.Std());
    if (!tessaline::imaging::ReadJpegInfo(path, info, why)) {
        SetLastError(PMBString("the size of " + path + " is not known: " + why), PFailureKind::kMessage,
                     PFailureStep::kPhoto);
        return false;
    }
    if (width)
        *width = info.DisplayWidth();
    if (height)
        *height = info.DisplayHeight();
    return true;
}
