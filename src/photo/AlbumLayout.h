// How an album of several photos is laid out in one photo mail: the template's photo
// block (the User-photo marker's photo line and the placeholder attribute line under
// it) once per photo, in order, each copy naming its own part and sized to its own
// photo; and the names and Content-IDs the further photos get. Internal to the photo
// mail; pure functions, nothing cached.
#ifndef TESSALINE_PHOTO_ALBUMLAYOUT_H
#define TESSALINE_PHOTO_ALBUMLAYOUT_H

#include <string>
#include <vector>

namespace tessaline {
namespace photo {

// One copy of the photo block: the Content-ID without its angle brackets, and the
// photo's size as shown (0 x 0 when not known: the template's size stays).
struct PhotoCopy {
    std::string reference;
    unsigned long width = 0;
    unsigned long height = 0;
};

// The image line of a marked photo or decoration with its file reference made a
// "cid:" one: everything from its last "<img src=\"" on is replaced, and the rest of
// the tag is expected on the lines that follow.
std::string ImageLineWithReference(const std::string& line, const std::string& reference);

// The lines the photo block becomes, each ended by "\n": for every copy, the image
// line with its reference, then the attribute line with the height of its height=""
// made that photo's proportions at the width its width="" gives. The attribute line's
// text behind the tag's closing ">" (the cell's "</td>", say) follows the last copy
// only, so the photos stand in the one place the template has for the photo; a "<br>"
// separates the copies. An attribute line without ">" is closed by one for every copy
// but the last. No copies give nothing.
std::string RepeatPhotoBlock(const std::string& imageLine, const std::string& attributeLine,
                             const std::vector<PhotoCopy>& copies);

// The working copy's name of photo number (counted from 1; 2 and on) of an album
// whose first photo's copy is named first: "image.jpg" gives "image-2.jpg".
std::string AlbumCopyName(const std::string& first, unsigned number);

// The Content-ID of photo number (2 and on) from the first photo's ("<local@host>"
// gives "<local.2@host>"): unique within the mail, of the same form.
std::string AlbumContentId(const std::string& first, unsigned number);

// The name a part carries: the last component of the path (after "/" or "\").
std::string BaseName(const std::string& path);

}  // namespace photo
}  // namespace tessaline

#endif
