// A photo made fit for mail: turned upright, its long edge brought down to a chosen
// size, its location taken out.
//
// Decoding uses the DCT scaling of the JPEG library, so a large photo is decoded at
// little more than the size it is wanted at: memory stays near the output's pixels
// (a 20,000 x 20,000 photo wanted at 2,048 decodes at 2,500 x 2,500). Internal.
#ifndef TESSALINE_IMAGING_PHOTOPREPARATION_H
#define TESSALINE_IMAGING_PHOTOPREPARATION_H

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

// Prepares the JPEG in original. A photo that needs neither turning nor scaling keeps
// its image data byte for byte and loses only the metadata the options drop; any
// other is decoded, scaled, turned upright and encoded again, with its colour profile
// and the kept metadata carried over (the orientation then says upright).
// False, with why (a sentence for the user), for what is not an 8-bit JPEG in RGB or
// grey, for damaged data (the decoder's warnings count: a truncated photo is refused,
// not sent grey at the bottom) and for a photo too large to decode at that size.
bool PreparePhoto(const std::string& original, const PrepareOptions& options, PreparedPhoto& out,
                  std::string& why);

}  // namespace imaging
}  // namespace tessaline

#endif
