// The reader step: any accepted picture, told by its first bytes, turned into a
// Picture (pixels as stored, the orientation still to apply, the colour profile and
// the EXIF block). One reader per format, each in its own file; all share this
// contract.
//
// longEdge is the displayed long edge the picture is wanted at (0: its own size). A
// reader whose decoder can scale while decoding (JPEG) decodes at the smallest size
// that still holds that many pixels; the others decode at the stored size.
// False, with why (a sentence for the user), for damaged data, a picture too large
// to decode (kMaxDecodedBytes, checked from the header before any pixel is decoded,
// and for HEIF, PNG and WebP before the file is read whole), a HEIF whose codec this
// build cannot decode, and a format that is not taken (named). Transparency is
// composited on white; an animation gives its first frame. None throws.
#ifndef TESSALINE_IMAGING_PICTUREREADER_H
#define TESSALINE_IMAGING_PICTUREREADER_H

#include "imaging/ByteSource.h"
#include "imaging/Picture.h"

#include <string>

namespace tessaline {
namespace imaging {

// A HEIF is read piece by piece (libheif takes its boxes and the primary image's
// data, not the thumbnails, the other images or the rest of the file), a JPEG
// streams into its decoder a chunk at a time; PNG and WebP are judged from their
// first bytes (CanRead) and only then read whole. A failing read gives false with
// in.Error() set.
bool ReadPicture(ByteSource& in, unsigned longEdge, Picture& out, std::string& why);

bool ReadJpegPicture(ByteSource& jpeg, unsigned longEdge, Picture& out, std::string& why);
bool ReadHeifPicture(ByteSource& heif, unsigned longEdge, Picture& out, std::string& why);
bool ReadPngPicture(const std::string& png, unsigned longEdge, Picture& out, std::string& why);
bool ReadWebPPicture(const std::string& webp, unsigned longEdge, Picture& out, std::string& why);

// A JPEG's image data decoded at its smallest scale, only to prove it is whole
// before its data is sent as it is; false, with why, when it is damaged.
bool JpegIsWhole(const std::string& jpeg, std::string& why);
// A JPEG's bytes from its start through its first SOS marker at least (what
// ScanSegments needs), read without its image data where the header allows;
// false, with why, when it is no JPEG, its header is damaged or a read fails.
bool ReadJpegHeader(ByteSource& jpeg, std::string& header, std::string& why);

// Whether a file that begins with start (its first kRecognitionBytes) is a picture
// this build can read, asked before the file is read whole: false, with why, for a
// format that is not taken, for a HEIF whose codec has no decoder here, and for a
// PNG or WebP whose header states a size that cannot fit kMaxDecodedBytes. A header
// these bytes do not hold whole passes: the reader names the damage.
bool CanRead(const std::string& start, std::string& why);
bool HeifDecoderPresent(const std::string& start, std::string& why);
bool PngHeaderFits(const std::string& start, std::string& why);
bool WebPHeaderFits(const std::string& start, std::string& why);

// The sentence that refuses what is not a picture we take.
std::string NotTaken(const std::string& start);

}  // namespace imaging
}  // namespace tessaline

#endif
