// JPEG through libjpeg-turbo's TurboJPEG interface, decoded at the DCT scale that
// gives the fewest pixels still at least twice the size wanted (a 20,000 x 20,000
// photo wanted at 2,048 decodes at 5,000 x 5,000), so that the Lanczos filter does
// the last halving or more. Measured against a Lanczos reference (12 and 48 MP to
// 2,048, bench/photo_quality.py): decoding at just the size wanted lost 0.2 dB PSNR
// and 0.003 SSIM to vips; at 1.5 times it still lost 0.0007 SSIM; at twice it is
// within 0.0003 SSIM of vips and above it in PSNR. The decoder's warnings count as
// errors: a truncated photo is refused, not sent grey at the bottom.
#include "imaging/Jpeg.h"
#include "imaging/PictureReader.h"
#include "imaging/SizePlan.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace tessaline {
namespace imaging {
namespace {

constexpr unsigned kFilterMargin = 2;

struct Handle {
    Handle() : it(tjInitDecompress()) {}
    ~Handle()
    {
        if (it)
            tjDestroy(it);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    tjhandle it;
};

std::string Reason(tjhandle h)
{
    const char* text = tjGetErrorStr2(h);
    return text ? text : "unknown error";
}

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

// The header facts checked before decoding: what the pixels will be.
bool Header(tjhandle decoder, const std::string& in, int& width, int& height, int& colorspace, std::string& why)
{
    int subsampling = 0;
    if (!decoder || tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                                        &width, &height, &subsampling, &colorspace) != 0) {
        why = "the JPEG photo cannot be read: " + Reason(decoder);
        return false;
    }
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
        why = "it is a CMYK JPEG (made for print), which mail programs show wrongly; save it as RGB first";
        return false;
    }
    return true;
}

bool Decode(tjhandle decoder, const std::string& in, tjscalingfactor f, int width, int height, int colorspace,
            Picture& out, std::string& why)
{
    out.width = TJSCALED(width, f);
    out.height = TJSCALED(height, f);
    out.channels = colorspace == TJCS_GRAY ? 1 : 3;
    if (!FitsDecodeLimit(out.width, out.height, out.channels, why)) {
        why = "the photo is " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels, too large to prepare at this size; choose a smaller size";
        return false;
    }
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.channels);
    if (tjDecompress2(decoder, reinterpret_cast<const unsigned char*>(in.data()), in.size(), out.pixels.data(),
                      static_cast<int>(out.width), 0, static_cast<int>(out.height),
                      out.channels == 1 ? TJPF_GRAY : TJPF_RGB, TJFLAG_STOPONWARNING) != 0) {
        why = "the JPEG photo is damaged (" + Reason(decoder) + ")";
        return false;
    }
    return true;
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

// What a decode needs to know first: the header segments and facts, refused when
// they are not those of an 8-bit RGB or grey JPEG.
struct Opened {
    std::vector<Segment> segments;
    JpegInfo info;
    int width = 0, height = 0, colorspace = 0;
};

bool Open(const std::string& in, tjhandle decoder, Opened& o, std::string& why)
{
    return Segments(in, o.segments, o.info, why) && Header(decoder, in, o.width, o.height, o.colorspace, why);
}

}  // namespace

bool ReadJpegPicture(const std::string& in, unsigned longEdge, Picture& out, std::string& why)
{
    Handle decoder;
    Opened o;
    if (!Open(in, decoder.it, o, why))
        return false;
    const int width = o.width, height = o.height;
    const SizePlan plan = PlanSize(static_cast<unsigned>(width), static_cast<unsigned>(height), o.info.orientation,
                                   longEdge);
    int factors = 0;
    const tjscalingfactor* all = tjGetScalingFactors(&factors);
    tjscalingfactor best{1, 1};
    for (int i = 0; i < factors; ++i) {
        const tjscalingfactor f = all[i];
        const bool enough = static_cast<unsigned>(TJSCALED(width, f)) >=
                                std::min<unsigned>(width, kFilterMargin * plan.storedWidth) &&
                            static_cast<unsigned>(TJSCALED(height, f)) >=
                                std::min<unsigned>(height, kFilterMargin * plan.storedHeight);
        if (enough && static_cast<double>(f.num) / f.denom < static_cast<double>(best.num) / best.denom)
            best = f;
    }
    if (!Decode(decoder.it, in, best, width, height, o.colorspace, out, why))
        return false;
    out.orientation = o.info.orientation;
    out.sourceWidth = static_cast<unsigned>(width);
    out.sourceHeight = static_cast<unsigned>(height);
    out.scale = static_cast<double>(best.num) / best.denom;
    TakeMetadata(in, o.segments, out);
    return true;
}

bool JpegIsWhole(const std::string& in, std::string& why)
{
    Handle decoder;
    Opened o;
    if (!Open(in, decoder.it, o, why))
        return false;
    int factors = 0;
    const tjscalingfactor* all = tjGetScalingFactors(&factors);
    tjscalingfactor smallest{1, 1};
    for (int i = 0; i < factors; ++i)
        if (static_cast<double>(all[i].num) / all[i].denom < static_cast<double>(smallest.num) / smallest.denom)
            smallest = all[i];
    Picture scratch;
    return Decode(decoder.it, in, smallest, o.width, o.height, o.colorspace, scratch, why);
}

}  // namespace imaging
}  // namespace tessaline
