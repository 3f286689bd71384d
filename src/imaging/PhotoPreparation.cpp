// Photo preparation on libjpeg-turbo's TurboJPEG interface.
#include "imaging/PhotoPreparation.h"

#include "imaging/Jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tessaline {
namespace imaging {
namespace {

// The most decoded pixel bytes one preparation may hold (the resampled and turned
// copies are smaller): 96 megapixels of RGB.
constexpr std::size_t kMaxDecodedBytes = std::size_t(96) * 1000 * 1000 * 3;

struct Handle {
    explicit Handle(tjhandle h) : it(h) {}
    ~Handle()
    {
        if (it)
            tjDestroy(it);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    tjhandle it;
};

struct TjBuffer {
    ~TjBuffer() { tjFree(data); }
    unsigned char* data = nullptr;
    unsigned long size = 0;
};

bool Starts(const std::string& jpeg, const Segment& s, const char* magic, std::size_t n)
{
    return s.size >= n && std::memcmp(jpeg.data() + s.payload, magic, n) == 0;
}

void AppendSegment(std::string& out, unsigned char marker, const char* payload, std::size_t size)
{
    out += static_cast<char>(0xFF);
    out += static_cast<char>(marker);
    out += static_cast<char>(((size + 2) >> 8) & 0xFF);
    out += static_cast<char>((size + 2) & 0xFF);
    out.append(payload, size);
}

// The metadata segments to carry over. For a re-encoded photo only application and
// comment segments are looked at (the encoder writes its own tables and frame); for
// a photo kept as it is, every other segment passes unchanged.
void AppendKept(const std::string& in, const std::vector<Segment>& segments, const PrepareOptions& o,
                bool reencoded, std::string& out)
{
    const bool keepAll = o.keepMetadata && o.keepLocation;
    for (const Segment& s : segments) {
        const bool app = s.marker >= 0xE0 && s.marker <= 0xEF;
        const bool comment = s.marker == 0xFE;
        bool keep;
        if (IsExif(in, s)) {
            if (!o.keepMetadata)
                continue;
            std::string exif = in.substr(s.payload, s.size);
            if (!o.keepLocation && !ExifRemoveLocation(&exif[0], exif.size()))
                continue;   // a block we cannot follow may hide the position: it stays home
            if (reencoded && !ExifMarkUpright(&exif[0], exif.size()))
                continue;
            AppendSegment(out, s.marker, exif.data(), exif.size());
            continue;
        } else if (s.marker == 0xE2 && Starts(in, s, "ICC_PROFILE\0", 12)) {
            keep = true;     // the colours mean nothing without it
        } else if (s.marker == 0xE2) {
            keep = false;    // multi-picture index: its offsets point behind the image we cut off
        } else if (s.marker == 0xE0 && Starts(in, s, "JFIF\0", 5)) {
            keep = !reencoded;
        } else if (s.marker == 0xEE && Starts(in, s, "Adobe", 5)) {
            keep = !reencoded;   // tells the decoder the colour transform of the kept data
        } else if (comment) {
            keep = o.keepMetadata;
        } else if (app) {
            keep = keepAll;      // XMP, IPTC and makers' blocks may all repeat the position
        } else {
            keep = !reencoded;
        }
        if (keep)
            out.append(in, s.begin, s.payload + s.size - s.begin);
    }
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

// Area-average weights of one axis, in 1/65536: output i covers the source interval
// [i*from/to, (i+1)*from/to).
struct Taps {
    std::vector<unsigned> first;
    std::vector<unsigned> count;
    std::vector<std::uint32_t> weights;   // count[i] weights for output i, in order
};

Taps MakeTaps(unsigned from, unsigned to)
{
    Taps t;
    const double scale = static_cast<double>(from) / to;
    for (unsigned i = 0; i < to; ++i) {
        const double start = i * scale, end = std::min<double>(from, (i + 1) * scale);
        const unsigned first = static_cast<unsigned>(start);
        const unsigned last = std::min<unsigned>(from, static_cast<unsigned>(std::ceil(end)));
        t.first.push_back(first);
        t.count.push_back(last - first);
        std::uint32_t given = 0;
        for (unsigned j = first; j < last; ++j) {
            const double cover = std::min<double>(j + 1, end) - std::max<double>(j, start);
            std::uint32_t w = j + 1 == last ? 65536 - given
                                             : static_cast<std::uint32_t>(std::lround(cover / scale * 65536));
            w = std::min<std::uint32_t>(w, 65536 - given);
            given += w;
            t.weights.push_back(w);
        }
    }
    return t;
}

// One pass along rows (horizontal) or columns: n lines of `from` pixels become n
// lines of `to`. step is the distance between neighbouring pixels of a line, line
// the distance between lines, both in pixels, for source and target alike.
void ResampleAxis(const unsigned char* src, unsigned char* dst, unsigned n, unsigned from, unsigned to,
                  unsigned channels, std::size_t srcStep, std::size_t srcLine, std::size_t dstStep,
                  std::size_t dstLine)
{
    const Taps taps = MakeTaps(from, to);
    for (unsigned l = 0; l < n; ++l) {
        std::size_t w = 0;
        for (unsigned i = 0; i < to; ++i) {
            for (unsigned c = 0; c < channels; ++c) {
                std::uint64_t sum = 0;
                for (unsigned k = 0; k < taps.count[i]; ++k)
                    sum += static_cast<std::uint64_t>(taps.weights[w + k]) *
                           src[(l * srcLine + (taps.first[i] + k) * srcStep) * channels + c];
                dst[(l * dstLine + i * dstStep) * channels + c] = static_cast<unsigned char>((sum + 32768) >> 16);
            }
            w += taps.count[i];
        }
    }
}

std::vector<unsigned char> Resample(const std::vector<unsigned char>& src, unsigned w, unsigned h,
                                    unsigned channels, unsigned tw, unsigned th)
{
    if (w == tw && h == th)
        return src;
    std::vector<unsigned char> rows(static_cast<std::size_t>(tw) * h * channels);
    ResampleAxis(src.data(), rows.data(), h, w, tw, channels, 1, w, 1, tw);
    std::vector<unsigned char> out(static_cast<std::size_t>(tw) * th * channels);
    ResampleAxis(rows.data(), out.data(), tw, h, th, channels, tw, 1, tw, 1);
    return out;
}

// The stored pixels as a viewer shows them under the EXIF orientation.
std::vector<unsigned char> Upright(const std::vector<unsigned char>& src, unsigned w, unsigned h,
                                   unsigned channels, int orientation)
{
    if (orientation == 1)
        return src;
    const bool swap = orientation >= 5;
    const unsigned dw = swap ? h : w, dh = swap ? w : h;
    std::vector<unsigned char> out(src.size());
    for (unsigned y = 0; y < dh; ++y) {
        for (unsigned x = 0; x < dw; ++x) {
            unsigned sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            default: break;
            }
            std::memcpy(&out[(static_cast<std::size_t>(y) * dw + x) * channels],
                        &src[(static_cast<std::size_t>(sy) * w + sx) * channels], channels);
        }
    }
    return out;
}

std::string Reason(tjhandle h)
{
    const char* text = tjGetErrorStr2(h);
    return text ? text : "unknown error";
}

}  // namespace

bool PreparePhoto(const std::string& in, const PrepareOptions& o, PreparedPhoto& out, std::string& why)
{
    std::vector<Segment> segments;
    std::size_t scanStart = 0;
    JpegInfo info;
    if (!ScanSegments(in, segments, scanStart, why) || !InfoFromSegments(in, segments, info, why))
        return false;
    if (info.precision != 8) {
        why = "it is a " + std::to_string(info.precision) +
              "-bit JPEG; only 8-bit photos can be prepared for mail (send it at its original size)";
        return false;
    }
    Handle decoder(tjInitDecompress());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (!decoder.it || tjDecompressHeader3(decoder.it, reinterpret_cast<const unsigned char*>(in.data()),
                                           in.size(), &width, &height, &subsampling, &colorspace) != 0) {
        why = "the JPEG photo cannot be read: " + Reason(decoder.it);
        return false;
    }
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
        why = "it is a CMYK JPEG (made for print), which mail programs show wrongly; save it as RGB first";
        return false;
    }

    // The size wanted, as displayed and as stored.
    const unsigned dw = info.DisplayWidth(), dh = info.DisplayHeight();
    const unsigned longest = std::max(dw, dh);
    const bool scale = o.longEdge != 0 && longest > o.longEdge;
    const bool turn = info.orientation != 1;
    unsigned tw = dw, th = dh;
    if (scale) {
        const double f = static_cast<double>(o.longEdge) / longest;
        tw = std::max(1u, static_cast<unsigned>(std::lround(dw * f)));
        th = std::max(1u, static_cast<unsigned>(std::lround(dh * f)));
    }
    const bool swap = info.orientation >= 5;
    const unsigned sw = swap ? th : tw, sh = swap ? tw : th;

    // The smallest DCT scaling that still gives at least the wanted pixels; a photo
    // kept as it is is decoded at the smallest one, only to prove it is whole.
    int factors = 0;
    const tjscalingfactor* all = tjGetScalingFactors(&factors);
    tjscalingfactor best{1, 1};
    for (int i = 0; i < factors; ++i) {
        const tjscalingfactor f = all[i];
        const unsigned fw = TJSCALED(width, f), fh = TJSCALED(height, f);
        const bool enough = (!scale && !turn) || (fw >= sw && fh >= sh);
        if (enough && static_cast<double>(f.num) / f.denom < static_cast<double>(best.num) / best.denom)
            best = f;
    }
    const unsigned fw = TJSCALED(width, best), fh = TJSCALED(height, best);
    const unsigned channels = colorspace == TJCS_GRAY ? 1 : 3;
    if (static_cast<std::size_t>(fw) * fh * channels > kMaxDecodedBytes) {
        why = "the photo is " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels, too large to prepare at this size; choose a smaller size";
        return false;
    }
    std::vector<unsigned char> pixels(static_cast<std::size_t>(fw) * fh * channels);
    const int format = channels == 1 ? TJPF_GRAY : TJPF_RGB;
    if (tjDecompress2(decoder.it, reinterpret_cast<const unsigned char*>(in.data()), in.size(), pixels.data(),
                      static_cast<int>(fw), 0, static_cast<int>(fh), format, TJFLAG_STOPONWARNING) != 0) {
        why = "the JPEG photo is damaged (" + Reason(decoder.it) + ")";
        return false;
    }

    out = PreparedPhoto();
    out.width = tw;
    out.height = th;
    if (!scale && !turn) {
        out.jpeg.assign(in, 0, 2);
        AppendKept(in, segments, o, false, out.jpeg);
        out.jpeg.append(in, scanStart, EndOfFirstImage(in, scanStart) - scanStart);
        return true;
    }

    pixels = Upright(Resample(pixels, fw, fh, channels, sw, sh), sw, sh, channels, info.orientation);
    Handle encoder(tjInitCompress());
    TjBuffer encoded;
    if (!encoder.it ||
        tjCompress2(encoder.it, pixels.data(), static_cast<int>(tw), 0, static_cast<int>(th), format, &encoded.data,
                    &encoded.size, channels == 1 ? TJSAMP_GRAY : TJSAMP_420, std::clamp(o.quality, 1, 100), 0) != 0) {
        why = "the photo could not be encoded again: " + Reason(encoder.it);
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
    out.jpeg.assign(fresh, 0, split);
    AppendKept(in, segments, o, true, out.jpeg);
    out.jpeg.append(fresh, split, std::string::npos);
    out.reencoded = true;
    return true;
}

}  // namespace imaging
}  // namespace tessaline
