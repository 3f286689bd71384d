// A photo made fit for mail: read from any format taken (JPEG, HEIC/HEIF, AVIF, PNG, WebP;
// see PictureReader.h), turned upright, its long edge brought down to a chosen size
// with a Lanczos-3 filter, its location taken out, and written as a JPEG, which
// every mail reader shows. Internal.
#ifndef TESSALINE_IMAGING_PHOTOPREPARATION_H
#define TESSALINE_IMAGING_PHOTOPREPARATION_H

#include "imaging/ByteSource.h"

#include <string>

namespace tessaline {
namespace imaging {

struct PrepareOptions {
    unsigned longEdge = 2048;   // of the displayed photo; 0 keeps the photo's size
    int quality = 85;           // of a re-encoded photo, 1..100
    bool keepLocation = false;  // the EXIF GPS directory and the blocks that may repeat it
    bool keepMetadata = true;   // EXIF, comments; false keeps only the colour profile
};

struct PreparedPhoto {
    std::string jpeg;
    unsigned width = 0;    // as displayed, which is also as stored when re-encoded
    unsigned height = 0;
    bool reencoded = false;
};

// Prepares the picture in original. A JPEG that needs neither turning nor scaling
// keeps its image data byte for byte and loses only the metadata the options drop;
// any other picture is decoded, scaled, turned upright and encoded as a JPEG, with
// its colour profile and the kept metadata carried over (the orientation then says
// upright). Transparency is composited on white; an animation sends its first
// frame; a lossless source (PNG, lossless WebP) is encoded with full colour
// resolution (4:4:4), a photo with 4:2:0.
// False, with why (a sentence for the user), for a format not taken (named), an
// 8-bit JPEG that is not RGB or grey, damaged data (a JPEG decoder's warnings count:
// a truncated photo is refused, not sent grey at the bottom), a HEIC without a
// decoder for its codec, and a picture too large to decode at that size (for
// HEIC, PNG and WebP judged before the file is read whole).
// A HEIF is read piece by piece, anything else whole once its first bytes passed
// (see PictureReader.h); a read that fails gives false with original.Error() set.
bool PreparePhoto(ByteSource& original, const PrepareOptions& options, PreparedPhoto& out, std::string& why);
bool PreparePhoto(const std::string& original, const PrepareOptions& options, PreparedPhoto& out,
                  std::string& why);

}  // namespace imaging
}  // namespace tessaline

#endif
