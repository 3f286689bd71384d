// The photo mail's message: a multipart/related entity whose root is the rewritten
// HTML, followed by one base64 part for each resource that the HTML refers to.
#include "PSendTessaline.h"

#include "PlatformFiles.h"
#include "mime/Message.h"
#include "mime/TextEncoding.h"
#include "photo/AlbumLayout.h"
#include "photo/InlineResource.h"
#include "photo/PhotoMailState.h"
#include "photo/PhotoDigest.h"

#include <string>
#include <utility>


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
    // A split album's mails are told apart by their subjects, and a reader without
    // HTML learns which photos came.
    const Impl& album = *itsImpl;
    if (album.count > 1) {
        const std::string numbered =
            "(" + std::to_string(album.number) + "/" + std::to_string(album.count) + ")";
        itsMessage->GetHeaders().SetFieldBody("Subject",
                                              Subject().IsEmpty() ? numbered : Subject().Std() + " " + numbered);
    } else if (Subject().IsEmpty()) {
        itsMessage->GetHeaders().RemoveField("Subject");   // a numbered mail's, built before
    }
    std::string names;
    if (itsHasImage)
        for (const tessaline::photo::InlineResource& resource : Resources())
            if (resource.role == tessaline::photo::ResourceRole::kPhoto)
                names += "\r\n" + tessaline::photo::BaseName(resource.shownName);
    AddTextAlternative(names.empty() ? names : (names.find("\r\n", 2) == std::string::npos ? "Photo:" : "Photos:") + names);
    return true;
}

bool PSendTessaline::FormatRole(tessaline::photo::ResourceRole role, bool wanted)
{
    if (!wanted)
        return true;
    for (const tessaline::photo::InlineResource& resource : Resources())
        if (resource.role == role && !FormatResourcePart(resource))
            return false;
    return true;
}

bool PSendTessaline::FormatBkgTexPart()
{
    return FormatRole(tessaline::photo::ResourceRole::kBackgroundTexture, itsHasBkgTex);
}

bool PSendTessaline::FormatBkgImgPart()
{
    return FormatRole(tessaline::photo::ResourceRole::kBackgroundImage, itsHasBkgImg);
}

bool PSendTessaline::FormatIconPart()
{
    return FormatRole(tessaline::photo::ResourceRole::kSignatureIcon, itsHasIcon);
}

bool PSendTessaline::FormatImagePart()
{
    return FormatRole(tessaline::photo::ResourceRole::kPhoto, itsHasImage);
}

bool PSendTessaline::FormatResourcePart(const tessaline::photo::InlineResource& resource)
{
    const std::string native = tessaline::platform::NativePath(resource.file);
    // The file is read and encoded only as the message is written, straight into the
    // output: a photo's bytes and its base64 text never have to exist whole.
    auto content = tessaline::mime::Base64FileContent(native);
    if (!content)
        return false;
    // A recorded copy waits in the outbox between its insertion and the send: one
    // cut short or replaced meanwhile would go out as a broken or foreign picture. A
    // copy of the size and time of change recorded is the one written (its bytes are
    // read once more only when either differs).
    if (resource.recorded) {
        tessaline::photo::PhotoDigest now;
        std::uint64_t size = 0;
        std::int64_t changed = 0;
        const bool unchanged = tessaline::platform::FileStamp(native, &size, &changed) && size == resource.size &&
                               changed == resource.changed;
        if (!unchanged && (!tessaline::photo::DigestFile(native, &now) || now.Size() != resource.size ||
                           now.Value() != resource.digest)) {
            SetLastError(PMBString("the photo's working copy " + native + " is no longer the photo inserted (" +
                                   std::to_string(resource.size) + " bytes were inserted, it now holds " +
                                   std::to_string(now.Size()) + ")"),
                         PFailureKind::kFile, PFailureStep::kPhoto);
            return false;
        }
    }
    auto part = tessaline::mime::BodyPart::NewBodyPart();
    tessaline::mime::Headers& headers = part->GetHeaders();
    // The order of the fields on the wire is the order of these calls.
    headers.ContentType().SetTypeStr("Image");
    headers.ContentType().SetSubtypeStr(tessaline::photo::SubtypeOf(resource.role));
    headers.SetFieldBody("Content-Id", resource.contentId);
    headers.SetFieldBody("Content-Transfer-Encoding", "base64");
    // Readers that list the parts name them by this, not by the outbox copy's name.
    // The name comes from the file system, so it travels in the file system's
    // charset where that is not the host's text charset (Windows: the ANSI code page).
    std::string nameCharset = tessaline::platform::FileNameCharset();
    if (nameCharset.empty())
        nameCharset = BuildCharset();
    headers.SetFieldBody("Content-Disposition",
                         tessaline::mime::DispositionText("inline", resource.shownName, nameCharset));
    part->GetBody().SetContent(std::move(content));
    itsMessage->GetBody().AddBodyPart(std::move(part));
    return true;
}
