#include "imaging/JpegWriter.h"

#include "imaging/Jpeg.h"

#include <turbojpeg.h>

#include <algorithm>

namespace tessaline {
namespace imaging {
namespace {

constexpr std::size_t kIccChunk = 65535 - 2 - 14;   // length field, signature, numbering

struct TjBuffer {
    ~TjBuffer() { tjFree(data); }
    unsigned char* data = nullptr;
    unsigned long size = 0;
};

void AppendSegment(std::string& out, unsigned char marker, const std::string& payload)
{
    out += static_cast<char>(0xFF);
    out += static_cast<char>(marker);
    out += static_cast<char>(((payload.size() + 2) >> 8) & 0xFF);
    out += static_cast<char>((payload.size() + 2) & 0xFF);
    out += payload;
}

std::string KeptMetadata(const Picture& source, const PrepareOptions& o)
{
    std::string out;
    if (o.keepMetadata && !source.exif.empty()) {
        std::string exif = source.exif;
        // A block we cannot follow may hide the position, or show the old orientation.
        if ((o.keepLocation || ExifRemoveLocation(&exif[0], exif.size())) && ExifMarkUpright(&exif[0], exif.size()))
            AppendSegment(out, 0xE1, exif);
    }
    out += IccSegments(source.icc);   // the colours mean nothing without it
    for (const std::string& segment : source.otherSegments) {
        const bool comment = segment.size() > 1 && static_cast<unsigned char>(segment[1]) == 0xFE;
        // XMP, IPTC and makers' blocks may all repeat the position.
        if (o.keepMetadata && (comment || o.keepLocation))
            out += segment;
    }
    return out;
}

}  // namespace

std::string IccSegments(const std::string& icc)
{
    std::string out;
    const std::size_t count = (icc.size() + kIccChunk - 1) / kIccChunk;
    if (count == 0 || count > 255)
        return out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string payload("ICC_PROFILE\0", 12);
        payload += static_cast<char>(i + 1);
        payload += static_cast<char>(count);
        payload.append(icc, i * kIccChunk, kIccChunk);
        AppendSegment(out, 0xE2, payload);
    }
    return out;
}

bool WriteJpeg(const std::vector<unsigned char>& pixels, unsigned w, unsigned h, unsigned channels,
               bool fullChroma, const Picture& source, const PrepareOptions& o, std::string& out,
               std::string& why)
{
    tjhandle encoder = tjInitCompress();
    TjBuffer encoded;
    const int sampling = channels == 1 ? TJSAMP_GRAY : fullChroma ? TJSAMP_444 : TJSAMP_420;
    const bool done = encoder &&
                      tjCompress2(encoder, pixels.data(), static_cast<int>(w), 0, static_cast<int>(h),
                                  channels == 1 ? TJPF_GRAY : TJPF_RGB, &encoded.data, &encoded.size, sampling,
                                  std::clamp(o.quality, 1, 100), TJFLAG_ACCURATEDCT) == 0;
    if (!done) {
        const char* text = tjGetErrorStr2(encoder);
        why = std::string("the photo could not be encoded: ") + (text ? text : "unknown error");
    }
    if (encoder)
        tjDestroy(encoder);
    if (!done)
        return false;
    const std::string fresh(reinterpret_cast<const char*>(encoded.data), encoded.size);
    std::vector<Segment> own;
    std::size_t ownScan = 0;
    if (!ScanSegments(fresh, own, ownScan, why))
        return false;
    // The encoder's JFIF header first, then what is carried over, then its tables and data.
    std::size_t split = 2;
    if (!own.empty() && own.front().marker == 0xE0)
        split = own.front().payload + own.front().size;
    out.assign(fresh, 0, split);
    out += KeptMetadata(source, o);
    out.append(fresh, split, std::string::npos);
    return true;
}

}  // namespace imaging
}  // namespace tessaline
