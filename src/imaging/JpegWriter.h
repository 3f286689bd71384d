// The prepared photo's JPEG: pixels encoded by libjpeg-turbo, with the metadata the
// options keep placed between the encoder's JFIF header and its tables.
#ifndef TESSALINE_IMAGING_JPEGWRITER_H
#define TESSALINE_IMAGING_JPEGWRITER_H

#include "imaging/Picture.h"
#include "imaging/PhotoPreparation.h"

#include <string>
#include <vector>

namespace tessaline {
namespace imaging {

// Encodes w x h upright pixels of channels (1 or 3) at o.quality. fullChroma keeps
// colour at every pixel (4:4:4) instead of every second (4:2:0). The metadata comes
// from source: its colour profile always; with o.keepMetadata its EXIF block
// (marked upright, the location taken out unless o.keepLocation; a block that
// cannot be followed stays home) and comments; with both, its other blocks too.
// False, with why, when the encoder fails.
bool WriteJpeg(const std::vector<unsigned char>& pixels, unsigned w, unsigned h, unsigned channels,
               bool fullChroma, const Picture& source, const PrepareOptions& o, std::string& out,
               std::string& why);

// A colour profile as the APP2 "ICC_PROFILE" segments that carry it (a segment
// holds at most 65,519 of its bytes).
std::string IccSegments(const std::string& icc);

}  // namespace imaging
}  // namespace tessaline

#endif
