#include "imaging/JpegWriter.h"

#include "imaging/Jpeg.h"
#include "imaging/LibjpegFailure.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>

namespace tessaline {
namespace imaging {
namespace {

constexpr std::size_t kIccChunk = 65535 - 2 - 14;   // length field, signature, numbering

// The encode between the setjmp and libjpeg: plain data only, so that the longjmp
// of a failure skips nothing that needs destroying. The accurate DCT, as libjpeg's
// own default and vips have it (TurboJPEG compresses with the fast one unless told,
// which cost 0.0004-0.0006 SSIM at quality 85); 4:2:0 unless full chroma is asked.
bool Encode(const unsigned char* pixels, unsigned w, unsigned h, unsigned channels, bool fullChroma, int quality,
            unsigned char** data, unsigned long* size, LibjpegFailure& failure)
{
    jpeg_compress_struct info;
    info.err = TrapFailures(failure, false);
    jpeg_create_compress(&info);
    if (setjmp(failure.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_mem_dest(&info, data, size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = static_cast<int>(channels);
    info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_ISLOW;
    if (channels == 3) {
        const int luma = fullChroma ? 1 : 2;
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = luma;
        for (int c = 1; c < 3; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(w) * channels;
    JSAMPROW rows[16];
    while (info.next_scanline < h) {
        const JDIMENSION first = info.next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, h - first);
        for (JDIMENSION r = 0; r < count; ++r)
            rows[r] = const_cast<unsigned char*>(pixels + (first + r) * stride);
        jpeg_write_scanlines(&info, rows, count);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// What jpeg_mem_dest allocated, freed as it allocates (malloc).
struct EncodedBuffer {
    ~EncodedBuffer() { std::free(data); }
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
    EncodedBuffer encoded;
    LibjpegFailure failure;
    if (!Encode(pixels.data(), w, h, channels, fullChroma, std::clamp(o.quality, 1, 100), &encoded.data,
                &encoded.size, failure)) {
        why = std::string("the photo could not be encoded: ") + failure.text;
        return false;
    }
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
