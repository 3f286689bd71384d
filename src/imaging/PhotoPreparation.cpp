// The road of a photo: read (any accepted format), plan the size, resample, turn
// upright, write a JPEG. A JPEG that needs neither scaling nor turning keeps its
// image data; everything else is written anew, because a mail reader shows JPEG
// everywhere and HEIC, WebP and large PNGs in few places.
#include "imaging/PhotoPreparation.h"

#include "imaging/ImageFormat.h"
#include "imaging/Jpeg.h"
#include "imaging/JpegWriter.h"
#include "imaging/Orientation.h"
#include "imaging/PictureReader.h"
#include "imaging/Resample.h"
#include "imaging/SizePlan.h"

#include <cstring>

namespace tessaline {
namespace imaging {
namespace {

bool Starts(const std::string& jpeg, const Segment& s, const char* magic, std::size_t n)
{
    return s.size >= n && std::memcmp(jpeg.data() + s.payload, magic, n) == 0;
}

// Where the first image's data ends: behind its EOI. Phones append further images
// (depth maps, previews) behind it, each with metadata of its own. Between the scans
// of a progressive photo stand segments (tables, the next SOS) whose payloads are
// stepped over, since a table may hold any byte pair.
std::size_t EndOfFirstImage(const std::string& in, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    while (at + 3 < in.size()) {
        if (byte(at) != 0xFF) {
            ++at;
            continue;
        }
        const unsigned char marker = byte(at + 1);
        if (marker == 0xD9)
            return at + 2;
        if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2;   // stuffed byte, fill byte or restart marker
            continue;
        }
        at += 2 + ((byte(at + 2) << 8) | byte(at + 3));
    }
    return in.size();
}

// A JPEG sent with its image data as it is: every segment passes except the metadata
// the options drop, and the multi-picture index, whose offsets point behind the
// image that is cut off.
void KeepAsIs(const std::string& in, const std::vector<Segment>& segments, std::size_t scanStart,
              const PrepareOptions& o, std::string& out)
{
    out.assign(in, 0, 2);
    for (const Segment& s : segments) {
        const bool app = s.marker >= 0xE0 && s.marker <= 0xEF;
        bool keep;
        if (IsExif(in, s)) {
            if (!o.keepMetadata)
                continue;
            std::string exif = in.substr(s.payload, s.size);
            if (!o.keepLocation && !ExifRemoveLocation(&exif[0], exif.size()))
                continue;   // a block we cannot follow may hide the position: it stays home
            out.append(in, s.begin, s.payload - s.begin);
            out += exif;
            continue;
        } else if (s.marker == 0xE2) {
            keep = Starts(in, s, "ICC_PROFILE\0", 12);
        } else if ((s.marker == 0xE0 && Starts(in, s, "JFIF\0", 5)) || (s.marker == 0xEE && Starts(in, s, "Adobe", 5))) {
            keep = true;   // the decoder's colour transform of the kept data
        } else if (s.marker == 0xFE) {
            keep = o.keepMetadata;
        } else if (app) {
            keep = o.keepMetadata && o.keepLocation;   // XMP, IPTC and makers' blocks may repeat the position
        } else {
            keep = true;   // tables and frame
        }
        if (keep)
            out.append(in, s.begin, s.payload + s.size - s.begin);
    }
    out.append(in, scanStart, EndOfFirstImage(in, scanStart) - scanStart);
}

// Whether a JPEG with this header keeps its image data: it needs neither scaling
// nor turning. A header that does not parse does not: the decoder names its damage.
bool KeepsImageData(const std::string& header, const PrepareOptions& o)
{
    std::vector<Segment> segments;
    std::size_t scanStart = 0;
    JpegInfo info;
    std::string why;
    if (!ScanSegments(header, segments, scanStart, why) || !InfoFromSegments(header, segments, info, why))
        return false;
    return !PlanSize(info.width, info.height, info.orientation, o.longEdge).scaled && info.orientation == 1;
}

// The whole JPEG, whose image data is kept: proved whole first, then sent with the
// metadata the options leave.
bool KeepJpeg(const std::string& in, const PrepareOptions& o, PreparedPhoto& out, std::string& why)
{
    std::vector<Segment> segments;
    std::size_t scanStart = 0;
    JpegInfo info;
    if (!ScanSegments(in, segments, scanStart, why) || !InfoFromSegments(in, segments, info, why) ||
        !JpegIsWhole(in, why))
        return false;
    const SizePlan plan = PlanSize(info.width, info.height, info.orientation, o.longEdge);
    out.width = plan.width;
    out.height = plan.height;
    KeepAsIs(in, segments, scanStart, o, out.jpeg);
    return true;
}

// The picture decoded; a JPEG that keeps its image data is finished into out
// instead (kept). Only such a JPEG is read whole: any other streams into its
// decoder, so a large photo's compressed bytes never sit beside its pixels.
bool Read(ByteSource& in, const PrepareOptions& o, Picture& picture, PreparedPhoto& out, bool& kept,
          std::string& why)
{
    std::string start;
    if (!ReadStart(in, kRecognitionBytes, start, why))
        return false;
    if (RecogniseFormat(start) != ImageFormat::Jpeg)
        return ReadPicture(in, o.longEdge, picture, why);
    std::string header;
    if (!ReadJpegHeader(in, header, why))
        return false;
    if (!KeepsImageData(header, o))
        return ReadPicture(in, o.longEdge, picture, why);
    std::string storage;
    const std::string* whole = ReadWhole(in, storage, why);
    kept = whole && KeepJpeg(*whole, o, out, why);
    return kept;
}

}  // namespace

bool PreparePhoto(const std::string& in, const PrepareOptions& o, PreparedPhoto& out, std::string& why)
{
    MemoryBytes bytes(in);
    return PreparePhoto(bytes, o, out, why);
}

bool PreparePhoto(ByteSource& in, const PrepareOptions& o, PreparedPhoto& out, std::string& why)
{
    out = PreparedPhoto();
    why.clear();
    Picture picture;
    bool kept = false;
    if (!Read(in, o, picture, out, kept, why))
        return false;
    if (kept)
        return true;
    const SizePlan plan = PlanSize(picture.sourceWidth, picture.sourceHeight, picture.orientation, o.longEdge);
    std::vector<unsigned char> pixels =
        Resample(picture.pixels, picture.width, picture.height, picture.channels, plan.storedWidth, plan.storedHeight,
                 picture.sourceWidth * picture.scale, picture.sourceHeight * picture.scale);
    picture.pixels = std::vector<unsigned char>();
    pixels = Upright(std::move(pixels), plan.storedWidth, plan.storedHeight, picture.channels, picture.orientation);
    // A screenshot's coloured text keeps its edges only with colour at every pixel.
    if (!WriteJpeg(pixels, plan.width, plan.height, picture.channels, picture.lossless, picture, o, out.jpeg, why))
        return false;
    out.width = plan.width;
    out.height = plan.height;
    out.reencoded = true;
    return true;
}

}  // namespace imaging
}  // namespace tessaline
