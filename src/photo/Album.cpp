// An album: several photos in one photo mail, and its split into several mails
// when one would be larger than the server takes.
#include "PSendTessaline.h"

#include "NMailServer.h"
#include "PMailSession.h"
#include "PlatformFiles.h"
#include "photo/AlbumLayout.h"
#include "photo/PhotoMailState.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace {

// The smallest of the limits that are set (0: none is).
std::uint64_t Smallest(std::uint64_t a, std::uint64_t b)
{
    return a == 0 ? b : b == 0 ? a : std::min(a, b);
}

}  // namespace

bool PSendTessaline::AddPreparedPhoto(const PMBString& photo, const PPhotoPreparation& how)
{
    return PreparePhoto(photo, how, itsImpl->photos.size());
}

bool PSendTessaline::AddPhoto(const PMBString& photo)
{
    return CopyPhoto(photo, itsImpl->photos.size());
}

unsigned long PSendTessaline::PhotoCount() const
{
    return static_cast<unsigned long>(itsImpl->photos.size());
}

PMBString PSendTessaline::GetTempImageName(unsigned long index) const
{
    if (index == 0)
        return itsTempImageName;
    return index < itsImpl->photos.size() ? PMBString(itsImpl->photos[index].file) : PMBString();
}

unsigned long PSendTessaline::AlbumMailCount() const
{
    return itsImpl->mails.empty() ? 1 : static_cast<unsigned long>(itsImpl->mails.size());
}

bool PSendTessaline::SelectAlbumMail(unsigned long number)
{
    Impl& album = *itsImpl;
    if (number == 0 || (album.mails.empty() && number == 1)) {
        album.current.clear();
        album.number = album.count = 0;
        return true;
    }
    if (number > album.mails.size()) {
        SetLastError(PMBString("the album goes as " + std::to_string(AlbumMailCount()) + " mails: there is no mail " +
                               std::to_string(number)),
                     PFailureKind::kMessage, PFailureStep::kPhoto);
        return false;
    }
    album.current = album.mails[number - 1];
    album.number = number;
    album.count = static_cast<unsigned long>(album.mails.size());
    return true;
}

bool PSendTessaline::MeasureAlbumMail(const std::vector<std::size_t>& photos, unsigned long number,
                                      unsigned long count, std::uint64_t* size, std::uint64_t* wire)
{
    Impl& album = *itsImpl;
    album.current = photos;
    album.number = number;
    album.count = count;
    return MeasureMessage(size, wire);
}

bool PSendTessaline::SplitAlbum(std::uint64_t limit, unsigned long* mails)
{
    Impl& album = *itsImpl;
    album.Unsplit();
    if (mails)
        *mails = 1;
    const std::size_t photos = album.photos.size();
    std::uint64_t size = 0, wire = 0;
    bool measured = MeasureAlbumMail({}, 0, 0, &size, &wire);   // also finds what stops any build
    std::vector<std::vector<std::size_t>> planned;
    std::size_t tooLarge = photos;   // the photo over the limit on its own, if one is
    if (measured && limit != 0 && size > limit) {
        if (photos == 1)
            tooLarge = 0;
        // Measured with the widest numbers the subject can get (as many mails as
        // photos): the mails as they go, numbered with fewer digits, are no larger.
        const auto most = static_cast<unsigned long>(photos);
        std::vector<std::size_t> mail;
        for (std::size_t photo = 0; measured && photos > 1 && photo < photos; ++photo) {
            std::vector<std::size_t> grown = mail;
            grown.push_back(photo);
            measured = MeasureAlbumMail(grown, most, most, &size, &wire);
            if (measured && size <= limit) {
                mail = std::move(grown);
                continue;
            }
            if (measured && !mail.empty())
                measured = MeasureAlbumMail({photo}, most, most, &size, &wire);
            if (measured && size > limit) {
                tooLarge = photo;
                break;
            }
            planned.push_back(std::move(mail));
            mail.assign(1, photo);
        }
        if (!mail.empty())
            planned.push_back(std::move(mail));
    }
    album.Unsplit();
    if (!measured)
        return false;
    if (tooLarge < photos) {
        SetLastError(PMBString("the photo " + tessaline::photo::BaseName(album.photos[tooLarge].shownName) +
                               " makes a mail of " + std::to_string(size) +
                               " bytes on its own, more than the limit of " + std::to_string(limit) +
                               " bytes: send it smaller or raise the limit"),
                     PFailureKind::kMessage, PFailureStep::kPhoto);
        return false;
    }
    if (planned.size() > 1)
        album.mails = std::move(planned);
    if (mails)
        *mails = AlbumMailCount();
    return true;
}

namespace {

// The host's progress handler, told of the whole album: the mails already sent
// count as sent, and the total is that of every mail.
struct AlbumProgress {
    PSendMail::ProgressHandler handler = nullptr;
    void* context = nullptr;
    std::uint64_t before = 0;   // the wire bytes of the mails already sent
    std::uint64_t total = 0;

    static bool Report(void* self, std::uint64_t sent, std::uint64_t)
    {
        const auto* album = static_cast<const AlbumProgress*>(self);
        return album->handler(album->context, album->before + sent, album->total);
    }
};

}  // namespace

bool PSendTessaline::SendAlbum(NMailServer* server, std::uint64_t limit)
{
    try {
        if (!server) {
            SetLastError(PMBString("no server"), PFailureKind::kSettings, PFailureStep::kNoServer);
            return false;
        }
        const SMTPServer* record = server->GetCurrent();
        const std::uint64_t user = record ? std::uint64_t(record->Number(PMBString("Maximum mail size (KB)"))) : 0;
        const std::uint64_t ruling = Smallest(limit, user * 1024);
        // What is known before connecting is judged before connecting.
        if (!SplitAlbum(ruling, nullptr))
            return false;
        PMailSession session;
        // The session's trace shows the whole conversation, and the album's mails
        // within it, once.
        const TraceHandler trace = itsTraceHandler;
        void* const traceContext = itsTraceContext;
        if (trace)
            session.SetTraceHandler(trace, traceContext);
        if (!session.Open(server)) {
            SetLastError(session.LastError(), session.LastErrorKind(), session.LastErrorStep());
            return false;
        }
        itsTraceHandler = nullptr;
        const bool sent = SendAlbum(session, ruling);
        itsTraceHandler = trace;
        itsTraceContext = traceContext;
        if (!session.Close() && sent) {
            SetLastError(session.LastError(), session.LastErrorKind(), session.LastErrorStep());
            return false;
        }
        return sent;
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("the album could not be sent: ") + e.what()), PFailureKind::kInternal,
                     PFailureStep::kNone);
    }
    return false;
}

bool PSendTessaline::SendAlbum(PMailSession& session, std::uint64_t limit)
{
    // The progress handler is the album's while it goes, the host's again after.
    struct Restore {
        PSendTessaline& mail;
        ProgressHandler handler;
        void* context;
        ~Restore()
        {
            mail.itsProgressHandler = handler;
            mail.itsProgressContext = context;
            mail.SelectAlbumMail(0);
        }
    } restore{*this, itsProgressHandler, itsProgressContext};
    try {
        unsigned long mails = 1;
        if (!SplitAlbum(Smallest(limit, session.SizeLimit()), &mails))
            return false;
        AlbumProgress progress{restore.handler, restore.context};
        std::vector<std::uint64_t> wire(mails, 0);
        if (progress.handler) {
            for (unsigned long number = 1; number <= mails; ++number)
                if (!SelectAlbumMail(number) || !MeasureMessage(nullptr, &wire[number - 1]))
                    return false;
            for (std::uint64_t bytes : wire)
                progress.total += bytes;
            itsProgressHandler = AlbumProgress::Report;
            itsProgressContext = &progress;
        }
        for (unsigned long number = 1; number <= mails; ++number) {
            SelectAlbumMail(number);
            if (!session.Send(*this)) {
                if (mails > 1)
                    SetLastError(PMBString("mail " + std::to_string(number) + " of " + std::to_string(mails) +
                                           (number > 1 ? " (the ones before it were sent): " : ": ") +
                                           LastError().Std()),
                                 LastErrorKind(), LastErrorStep());
                return false;
            }
            progress.before += wire[number - 1];
        }
        return true;
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("the album could not be sent: ") + e.what()), PFailureKind::kInternal,
                     PFailureStep::kNone);
    }
    return false;
}
