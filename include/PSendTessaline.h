// PSendTessaline: the photo mail.
//
// An HTML message from a template whose photo and three decorations (background
// texture, background image, signature icon) travel inside the message as base64
// parts of a multipart/related entity, referenced from the HTML by "cid:". The
// object holds four Content-IDs made at construction and the outbox paths of the
// four files; SetHTMLTemplateId copies the template's decorations and InsertPhoto
// the user's JPEG into the outbox (recorded as temporary files, see PSendMailHTML).
//
// Sending: the HTML part comes first, then one part per resource that the HTML
// refers to. A referenced photo that cannot be read makes SendMail fail before any
// connection; a missing decoration only leaves its part out.
#ifndef TESSALINE_PSENDTESSALINE_H
#define TESSALINE_PSENDTESSALINE_H

#include "PSendMailHTML.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaline {
namespace photo {
class PhotoDigest;
struct InlineResource;
enum class ResourceRole;
}
namespace mime {
class MsgId;
}
}

class WINFSObjectRef;

// How InsertPreparedPhoto makes a photo fit for mail. The defaults suit a phone or
// camera photo sent to a person: upright, 2048 pixels on its long edge at most,
// JPEG quality 85, without the position where it was taken.
struct PPhotoPreparation {
    unsigned long itsLongEdge;   // of the photo as displayed; never scaled up; 0 keeps the size
    int itsQuality;              // 1..100, for a photo that is encoded again
    bool itsKeepLocation;        // false removes the GPS position and the blocks that may repeat it
    bool itsKeepMetadata;        // false keeps only the colour profile (the location goes too)
    PPhotoPreparation() : itsLongEdge(2048), itsQuality(85), itsKeepLocation(false), itsKeepMetadata(true) {}
};

// The photo mail (see the top of this file).
class TESSALINE_API PSendTessaline : public PSendMailHTML {
public:
    // An HTML message whose four Content-IDs, distinct from each other, are made now
    // from the clock's second, the thread and the host name; the outbox names of the
    // photo and the decorations are fixed too. photoType is a four-character file type
    // code, first letter in the most significant byte (0x4A504547 is "JPEG"); it is
    // kept for the hosts that pass one, and any value gives the same object: the
    // working photo is always a JPEG, whatever format the photo given was.
    explicit PSendTessaline(unsigned long photoType = 0x4A504547);
    // Shares other's files and carries the same Content-IDs (each a copy).
    PSendTessaline(const PSendTessaline& other);
    // As the copy constructor.
    PSendTessaline& operator=(const PSendTessaline& other);
    ~PSendTessaline() override;

    PMBString GetTempImageName() const;   // the photo's path in the outbox, whether it exists or not
    // Copies the template's three decorations into the outbox (a missing one is
    // left out), then the template as PSendMailHTML does. False, with LastError(),
    // when a decoration or the template cannot be copied; nothing is copied when
    // force is false and id is the template already copied.
    bool SetHTMLTemplateId(unsigned long id, bool force) override;
    // Copies a JPEG photo into the outbox; false for a missing file, one that is no
    // regular file (a FIFO, a device, a directory: refused before it is read), an
    // empty one or one whose content is no JPEG whatever its name says, the outbox
    // copy itself, or a failed copy, with LastError saying which.
    bool InsertPhoto(const PMBString& photo);
    // Copies a photo (JPEG, HEIC/HEIF, AVIF, PNG or WebP, told by its content) into the
    // outbox made fit for mail as a JPEG, as how says: turned upright (the EXIF
    // orientation, or a HEIC's own rotation and mirroring, applied to the pixels),
    // scaled down to the long edge, encoded again; a JPEG that needs neither turning
    // nor scaling keeps its image data byte for byte. Transparency is shown on white,
    // an animation sends its first frame. The colour profile is always kept (a HEIC
    // that states its colours as nclx code points gets one made from them); the
    // location and the other metadata as how says. The photo's part is named after
    // the photo with a .jpg ending. The original file is only read. A JPEG's decoding
    // is scaled, so memory stays near the size wanted, not the size taken.
    // False, with the reason in LastError() and nothing left in the outbox, for a
    // missing or unreadable file, one of a format not taken (named, and refused from
    // its first bytes), a CMYK or 12-bit JPEG, a damaged one (a truncated photo is
    // refused, not sent half grey), a HEIC or AVIF this build has no decoder for, an
    // HDR (PQ or HLG) one, one too large to decode at that size (a HEIC, PNG or WebP
    // refused from its header, before the file is read whole), the outbox copy
    // itself, or a failed write.
    bool InsertPreparedPhoto(const PMBString& photo, const PPhotoPreparation& how);
    // The photo's size as a viewer that honours its EXIF orientation shows it (a
    // portrait phone photo stored 800 x 600 with orientation 6 is 600 x 800), read
    // from its header only; for sizing the placeholder with UpdatePlaceHolder. False,
    // with the reason in LastError(), when the file is not a readable JPEG.
    bool GetPhotoDisplaySize(const PMBString& photo, unsigned long* width, unsigned long* height);

protected:
    bool CreateHeader() override;   // multipart/related with a root of type text/html
    // The parts, from an empty body: the HTML, then each decoration the HTML
    // refers to (one that cannot be read is left out), then the photo. False, with
    // LastError(), when the HTML or a referenced photo cannot be read.
    bool FormatMessage() override;
    // The working file as the root part, each marked reference turned into a "cid:"
    // one; records which resources the HTML wants. False when the file is missing.
    bool FormatHTMLPart();
    // Each adds its resource's base64 part (the photo's: "inline", named after the
    // photo inserted) unless the HTML does not want it; false when it is wanted and
    // its file cannot be read, or the photo's copy is no longer what was inserted.
    bool FormatImagePart();    // the photo's part
    bool FormatBkgTexPart();   // the background texture's part
    bool FormatBkgImgPart();   // the background image's part
    bool FormatIconPart();     // the signature icon's part
    PMBString itsTempImageName;    // the photo's copy in the working folder
    PMBString itsTempBkgTexName;   // the background texture's copy
    PMBString itsTempBkgImgName;   // the background image's copy
    PMBString itsTempIconName;     // the signature icon's copy
    std::unique_ptr<tessaline::mime::MsgId> itsImageId;    // the photo part's Content-ID; never null
    std::unique_ptr<tessaline::mime::MsgId> itsBkgTexId;   // the texture part's; never null
    std::unique_ptr<tessaline::mime::MsgId> itsBkgImgId;   // the background image part's; never null
    std::unique_ptr<tessaline::mime::MsgId> itsIconId;     // the icon part's; never null
    unsigned long itsPhotoType;    // the file type InsertPhoto takes: "JPEG"
    bool itsHasBkgTex;             // the HTML refers to the texture (set by FormatHTMLPart)
    bool itsHasBkgImg;             // the HTML refers to the background image
    bool itsHasImage;              // the HTML refers to the photo
    bool itsHasIcon;               // the HTML refers to the signature icon

private:
    struct Impl;
    // Sets itsTempImageName to the photo's path in the working folder; false when
    // source already is that file (nothing may be copied onto itself). Throws
    // std::runtime_error when the object has no working folder (see WorkingFolderReady).
    bool AimPhotoCopy(const WINFSObjectRef& source);
    // Remembers the photo's working copy as just written, with the bytes copy
    // digested, and the name its part carries (after shownName). Throws
    // std::runtime_error when the copy cannot be examined or is not of that size.
    void RecordPhotoCopy(const tessaline::photo::PhotoDigest& copy, const PMBString& shownName);
    // Every inline resource the message may carry, in the order of their parts: the
    // three decorations, then the photo.
    std::vector<tessaline::photo::InlineResource> Resources() const;
    // Adds one base64 image part for the resource; false when its file cannot be read
    // or, for a recorded copy, is no longer what was written (LastError says so).
    bool FormatResourcePart(const tessaline::photo::InlineResource& resource);
    // Formats every resource of role with FormatResourcePart, when the HTML wants it;
    // false at the first that fails.
    bool FormatRole(tessaline::photo::ResourceRole role, bool wanted);

    std::unique_ptr<Impl> itsImpl;   // never null
};

// Constructs a PSendTessaline with the default argument in the memory at place.
// Returns place, or nullptr when the construction failed (nothing is left to destroy).
extern "C" TESSALINE_API void* PSendTessalineConstructDefault(void* place);

#endif
