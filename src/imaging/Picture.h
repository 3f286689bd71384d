// What a reader gives: a picture's pixels as stored, what it takes to show them
// upright, and the metadata that travels with it. Every format's reader fills one
// (see PictureReader.h); planning, resampling and writing know no format.
#ifndef TESSALINE_IMAGING_PICTURE_H
#define TESSALINE_IMAGING_PICTURE_H

#include <cstddef>
#include <string>
#include <vector>

namespace tessaline {
namespace imaging {

// The most decoded pixel bytes one preparation may hold (the resampled and turned
// copies are smaller): 96 megapixels of RGB. A reader refuses, before decoding, a
// picture whose decoded pixels would pass it.
constexpr std::size_t kMaxDecodedBytes = std::size_t(96) * 1000 * 1000 * 3;

struct Picture {
    unsigned width = 0;      // as decoded, before the orientation is applied
    unsigned height = 0;
    // As the file stores it: more than width x height when the decoder scaled down.
    unsigned sourceWidth = 0;
    unsigned sourceHeight = 0;
    double scale = 1.0;   // decoded pixels per source pixel (a JPEG's DCT scaling)
    unsigned channels = 3;   // 1 (grey) or 3 (RGB), 8 bits each, interleaved, rows without gaps
    std::vector<unsigned char> pixels;
    // The EXIF orientation (1..8) that still has to be applied to show it upright;
    // 1 when the reader applied the file's own transforms already.
    int orientation = 1;
    std::string icc;    // the colour profile the pixels are in; empty means sRGB
    std::string exif;   // an APP1 payload ("Exif\0\0" and a TIFF block), empty when none
    // A JPEG's other metadata blocks (comments, XMP, IPTC, makers' blocks), each a
    // whole segment with its marker and length, as the source had them.
    std::vector<std::string> otherSegments;
    bool lossless = false;   // the source kept every pixel exactly (a screenshot, a drawing)
    unsigned DisplayWidth() const { return orientation >= 5 ? height : width; }
    unsigned DisplayHeight() const { return orientation >= 5 ? width : height; }
};

// Pixels with alpha (grey+alpha or RGBA) made opaque over white, as a mail reader
// that shows no transparency would show the picture on a white page; in place, the
// result has channels - 1 channels and takes the front of the buffer.
void CompositeOnWhite(std::vector<unsigned char>& pixels, unsigned channelsWithAlpha);

// True when width x height x channels fits kMaxDecodedBytes; otherwise false with
// the sentence that says so.
bool FitsDecodeLimit(unsigned width, unsigned height, unsigned channels, std::string& why);

}  // namespace imaging
}  // namespace tessaline

#endif
