// JPEG files as a photo mail needs them: the segments before the image data, the
// stored and displayed size, and the EXIF edits that keep a photo's location private.
//
// Nothing here decodes pixels (see PhotoPreparation.h). Every reader is bounded by
// the bytes it is given and rejects what does not parse; none throws.
#ifndef TESSALINE_IMAGING_JPEG_H
#define TESSALINE_IMAGING_JPEG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaline {
namespace imaging {

// One marker segment before the image data: its marker byte (0xE1 for APP1) and
// where its payload (after the two length bytes) lies in the file.
struct Segment {
    unsigned char marker;
    std::size_t begin;    // offset of the 0xFF of the marker
    std::size_t payload;  // offset of the first payload byte
    std::size_t size;     // payload bytes
};

// What the header says about a photo. Orientation is the EXIF value 1..8 (1 when
// the photo has none or an unusable one).
struct JpegInfo {
    unsigned width = 0;         // as stored
    unsigned height = 0;
    unsigned components = 0;
    unsigned precision = 0;     // bits per sample
    bool progressive = false;
    int orientation = 1;
    // As a viewer that honours the orientation shows it.
    unsigned DisplayWidth() const { return orientation >= 5 ? height : width; }
    unsigned DisplayHeight() const { return orientation >= 5 ? width : height; }
};

// The segments from SOI up to (not including) the first SOS, and the offset of that
// SOS. False, with why, when the bytes are not a JPEG or a segment runs past the end.
bool ScanSegments(const std::string& jpeg, std::vector<Segment>& segments, std::size_t& scanStart,
                  std::string& why);

// The header facts from the segments of jpeg; false when there is no frame header.
bool InfoFromSegments(const std::string& jpeg, const std::vector<Segment>& segments, JpegInfo& info,
                      std::string& why);

// The same from a file, reading only its header segments (never the image data).
bool ReadJpegInfo(const std::string& path, JpegInfo& info, std::string& why);

// EXIF edits on the payload of an APP1 "Exif" segment, made in place so that no
// offset inside it moves. Each returns false when the EXIF structure cannot be
// followed; the caller then drops the segment rather than send what it cannot read.
bool IsExif(const std::string& jpeg, const Segment& s);
int ExifOrientation(const char* payload, std::size_t size);   // 1..8, 1 when absent
// Removes the GPS directory: its entries and values are zeroed and its pointer is
// taken out of the first directory.
bool ExifRemoveLocation(char* payload, std::size_t size);
// Sets the orientation (when the tag is there) and unlinks the thumbnail, which
// would show the old orientation.
bool ExifMarkUpright(char* payload, std::size_t size);

}  // namespace imaging
}  // namespace tessaline

#endif
