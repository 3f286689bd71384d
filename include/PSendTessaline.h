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

#include <memory>

namespace tessaline {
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

class TESSALINE_API PSendTessaline : public PSendMailHTML {
public:
    explicit PSendTessaline(unsigned long type = 0x4A504547);   // the argument is not read
    PSendTessaline(const PSendTessaline& other);
    PSendTessaline& operator=(const PSendTessaline& other);
    ~PSendTessaline() override;

    PMBString GetTempImageName() const;
    bool SetHTMLTemplateId(unsigned long id, bool force) override;
    // Copies a JPEG photo into the outbox; false for a missing file, another type,
    // the outbox copy itself, or a failed copy, with LastError saying which.
    bool InsertPhoto(const PMBString& photo);
    // Copies a JPEG photo into the outbox made fit for mail, as how says: turned
    // upright (the EXIF orientation applied to the pixels), scaled down to the long
    // edge, encoded again; a photo that needs neither turning nor scaling keeps its
    // image data byte for byte. The colour profile is always kept; the location and
    // the other metadata as how says. The original file is only read. Decoding is
    // scaled, so memory stays near the size wanted, not the size taken.
    // False, with the reason in LastError() and nothing left in the outbox, for a
    // missing or unreadable file, one that is not an 8-bit RGB or grey JPEG, a
    // damaged one (a truncated photo is refused, not sent half grey), one too large
    // to decode at that size, the outbox copy itself, or a failed write.
    bool InsertPreparedPhoto(const PMBString& photo, const PPhotoPreparation& how);
    // The photo's size as a viewer that honours its EXIF orientation shows it (a
    // portrait phone photo stored 800 x 600 with orientation 6 is 600 x 800), read
    // from its header only; for sizing the placeholder with UpdatePlaceHolder. False,
    // with the reason in LastError(), when the file is not a readable JPEG.
    bool GetPhotoDisplaySize(const PMBString& photo, unsigned long* width, unsigned long* height);

protected:
    bool CreateHeader() override;
    bool FormatMessage() override;
    bool FormatHTMLPart();
    bool FormatImagePart();
    bool FormatBkgTexPart();
    bool FormatBkgImgPart();
    bool FormatIconPart();
    // The work of the four above: adds one base64 Image part for file unless the
    // HTML does not want it; false when wanted and the file cannot be read.
    // Sets itsTempImageName to the photo's path in the working folder; false when
    // source already is that file (nothing may be copied onto itself). Throws
    // std::runtime_error when the object has no working folder.
    bool AimPhotoCopy(const WINFSObjectRef& source);
    // The part is "inline" and carries the file name shownName ends with.
    bool FormatResourcePart(bool wanted, const PMBString& file, const char* subtype,
                            const tessaline::mime::MsgId& id, const PMBString& shownName);

    PMBString itsTempImageName;
    PMBString itsTempBkgTexName;
    PMBString itsTempBkgImgName;
    PMBString itsTempIconName;
    PMBString itsPhotoName;   // the inserted photo's own path, for the name its part carries
    std::unique_ptr<tessaline::mime::MsgId> itsImageId;
    std::unique_ptr<tessaline::mime::MsgId> itsBkgTexId;
    std::unique_ptr<tessaline::mime::MsgId> itsBkgImgId;
    std::unique_ptr<tessaline::mime::MsgId> itsIconId;
    unsigned long itsPhotoType;
    bool itsHasBkgTex;
    bool itsHasBkgImg;
    bool itsHasImage;
    bool itsHasIcon;
};

// Constructs a PSendTessaline with the default argument in the memory at place.
// Returns place, or nullptr when the construction failed (nothing is left to destroy).
extern "C" TESSALINE_API void* PSendTessalineConstructDefault(void* place);

#endif
