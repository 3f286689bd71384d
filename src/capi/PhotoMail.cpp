// The photo mail: the photo, made fit for mail, and its displayed size.
#include "capi/Mail.h"

#include "PlatformFiles.h"
#include "capi/Servers.h"

#include <algorithm>
#include <stdexcept>
#include <string>

using namespace tessaline::capi;

namespace {

PPhotoPreparation Preparation(uint32_t longEdge, int quality, int keepLocation, int keepMetadata)
{
    PPhotoPreparation how;
    how.itsLongEdge = longEdge;
    how.itsQuality = quality;
    how.itsKeepLocation = keepLocation != 0;
    how.itsKeepMetadata = keepMetadata != 0;
    return how;
}

// Runs work on the mail as a photo mail; the other kinds are refused. A failure
// the class names no status for is step's.
template <class Work>
tessaline_status OnPhoto(tessaline_mail* mail, Work work, tessaline_status step = TESSALINE_E_PHOTO,
                         const char* general = "the photo was not inserted")
{
    return Guarded(mail, step, [&] {
        if (!mail->photo)
            return Fail(TESSALINE_E_ARGUMENT, NotOfKind(*mail, "a photo mail"));
        PSendTessaline& photo = *mail->photo;
        return work(photo) ? Ok() : FailedOf(photo, step, general);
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
        return photo.InsertPreparedPhoto(PMBString(Text(path)),
                                         Preparation(long_edge, quality, keep_location, keep_metadata));
    });
}

TESSALINE_API tessaline_status tessaline_mail_add_photo(tessaline_mail* mail, const char* path)
{
    return OnPhoto(mail, [&](PSendTessaline& photo) { return photo.AddPhoto(PMBString(Text(path))); });
}

TESSALINE_API tessaline_status tessaline_mail_add_prepared_photo(tessaline_mail* mail, const char* path,
                                                                 uint32_t long_edge, int quality, int keep_location,
                                                                 int keep_metadata)
{
    return OnPhoto(mail, [&](PSendTessaline& photo) {
        return photo.AddPreparedPhoto(PMBString(Text(path)),
                                      Preparation(long_edge, quality, keep_location, keep_metadata));
    });
}

TESSALINE_API tessaline_status tessaline_mail_photo_count(tessaline_mail* mail, uint32_t* count)
{
    return OnPhoto(mail, [&](PSendTessaline& photo) {
        if (!count)
            throw std::invalid_argument("no place for the count was given (NULL)");
        *count = static_cast<uint32_t>(photo.PhotoCount());
        return true;
    });
}

TESSALINE_API const char* tessaline_mail_photo_file_at(tessaline_mail* mail, uint32_t index)
{
    if (mail && (!mail->photo || index >= std::max<unsigned long>(1, mail->photo->PhotoCount())))
        return nullptr;
    return GuardedText(mail,
                       [&] { return tessaline::platform::NativePath(mail->photo->GetTempImageName(index).Std()); });
}

TESSALINE_API tessaline_status tessaline_mail_split_album(tessaline_mail* mail, uint64_t limit, uint32_t* mails)
{
    return OnPhoto(
        mail,
        [&](PSendTessaline& photo) {
            unsigned long count = 1;
            const bool split = photo.SplitAlbum(limit, &count);
            if (mails)
                *mails = static_cast<uint32_t>(count);
            return split;
        },
        TESSALINE_E_MESSAGE, "the album could not be split");
}

TESSALINE_API tessaline_status tessaline_mail_select_album_mail(tessaline_mail* mail, uint32_t number)
{
    return OnPhoto(
        mail, [&](PSendTessaline& photo) { return photo.SelectAlbumMail(number); }, TESSALINE_E_ARGUMENT,
        "there is no such mail");
}

TESSALINE_API tessaline_status tessaline_mail_send_album(tessaline_mail* mail, tessaline_servers* servers,
                                                         uint64_t limit)
{
    return OnPhoto(
        mail,
        [&](PSendTessaline& photo) {
            if (!servers)
                throw std::invalid_argument("no server list was given (NULL)");
            return photo.SendAlbum(servers->list.get(), limit);
        },
        TESSALINE_E_FAILED, "the album was not sent");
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
