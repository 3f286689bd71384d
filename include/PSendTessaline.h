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
    bool FormatResourcePart(bool wanted, const PMBString& file, const char* subtype,
                            const tessaline::mime::MsgId& id);

    PMBString itsTempImageName;
    PMBString itsTempBkgTexName;
    PMBString itsTempBkgImgName;
    PMBString itsTempIconName;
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
