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
//
// An album: AddPreparedPhoto and AddPhoto put further photos behind the first (the
// one InsertPhoto and InsertPreparedPhoto insert or replace), each its own part
// with its own Content-ID, named after its source. The template's photo block is
// repeated once per photo, in order, each copy's placeholder sized to its photo's
// proportions (with one photo the block stays as the host edited it). The text
// part, where there is one, lists the photos' names. An album too large for one
// mail is split into several (SplitAlbum, SendAlbum), photos in order, each mail
// with the text, the decorations and the subject followed by " (1/3)", " (2/3)"...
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

class NMailServer;
class PMailSession;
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

    // Adds a photo behind the photos the mail has, prepared as InsertPreparedPhoto
    // prepares one (it becomes the first when there is none yet); false, with the
    // same reasons, and the album unchanged, when it cannot be.
    bool AddPreparedPhoto(const PMBString& photo, const PPhotoPreparation& how);
    // Adds a JPEG as it is behind the photos the mail has, as InsertPhoto copies one.
    bool AddPhoto(const PMBString& photo);
    unsigned long PhotoCount() const;   // the photos inserted or added
    // The working copy of the photo at index (0 is GetTempImageName()); "" past the last.
    PMBString GetTempImageName(unsigned long index) const;
    // Plans the mails the album goes as, so that each is at most limit bytes as it
    // will go (MessageSize: base64, header and text included): as few as may be,
    // photos in order, each mail holding at least one. limit 0, or an album that
    // fits, gives one mail. *mails (when given) is their number. Every change of the
    // photos brings the album back to one mail. False, with LastError() naming the
    // photo and both sizes, when a photo makes a mail over the limit on its own;
    // false where BuildMessage would be (recipients, template, ...).
    bool SplitAlbum(std::uint64_t limit, unsigned long* mails);
    // The number of mails of the last split; 1 before any.
    unsigned long AlbumMailCount() const;
    // Which mail of the split the later builds and sends make (BuildMessage,
    // WriteMessage, MessageSize, SendMail, PMailSession::Send, NMailQueue::Enqueue):
    // number 1 to AlbumMailCount(), or 0 for the whole album as one mail (as before
    // any split). False for a number past the last.
    bool SelectAlbumMail(unsigned long number);
    // Sends the album over one connection to the server's current record, in as
    // many mails as the smallest of these limits asks: limit (bytes; 0 for none), the
    // record's "Maximum mail size (KB)" and the size its EHLO reply states. The
    // progress handler is told of the whole album: bytes of all its mails sent, of
    // all. False, with LastError() set, when a photo alone is over the limit (before
    // connecting where the limit is known then, otherwise before any mail goes), or
    // when a mail fails: the mails before it were sent, LastError() says which.
    bool SendAlbum(NMailServer* server, std::uint64_t limit = 0);
    // The same over a session that is open (to the same recipients again, say): the
    // limits are limit and the session's SizeLimit(); the session stays open.
    bool SendAlbum(PMailSession& session, std::uint64_t limit = 0);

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
    // The work of InsertPhoto and AddPhoto, InsertPreparedPhoto and AddPreparedPhoto:
    // the photo at index at (replaced, or added behind the last).
    bool CopyPhoto(const PMBString& photo, std::size_t at);
    bool PreparePhoto(const PMBString& photo, const PPhotoPreparation& how, std::size_t at);
    // Whether source, the photo given as path, is there; false with LastError saying
    // so. Throws what the file-system library throws for an odd path.
    bool PhotoThere(const WINFSObjectRef& source, const std::string& path);
    // The path in the working folder of the copy of photo at (itsTempImageName, set
    // now, for the first); "" when source already is that file (nothing may be
    // copied onto itself). Throws std::runtime_error when the object has no working
    // folder (see WorkingFolderReady).
    PMBString AimPhotoCopy(const WINFSObjectRef& source, std::size_t at);
    // Remembers the working copy of photo at as just written to target, with the
    // bytes copy digested, and the name its part carries (after shownName). Throws
    // std::runtime_error when the copy cannot be examined or is not of that size.
    void RecordPhotoCopy(const tessaline::photo::PhotoDigest& copy, const PMBString& shownName, std::size_t at,
                         const PMBString& target);
    // The size of the mail of the photos given as mail number of count (0 of 0:
    // without a number in the subject), as MeasureMessage gives it.
    bool MeasureAlbumMail(const std::vector<std::size_t>& photos, unsigned long number, unsigned long count,
                          std::uint64_t* size, std::uint64_t* wire);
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
