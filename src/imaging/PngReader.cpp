// PNG through libpng's simplified interface, which expands palettes and grey and
// reports errors without longjmp. An APNG's extra frames are chunks libpng does not
// know; it reads the default image, the first frame. The colour profile (iCCP) and
// EXIF (eXIf) blocks are found by walking the chunks, which the simplified
// interface does not hand out.
//
// 16-bit samples: without a gAMA or sRGB chunk the simplified interface takes them
// for linear light and brightens them on the way to 8-bit sRGB (a mid grey of 76
// came out 147), while browsers show them as sRGB. Such a file is read as "linear"
// 16-bit, which passes the samples unchanged, and brought to 8 bits here.
#include "imaging/Jpeg.h"
#include "imaging/PictureReader.h"

#include <png.h>
#include <zlib.h>

#include <cstring>

namespace tessaline {
namespace imaging {
namespace {

// A colour profile is rarely above a few hundred KB; one that inflates past this is
// not a profile.
constexpr std::size_t kMaxProfileBytes = 4 * 1024 * 1024;

std::uint32_t Be32(const std::string& s, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<unsigned char>(s[at + 1]) << 16 | static_cast<unsigned char>(s[at + 2]) << 8 |
           static_cast<unsigned char>(s[at + 3]);
}

std::string Inflate(const char* data, std::size_t size)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::string();
    std::string out;
    char buffer[16384];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    int status = Z_OK;
    while (status == Z_OK && out.size() <= kMaxProfileBytes) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END && out.size() <= kMaxProfileBytes ? out : std::string();
}

// Returns whether the file states its gamma (gAMA or sRGB).
bool TakeMetadata(const std::string& png, Picture& out)
{
    bool gamma = false;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = Be32(png, at);
        if (length > png.size() - at - 12)
            break;
        const std::string type = png.substr(at + 4, 4);
        const char* data = png.data() + at + 8;
        if (type == "iCCP") {
            const void* end = std::memchr(data, '\0', std::min<std::size_t>(length, 80));
            const std::size_t name = end ? static_cast<const char*>(end) - data : length;
            if (name + 2 <= length && data[name + 1] == 0)
                out.icc = Inflate(data + name + 2, length - name - 2);
        } else if (type == "eXIf" && length > 8) {
            out.exif = std::string("Exif\0\0", 6) + std::string(data, length);
            out.orientation = ExifOrientation(out.exif.data(), out.exif.size());
        } else if (type == "gAMA" || type == "sRGB") {
            gamma = true;
        } else if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    return gamma;
}

// Premultiplied 16-bit samples (as the linear formats give them) to 8 bits, over
// white where there is alpha.
void SixteenToEight(const std::vector<std::uint16_t>& in, unsigned channelsWithAlpha, bool alpha,
                    std::vector<unsigned char>& out)
{
    const unsigned colour = alpha ? channelsWithAlpha - 1 : channelsWithAlpha;
    const std::size_t count = in.size() / channelsWithAlpha;
    out.resize(count * colour);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t* p = &in[i * channelsWithAlpha];
        const std::uint32_t under = alpha ? 65535u - p[colour] : 0u;
        for (unsigned c = 0; c < colour; ++c)
            out[i * colour + c] = static_cast<unsigned char>(((p[c] + under) * 255u + 32767u) / 65535u);
    }
}

struct Image {
    Image()
    {
        std::memset(&it, 0, sizeof it);
        it.version = PNG_IMAGE_VERSION;
    }
    ~Image() { png_image_free(&it); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    png_image it;
};

}  // namespace

// From the IHDR chunk, which a PNG begins with, the least its pixels take decoded:
// one byte a sample, colour for colour types (an alpha channel comes only with a
// later tRNS chunk, two bytes a sample only without a gAMA one, so those wait for
// the whole file). libpng's reader would first want every chunk up to the image
// data, which may be a long way into the file (a profile, text).
bool PngHeaderFits(const std::string& start, std::string& why)
{
    if (start.size() < 26 || start.compare(12, 4, "IHDR") != 0)
        return true;
    const bool colour = (static_cast<unsigned char>(start[25]) & 2) != 0;
    return FitsDecodeLimit(Be32(start, 16), Be32(start, 20), colour ? 3 : 1, why);
}

bool ReadPngPicture(const std::string& in, unsigned, Picture& out, std::string& why)
{
    Image image;
    if (!png_image_begin_read_from_memory(&image.it, in.data(), in.size())) {
        why = std::string("the PNG image is damaged (") + image.it.message + ")";
        return false;
    }
    const bool colour = (image.it.format & PNG_FORMAT_FLAG_COLOR) != 0;
    const bool alpha = (image.it.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const bool statesGamma = TakeMetadata(in, out);
    const bool sixteen = (image.it.format & PNG_FORMAT_FLAG_LINEAR) != 0 && !statesGamma;
    image.it.format = (colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY) | (alpha ? PNG_FORMAT_FLAG_ALPHA : 0) |
                      (sixteen ? PNG_FORMAT_FLAG_LINEAR : 0);
    const unsigned channels = PNG_IMAGE_PIXEL_CHANNELS(image.it.format);
    if (!FitsDecodeLimit(image.it.width, image.it.height, channels * (sixteen ? 2 : 1), why))
        return false;
    bool read;
    if (sixteen) {
        std::vector<std::uint16_t> wide(PNG_IMAGE_SIZE(image.it) / 2);
        read = png_image_finish_read(&image.it, nullptr, wide.data(), 0, nullptr) != 0;
        if (read)
            SixteenToEight(wide, channels, alpha, out.pixels);
    } else {
        out.pixels.resize(PNG_IMAGE_SIZE(image.it));
        read = png_image_finish_read(&image.it, nullptr, out.pixels.data(), 0, nullptr) != 0;
        if (read && alpha)
            CompositeOnWhite(out.pixels, channels);
    }
    if (!read) {
        why = std::string("the PNG image is damaged (") + image.it.message + ")";
        return false;
    }
    out.width = image.it.width;
    out.height = image.it.height;
    out.channels = alpha ? channels - 1 : channels;
    out.lossless = true;
    return true;
}

}  // namespace imaging
}  // namespace tessaline
