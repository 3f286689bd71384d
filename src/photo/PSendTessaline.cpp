// The photo mail object: its resources, their Content-IDs and the copies of the
// decorations and the photo in the outbox.
#include "PSendTessaline.h"

#include "NFSObjectRef.h"
#include "NTessalineConfig.h"
#include "NPrefSection.h"
#include "PlatformFiles.h"
#include "Util.h"
#include "config/Checked.h"
#include "imaging/ImageFormat.h"
#include "imaging/Jpeg.h"
#include "mime/Message.h"
#include "photo/AlbumLayout.h"
#include "photo/ContentId.h"
#include "photo/InlineResource.h"
#include "photo/PhotoMailState.h"
#include "photo/PhotoDigest.h"

#include <ctime>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <utility>

using tessaline::config::Checked;
using tessaline::mime::MsgId;

namespace {

constexpr unsigned long kJpegType = 0x4A504547;   // "JPEG"

std::unique_ptr<MsgId> NewId(std::uint32_t time, unsigned index, unsigned long thread,
                             const std::string& host)
{
    auto id = std::make_unique<MsgId>();
    id->FromString(tessaline::photo::MakeContentId(time, index, thread, host));
    id->Parse();
    return id;
}

std::unique_ptr<MsgId> CopyId(const MsgId& other)
{
    return std::make_unique<MsgId>(other);
}

// Copies one decoration over its outbox copy, writable, so that a read-only
// template set does not leave files the next copy cannot replace. False when the
// template has no such decoration; failures throw.
bool CopyDecoration(const PMBString& source, const PMBString& destination)
{
    WINFSObjectRef from(source, true);
    if (!from.Exists(true))
        return false;
    WINFSObjectRef to(destination, true);
    tessaline::platform::CopyWritable(from, to);
    return true;
}

}  // namespace


PSendTessaline::PSendTessaline(unsigned long)
    : PSendMailHTML(),
      itsPhotoType(kJpegType),
      itsHasBkgTex(false),
      itsHasBkgImg(false),
      itsHasImage(false),
      itsHasIcon(false),
      itsImpl(std::make_unique<Impl>())
{
    // One reading of the clock and the host name serves all four: the index shift
    // alone keeps them apart, and the resolver is asked once per object.
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    const unsigned long thread = tessaline::platform::CurrentThreadId();
    const std::string host = tessaline::platform::LocalHostName();
    const PMBString& outbox = itsWorkingFolder;

    itsImageId = NewId(now, tessaline::photo::kPhotoIndex, thread, host);
    itsBkgTexId = NewId(now, tessaline::photo::kBkgTexIndex, thread, host);
    itsBkgImgId = NewId(now, tessaline::photo::kBkgImgIndex, thread, host);
    itsIconId = NewId(now, tessaline::photo::kIconIndex, thread, host);
    try {
        NPrefReadScope settings;   // the four names in one store connection
        itsTempImageName = outbox + Checked(NTessalineConfig::GetOutgoingImage());
        itsTempBkgTexName = outbox + Checked(NTessalineConfig::GetOutgoingBkgTex());
        itsTempBkgImgName = outbox + Checked(NTessalineConfig::GetOutgoingBkgImg());
        itsTempIconName = outbox + Checked(NTessalineConfig::GetOutgoingIcon());
    } catch (const std::exception& e) {
        // As in the HTML class: every operation that would write a file says why.
        if (itsWorkingFolderError.IsEmpty())
            itsWorkingFolderError = PMBString(e.what());
    }
}

PSendTessaline::PSendTessaline(const PSendTessaline& other)
    : PSendMailHTML(other),
      itsTempImageName(other.itsTempImageName),
      itsTempBkgTexName(other.itsTempBkgTexName),
      itsTempBkgImgName(other.itsTempBkgImgName),
      itsTempIconName(other.itsTempIconName),
      itsImageId(CopyId(*other.itsImageId)),
      itsBkgTexId(CopyId(*other.itsBkgTexId)),
      itsBkgImgId(CopyId(*other.itsBkgImgId)),
      itsIconId(CopyId(*other.itsIconId)),
      itsPhotoType(other.itsPhotoType),
      itsHasBkgTex(other.itsHasBkgTex),
      itsHasBkgImg(other.itsHasBkgImg),
      itsHasImage(other.itsHasImage),
      itsHasIcon(other.itsHasIcon),
      itsImpl(std::make_unique<Impl>(*other.itsImpl))
{
}

PSendTessaline& PSendTessaline::operator=(const PSendTessaline& other)
{
    if (this == &other)
        return *this;
    PSendMailHTML::operator=(other);
    itsTempImageName = other.itsTempImageName;
    itsTempBkgTexName = other.itsTempBkgTexName;
    itsTempBkgImgName = other.itsTempBkgImgName;
    itsTempIconName = other.itsTempIconName;
    itsImageId = CopyId(*other.itsImageId);
    itsBkgTexId = CopyId(*other.itsBkgTexId);
    itsBkgImgId = CopyId(*other.itsBkgImgId);
    itsIconId = CopyId(*other.itsIconId);
    itsPhotoType = other.itsPhotoType;
    itsHasBkgTex = other.itsHasBkgTex;
    itsHasBkgImg = other.itsHasBkgImg;
    itsHasImage = other.itsHasImage;
    itsHasIcon = other.itsHasIcon;
    *itsImpl = *other.itsImpl;
    return *this;
}

PSendTessaline::~PSendTessaline() = default;

PMBString PSendTessaline::GetTempImageName() const
{
    return itsTempImageName;
}

bool PSendTessaline::SetHTMLTemplateId(unsigned long id, bool force)
{
    if (force || id != itsHTMLTemplateId) {
        if (!WorkingFolderReady()) {
            itsTemplateProblem = LastError();
            return false;
        }
        try {
            const long templateId = static_cast<long>(id);
            const std::pair<PMBString, PMBString> decorations[] = {
                {Checked(NTessalineConfig::GetBkgTexture(templateId)), itsTempBkgTexName},
                {Checked(NTessalineConfig::GetSignatureIcon(templateId)), itsTempIconName},
                {Checked(NTessalineConfig::GetBkgImage(templateId)), itsTempBkgImgName},
            };
            for (const auto& decoration : decorations)
                if (CopyDecoration(decoration.first, decoration.second))
                    AddTempFileList(decoration.second);
        } catch (const std::exception& e) {
            SetLastError(PMBString(std::string("the template's decorations could not be copied: ") + e.what()),
                         tessaline::config::KindOf(e, PFailureKind::kFile),
                         tessaline::config::StepOf(e, PFailureStep::kTemplate));
            itsTemplateProblem = LastError();
            return false;
        }
    }
    return PSendMailHTML::SetHTMLTemplateId(id, force);
}

bool PSendTessaline::InsertPhoto(const PMBString& photo)
{
    return CopyPhoto(photo, 0);
}

bool PSendTessaline::PhotoThere(const WINFSObjectRef& source, const std::string& path)
{
    if (source.Exists(true))
        return true;
    SetLastError(PMBString("the photo " + path + " does not exist"), PFailureKind::kFile, PFailureStep::kPhoto);
    return false;
}

bool PSendTessaline::CopyPhoto(const PMBString& photo, std::size_t at)
{
    // An unreadable or odd path makes the file-system library throw; to the host
    // that is one more photo that cannot be inserted, and LastError says why.
    try {
        const std::string path = tessaline::platform::NativePath(photo.Std());
        WINFSObjectRef source(photo, true);
        if (!PhotoThere(source, path))
            return false;
        // The file goes out unchanged as an image/jpeg part: its content must be one,
        // whatever its name says. An empty or renamed file would go out as a photo
        // no reader can show, and the send would report success.
        const std::string start = tessaline::platform::ReadFileStart(path, 16);
        if (source.Type(true).Code() != itsPhotoType ||
            tessaline::imaging::RecogniseFormat(start) != tessaline::imaging::ImageFormat::Jpeg) {
            SetLastError(PMBString("the photo " + path + " is not a JPEG file: " +
                                   tessaline::imaging::DescribeContent(start, "a JPEG")),
                         PFailureKind::kMessage, PFailureStep::kPhoto);
            return false;
        }
        const PMBString copyName = AimPhotoCopy(source, at);
        if (copyName.IsEmpty()) {
            SetLastError(PMBString("the photo " + path + " already is the outbox copy"), PFailureKind::kMessage,
                         PFailureStep::kPhoto);
            return false;
        }
        // The digest is made of the bytes as they are copied, a chunk at a time: the
        // photo is read once, and need not fit in memory.
        tessaline::photo::PhotoDigest copy;
        const std::string target = tessaline::platform::NativePath(copyName.Std());
        tessaline::platform::CopyRegularFile(tessaline::platform::NativePath(source.FullPath(true).Std()), target,
                                             [&copy](const char* data, std::size_t size) { copy.Add(data, size); });
        AddTempFileList(copyName);
        RecordPhotoCopy(copy, source.FullPath(true), at, copyName);
        return true;
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("the photo cannot be used: ") + e.what()),
                     tessaline::config::KindOf(e, PFailureKind::kFile), tessaline::config::StepOf(e, PFailureStep::kPhoto));
    } catch (...) {
        SetLastError(PMBString("the photo cannot be used"), PFailureKind::kInternal, PFailureStep::kPhoto);
    }
    return false;
}

void PSendTessaline::RecordPhotoCopy(const tessaline::photo::PhotoDigest& copy, const PMBString& shownName,
                                     std::size_t at, const PMBString& target)
{
    tessaline::photo::InlineResource photo;
    photo.role = tessaline::photo::ResourceRole::kPhoto;
    photo.file = target.Std();
    photo.contentId = at == 0 ? itsImageId->AsString()
                              : tessaline::photo::AlbumContentId(itsImageId->AsString(), static_cast<unsigned>(at + 1));
    photo.shownName = shownName.Std();
    const std::string native = tessaline::platform::NativePath(target.Std());
    std::uint64_t size = 0;
    if (!tessaline::platform::FileStamp(native, &size, &photo.changed) || size != copy.Size())
        throw std::runtime_error("the copy " + native + " cannot be examined");
    photo.recorded = true;
    photo.size = copy.Size();
    photo.digest = copy.Value();
    // The album's placeholders take each photo's proportions as shown; a JPEG whose
    // header this reader does not know keeps the template's size.
    tessaline::imaging::JpegInfo info;
    std::string why;
    if (tessaline::imaging::ReadJpegInfo(native, info, why)) {
        photo.width = info.DisplayWidth();
        photo.height = info.DisplayHeight();
    }
    std::vector<tessaline::photo::InlineResource>& photos = itsImpl->photos;
    if (at < photos.size())
        photos[at] = photo;
    else
        photos.push_back(photo);
    itsImpl->Unsplit();
}

PMBString PSendTessaline::AimPhotoCopy(const WINFSObjectRef& source, std::size_t at)
{
    if (!WorkingFolderReady())
        throw std::runtime_error(LastError().Std());
    const std::string outgoing = Checked(NTessalineConfig::GetOutgoingImage()).Std();
    const PMBString target =
        itsWorkingFolder +
        PMBString(at == 0 ? outgoing : tessaline::photo::AlbumCopyName(outgoing, static_cast<unsigned>(at + 1)));
    if (at == 0)
        itsTempImageName = target;
    WINFSObjectRef destination(target, true);
    if (source.FullPath(true).CompareTo(destination.FullPath(true), kStringCompExact) == 0)
        return PMBString();
    return target;
}

std::vector<tessaline::photo::InlineResource> PSendTessaline::Resources() const
{
    using tessaline::photo::InlineResource;
    using tessaline::photo::ResourceRole;
    const long id = static_cast<long>(itsHTMLTemplateId);
    // A decoration's part is named after the template's file, not the outbox copy.
    std::vector<InlineResource> resources = {
        {ResourceRole::kBackgroundTexture, itsTempBkgTexName.Std(), itsBkgTexId->AsString(),
         Checked(NTessalineConfig::GetBkgTexture(id)).Std()},
        {ResourceRole::kBackgroundImage, itsTempBkgImgName.Std(), itsBkgImgId->AsString(),
         Checked(NTessalineConfig::GetBkgImage(id)).Std()},
        {ResourceRole::kSignatureIcon, itsTempIconName.Std(), itsIconId->AsString(),
         Checked(NTessalineConfig::GetSignatureIcon(id)).Std()},
    };
    // A photo put into the outbox by another route than the insertion has no name
    // of its own and nothing remembered of it.
    const std::vector<InlineResource>& photos = itsImpl->photos;
    if (photos.empty()) {
        InlineResource first;
        first.shownName = itsTempImageName.Std();
        first.file = itsTempImageName.Std();
        first.contentId = itsImageId->AsString();
        resources.push_back(first);
        return resources;
    }
    // The first photo's copy and Content-ID are the members a host may have changed.
    auto add = [&](std::size_t index) {
        InlineResource photo = photos[index];
        if (index == 0) {
            photo.file = itsTempImageName.Std();
            photo.contentId = itsImageId->AsString();
        }
        resources.push_back(photo);
    };
    if (itsImpl->current.empty())
        for (std::size_t i = 0; i < photos.size(); ++i)
            add(i);
    else
        for (std::size_t i : itsImpl->current)
            add(i);
    return resources;
}

extern "C" TESSALINE_API void* PSendTessalineConstructDefault(void* place)
{
    try {
        return new (place) PSendTessaline(kJpegType);
    } catch (...) {
        return nullptr;
    }
}
