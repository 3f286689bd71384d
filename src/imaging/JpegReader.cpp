// JPEG through libjpeg(-turbo), decoded at the DCT scale that gives the fewest
// pixels still at least twice the size wanted (a 20,000 x 20,000 photo wanted at
// 2,048 decodes at 5,000 x 5,000), so that the Lanczos filter does the last halving
// or more. Measured against a Lanczos reference (12 and 48 MP to 2,048,
// bench/photo_quality.py): decoding at just the size wanted lost 0.2 dB PSNR and
// 0.003 SSIM to vips; at 1.5 times it still lost 0.0007 SSIM; at twice it is within
// 0.0003 SSIM of vips and above it in PSNR. The decoder's warnings count as errors:
// a truncated photo is refused, not sent grey at the bottom.
//
// The compressed data streams in through a source of our own, so a photo read from
// its file is never held whole beside its decoded pixels (TurboJPEG's interface
// takes only a buffer of the whole file: 26 MB more at the peak of a 100 MP photo).
#include "imaging/Jpeg.h"
#include "imaging/LibjpegFailure.h"
#include "imaging/PictureReader.h"
#include "imaging/SizePlan.h"

#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

namespace tessaline {
namespace imaging {
namespace {

constexpr unsigned kFilterMargin = 2;

bool Starts(const std::string& jpeg, const Segment& s, const char* magic, std::size_t n)
{
    return s.size >= n && std::memcmp(jpeg.data() + s.payload, magic, n) == 0;
}

// The colour profile (split over numbered APP2 blocks), the EXIF block and the
// other metadata a re-encoded photo may carry over. The encoder writes its own
// JFIF header, tables and frame; the multi-picture index points behind the image
// that is cut off, and the Adobe block describes a colour transform of data that is
// not kept: those stay behind.
void TakeMetadata(const std::string& in, const std::vector<Segment>& segments, Picture& out)
{
    std::map<unsigned, std::string> icc;
    for (const Segment& s : segments) {
        if (IsExif(in, s)) {
            if (out.exif.empty())
                out.exif = in.substr(s.payload, s.size);
        } else if (s.marker == 0xE2 && Starts(in, s, "ICC_PROFILE\0", 12) && s.size >= 14) {
            const unsigned sequence = static_cast<unsigned char>(in[s.payload + 12]);
            icc[sequence] = in.substr(s.payload + 14, s.size - 14);
        } else if (s.marker == 0xFE || (s.marker >= 0xE0 && s.marker <= 0xEF && s.marker != 0xE2 &&
                                        !(s.marker == 0xE0 && Starts(in, s, "JFIF\0", 5)) &&
                                        !(s.marker == 0xEE && Starts(in, s, "Adobe", 5)))) {
            out.otherSegments.push_back(in.substr(s.begin, s.payload + s.size - s.begin));
        }
    }
    for (const auto& chunk : icc)
        out.icc += chunk.second;
}

// A decode at num/8 of the stored size; 1/8 when only the data's wholeness is asked.
struct Scale {
    unsigned num;
    unsigned denom;
};

unsigned Scaled(unsigned dimension, Scale s)
{
    return static_cast<unsigned>((static_cast<unsigned long long>(dimension) * s.num + s.denom - 1) / s.denom);
}

// The smallest scale whose decode still holds kFilterMargin times the stored size
// wanted (or the whole photo, when that is smaller).
Scale ChooseScale(unsigned width, unsigned height, const SizePlan& plan)
{
    Scale best{8, 8};
    for (unsigned num = 7; num >= 1; --num) {
        const Scale s{num, 8};
        if (Scaled(width, s) < std::min(width, kFilterMargin * plan.storedWidth) ||
            Scaled(height, s) < std::min(height, kFilterMargin * plan.storedHeight))
            break;
        best = s;
    }
    return best;
}

// The compressed data handed to libjpeg a chunk at a time. A read that fails ends
// the data (libjpeg then warns of a premature end, which fails the decode) and is
// remembered, so that the failure names the file rather than the photo.
struct StreamSource {
    jpeg_source_mgr manager;
    ByteSource* in;
    std::uint64_t next;   // offset of the first byte not yet handed over
    bool readFailed;
    JOCTET chunk[64 * 1024];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillBuffer(j_decompress_ptr info)
{
    StreamSource* s = reinterpret_cast<StreamSource*>(info->src);
    const std::uint64_t left = s->in->Size() - std::min(s->next, s->in->Size());
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof s->chunk, left));
    if (count == 0 || !s->in->ReadAt(s->next, reinterpret_cast<char*>(s->chunk), count)) {
        s->readFailed = count != 0;
        // As libjpeg's own sources do at the end of the data: a fake EOI, and a warning.
        static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
        WARNMS(info, JWRN_JPEG_EOF);
        s->manager.next_input_byte = kEnd;
        s->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    s->next += count;
    s->manager.next_input_byte = s->chunk;
    s->manager.bytes_in_buffer = count;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count)
{
    StreamSource* s = reinterpret_cast<StreamSource*>(info->src);
    if (count <= 0)
        return;
    const std::size_t skip = static_cast<std::size_t>(count);
    if (skip <= s->manager.bytes_in_buffer) {
        s->manager.next_input_byte += skip;
        s->manager.bytes_in_buffer -= skip;
        return;
    }
    s->next += skip - s->manager.bytes_in_buffer;
    s->manager.bytes_in_buffer = 0;
}

void UseSource(j_decompress_ptr info, ByteSource& in, StreamSource& source)
{
    if (const std::string* whole = in.InMemory()) {
        jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(whole->data()),
                     static_cast<unsigned long>(whole->size()));
        return;
    }
    source.manager.init_source = InitSource;
    source.manager.fill_input_buffer = FillBuffer;
    source.manager.skip_input_data = SkipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = TermSource;
    source.manager.next_input_byte = nullptr;
    source.manager.bytes_in_buffer = 0;
    source.in = &in;
    source.next = 0;
    source.readFailed = false;
    info->src = &source.manager;
}

enum class Outcome { kDone, kUnreadable, kDamaged, kCmyk, kTooLarge };

// The decode itself, between the setjmp and libjpeg: only plain data lives here, so
// that the longjmp of a failure skips nothing that needs destroying. out's pixels
// are sized once the output size is known.
Outcome DecodeWithLibjpeg(ByteSource& in, Scale scale, Picture& out, std::string& why, LibjpegFailure& failure,
                          StreamSource& source)
{
    jpeg_decompress_struct info;
    info.err = TrapFailures(failure, true);
    volatile bool started = false;   // read after a longjmp: kept out of registers
    jpeg_create_decompress(&info);
    if (setjmp(failure.back)) {
        jpeg_destroy_decompress(&info);
        return started ? Outcome::kDamaged : Outcome::kUnreadable;
    }
    UseSource(&info, in, source);
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return Outcome::kCmyk;
    }
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    info.scale_num = scale.num;
    info.scale_denom = scale.denom;
    info.dct_method = JDCT_ISLOW;
    jpeg_calc_output_dimensions(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    out.channels = grey ? 1 : 3;
    if (!FitsDecodeLimit(out.width, out.height, out.channels, why)) {
        jpeg_destroy_decompress(&info);
        return Outcome::kTooLarge;
    }
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.channels);
    started = true;
    jpeg_start_decompress(&info);
    const std::size_t stride = static_cast<std::size_t>(out.width) * out.channels;
    JSAMPROW rows[16];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - first);
        for (JDIMENSION r = 0; r < count; ++r)
            rows[r] = &out.pixels[(first + r) * stride];
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Outcome::kDone;
}

bool Decode(ByteSource& in, Scale scale, unsigned width, unsigned height, Picture& out, std::string& why)
{
    LibjpegFailure failure;
    std::unique_ptr<StreamSource> source(new StreamSource());   // its chunk is too large for the stack
    const Outcome outcome = DecodeWithLibjpeg(in, scale, out, why, failure, *source);
    if (outcome != Outcome::kDone && source->readFailed) {
        why = ReadFailure(in);
        out.pixels = std::vector<unsigned char>();
        return false;
    }
    switch (outcome) {
    case Outcome::kDone: return true;
    case Outcome::kUnreadable: why = std::string("the JPEG photo cannot be read: ") + failure.text; break;
    case Outcome::kDamaged: why = std::string("the JPEG photo is damaged (") + failure.text + ")"; break;
    case Outcome::kCmyk:
        why = "it is a CMYK JPEG (made for print), which mail programs show wrongly; save it as RGB first";
        break;
    case Outcome::kTooLarge:
        why = "the photo is " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels, too large to prepare at this size; choose a smaller size";
        break;
    }
    out.pixels = std::vector<unsigned char>();
    return false;
}

bool Segments(const std::string& in, std::vector<Segment>& segments, JpegInfo& info, std::string& why)
{
    std::size_t scanStart = 0;
    if (!ScanSegments(in, segments, scanStart, why) || !InfoFromSegments(in, segments, info, why))
        return false;
    if (info.precision != 8) {
        why = "it is a " + std::to_string(info.precision) +
              "-bit JPEG; only 8-bit photos can be prepared for mail (send it at its original size)";
        return false;
    }
    return true;
}

}  // namespace

bool ReadJpegHeader(ByteSource& in, std::string& header, std::string& why)
{
    // Most headers end within the first 64 KB; one with large EXIF, ICC or maker
    // blocks takes a few more reads.
    std::uint64_t want = 64 * 1024;
    while (true) {
        if (!ReadStart(in, static_cast<std::size_t>(std::min(want, in.Size())), header, why))
            return false;
        std::vector<Segment> segments;
        std::size_t scanStart = 0;
        if (ScanSegments(header, segments, scanStart, why))
            return true;
        if (header.size() >= in.Size())
            return false;
        want *= 4;
    }
}

bool ReadJpegPicture(ByteSource& in, unsigned longEdge, Picture& out, std::string& why)
{
    std::string header;
    std::vector<Segment> segments;
    JpegInfo info;
    if (!ReadJpegHeader(in, header, why) || !Segments(header, segments, info, why))
        return false;
    const SizePlan plan = PlanSize(info.width, info.height, info.orientation, longEdge);
    const Scale scale = ChooseScale(info.width, info.height, plan);
    if (!Decode(in, scale, info.width, info.height, out, why))
        return false;
    out.orientation = info.orientation;
    out.sourceWidth = info.width;
    out.sourceHeight = info.height;
    out.scale = static_cast<double>(scale.num) / scale.denom;
    TakeMetadata(header, segments, out);
    return true;
}

bool JpegIsWhole(const std::string& in, std::string& why)
{
    std::vector<Segment> segments;
    JpegInfo info;
    Picture scratch;
    MemoryBytes bytes(in);
    return Segments(in, segments, info, why) && Decode(bytes, Scale{1, 8}, info.width, info.height, scratch, why);
}

}  // namespace imaging
}  // namespace tessaline
