// The photo mail: the photo, made fit for mail, and its displayed size.
#include "capi/Mail.h"

#include "PlatformFiles.h"

#include <stdexcept>
#include <string>

using namespace tessaline::capi;

namespace {

// Runs work on the mail as a photo mail; the other kinds are refused.
template <class Work>
tessaline_status OnPhoto(tessaline_mail* mail, Work work)
{
    return Guarded(mail, TESSALINE_E_PHOTO, [&] {
        if (!mail->photo)
            return Fail(TESSALINE_E_ARGUMENT, NotOfKind(*mail, "a photo mail"));
        PSendTessaline& photo = *mail->photo;
        return work(photo) ? Ok()
                           : Failed(photo.LastError().Std(), photo.LastErrorKind(), TESSALINE_E_PHOTO,
                                    "the photo was not inserted");
    });
}

}  // namespace

extern "C" {

TESSALINE_API const char* tessaline_mail_photo_file(tessaline_mail* mail)
{
    if (Own(mail) && !mail->photo)
        return nullptr;
    return GuardedText(mail, [&] { return tessaline::platform::NativePath(mail->photo->GetTempImageName().Std()); });
}

TESSALINE_API tessaline_status tessaline_mail_insert_photo(tessaline_mail* mail, const char* path)
{
    return OnPhoto(mail, [&](PSendTessaline& photo) { return photo.InsertPhoto(PMBString(Text(path))); });
}

TESSALINE_API tessaline_status tessaline_mail_insert_prepared_photo(tessaline_mail* mail, const char* path,
                                                                    uint32_t long_edge, int quality,
                                                                    int keep_location, int keep_metadata)
{
    return OnPhoto(mail, [&](PSendTessaline& photo) {
        PPhotoPreparation how;
        how.itsLongEdge = long_edge;
        how.itsQuality = quality;
        how.itsKeepLocation = keep_location != 0;
        how.itsKeepMetadata = keep_metadata != 0;
        return photo.InsertPreparedPhoto(PMBString(Text(path)), how);
    });
}

TESSALINE_API tessaline_status tessaline_mail_insert_default_photo(tessaline_mail* mail, const char* path)
{
    return OnPhoto(mail, [&](PSendTessaline& photo) {
        return photo.InsertPreparedPhoto(PMBString(Text(path)), PPhotoPreparation());
    });
}

TESSALINE_API tessaline_status tessaline_mail_photo_display_size(tessaline_mail* mail, const char* path,
                                                                 uint32_t* width, uint32_t* height)
{
    return OnPhoto(mail, [&](PSendTessaline& photo) {
        if (!width || !height)
            throw std::invalid_argument("no place for the width or the height was given (NULL)");
        unsigned long w = 0, h = 0;
        if (!photo.GetPhotoDisplaySize(PMBString(Text(path)), &w, &h))
            return false;
        *width = static_cast<uint32_t>(w);
        *height = static_cast<uint32_t>(h);
        return true;
    });
}

}  // extern "C"
