// The photo mail's message: a multipart/related entity whose root is the rewritten
// HTML, followed by one base64 part for each resource that the HTML refers to.
#include "PSendTessaline.h"

#include "NTessalineConfig.h"
#include "PlatformFiles.h"
#include "config/Checked.h"
#include "mime/Message.h"
#include "mime/TextEncoding.h"
#include "photo/PhotoDigest.h"

#include <string>
#include <utility>

using tessaline::config::Checked;

bool PSendTessaline::CreateHeader()
{
    if (!itsMessage)
        return false;
    // A fresh type, as for the HTML mail.
    itsMessage->GetHeaders().ContentType() = tessaline::mime::MediaType();
    SetTypeStr("Multipart");
    SetSubtypeStr("Related");
    tessaline::mime::MediaType& type = itsMessage->GetHeaders().ContentType();
    type.CreateBoundary();
    // Readers pick the root part's kind from this parameter (RFC 2387).
    type.SetParameter("type", "text/html");
    AutomaticHeader();
    return true;
}

bool PSendTessaline::FormatMessage()
{
    // Every formatting starts from an empty body: a message sent again (after a
    // failed delivery, say) must not carry its parts twice.
    itsMessage->GetBody() = tessaline::mime::Body();
    if (!TemplateCopied() || !EditingWritten())
        return false;
    if (!FormatHTMLPart()) {
        SetLastError(PMBString("the working HTML file could not be read: " +
                               tessaline::platform::NativePath(itsTempHTMLName.Std())),
                     PFailureKind::kFile, PFailureStep::kTemplate);
        return false;
    }
    // Each decoration is attempted on its own: one that cannot be read leaves only
    // its own part out, and the mail still shows the photo.
    FormatBkgTexPart();
    FormatBkgImgPart();
    FormatIconPart();
    // The photo is the point of the mail: when the HTML shows it but it cannot be
    // read, nothing is sent rather than a mail with a broken picture.
    if (!FormatImagePart()) {
        if (LastError().IsEmpty())
            SetLastError(PMBString("the photo could not be read: " +
                                   tessaline::platform::NativePath(itsTempImageName.Std())),
                         PFailureKind::kFile, PFailureStep::kPhoto);
        return false;
    }
    AddTextAlternative();
    return true;
}

bool PSendTessaline::FormatBkgTexPart()
{
    return FormatResourcePart(itsHasBkgTex, itsTempBkgTexName, "gif", *itsBkgTexId,
                              Checked(NTessalineConfig::GetBkgTexture(static_cast<long>(itsHTMLTemplateId))));
}

bool PSendTessaline::FormatBkgImgPart()
{
    return FormatResourcePart(itsHasBkgImg, itsTempBkgImgName, "gif", *itsBkgImgId,
                              Checked(NTessalineConfig::GetBkgImage(static_cast<long>(itsHTMLTemplateId))));
}

bool PSendTessaline::FormatIconPart()
{
    return FormatResourcePart(itsHasIcon, itsTempIconName, "gif", *itsIconId,
                              Checked(NTessalineConfig::GetSignatureIcon(static_cast<long>(itsHTMLTemplateId))));
}

bool PSendTessaline::FormatImagePart()
{
    // A photo inserted by another route than InsertPhoto has no name of its own.
    return FormatResourcePart(itsHasImage, itsTempImageName, "jpeg", *itsImageId,
                              itsPhotoName.IsEmpty() ? itsTempImageName : itsPhotoName, true);
}

bool PSendTessaline::FormatResourcePart(bool wanted, const PMBString& file, const char* subtype,
                                        const tessaline::mime::MsgId& id, const PMBString& shownName,
                                        bool isPhoto)
{
    if (!wanted)
        return true;
    // The file is read and encoded only as the message is written, straight into the
    // output: a photo's bytes and its base64 text never have to exist whole.
    auto content = tessaline::mime::Base64FileContent(tessaline::platform::NativePath(file.Std()));
    if (!content)
        return false;
    // The copy waits in the outbox between InsertPhoto and the send: one cut short
    // or replaced meanwhile would go out as a broken or foreign picture. A copy of
    // the size and time of change recorded is the one written (its bytes are read
    // once more only when either differs).
    tessaline::photo::PhotoDigest now;
    std::uint64_t size = 0;
    std::int64_t changed = 0;
    const std::string native = tessaline::platform::NativePath(file.Std());
    const bool unchanged = tessaline::platform::FileStamp(native, &size, &changed) && size == itsPhotoSize &&
                           changed == itsPhotoChanged;
    if (isPhoto && itsPhotoRecorded && !unchanged &&
        (!tessaline::photo::DigestFile(native, &now) || now.Size() != itsPhotoSize ||
         now.Value() != itsPhotoDigest)) {
        SetLastError(PMBString("the photo's working copy " + tessaline::platform::NativePath(file.Std()) +
                               " is no longer the photo inserted (" + std::to_string(itsPhotoSize) +
                               " bytes were inserted, it now holds " + std::to_string(now.Size()) + ")"),
                     PFailureKind::kFile, PFailureStep::kPhoto);
        return false;
    }
    auto part = tessaline::mime::BodyPart::NewBodyPart();
    tessaline::mime::Headers& headers = part->GetHeaders();
    // The order of the fields on the wire is the order of these calls.
    headers.ContentType().SetTypeStr("Image");
    headers.ContentType().SetSubtypeStr(subtype);
    headers.SetFieldBody("Content-Id", id.AsString());
    headers.SetFieldBody("Content-Transfer-Encoding", "base64");
    // Readers that list the parts name them by this, not by the outbox copy's name.
    // The name comes from the file system, so it travels in the file system's
    // charset where that is not the host's text charset (Windows: the ANSI code page).
    std::string nameCharset = tessaline::platform::FileNameCharset();
    if (nameCharset.empty())
        nameCharset = BuildCharset();
    headers.SetFieldBody("Content-Disposition",
                         tessaline::mime::DispositionText("inline", shownName.Std(), nameCharset));
    part->GetBody().SetContent(std::move(content));
    itsMessage->GetBody().AddBodyPart(std::move(part));
    return true;
}
