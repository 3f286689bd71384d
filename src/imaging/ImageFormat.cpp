// The signatures of the picture formats, and of a few that are refused by name.
#include "imaging/ImageFormat.h"

#include <cstring>

namespace tessaline {
namespace imaging {
namespace {

bool Begins(const std::string& s, const char* magic, std::size_t n, std::size_t at = 0)
{
    return s.size() >= at + n && std::memcmp(s.data() + at, magic, n) == 0;
}

// An ISO media file's major brand (bytes 8..11 of its ftyp box).
std::string Brand(const std::string& s)
{
    return Begins(s, "ftyp", 4, 4) && s.size() >= 12 ? s.substr(8, 4) : std::string();
}

bool IsHeifBrand(const std::string& brand)
{
    // HEVC-coded stills and sequences, and the generic image brands that phones and
    // encoders put first; AVIF is HEIF too, decoded when an AV1 decoder is there.
    static const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                         "mif1", "msf1", "avif", "avis"};
    for (const char* b : brands)
        if (brand == b)
            return true;
    return false;
}

}  // namespace

bool IsAvif(const std::string& start)
{
    const std::string brand = Brand(start);
    return brand == "avif" || brand == "avis";
}

ImageFormat RecogniseFormat(const std::string& start)
{
    if (Begins(start, "\xFF\xD8\xFF", 3))
        return ImageFormat::Jpeg;
    if (Begins(start, "\x89PNG\r\n\x1A\n", 8))
        return ImageFormat::Png;
    if (Begins(start, "RIFF", 4) && Begins(start, "WEBP", 4, 8))
        return ImageFormat::WebP;
    if (IsHeifBrand(Brand(start)))
        return ImageFormat::Heif;
    return ImageFormat::Other;
}

std::string DescribeContent(const std::string& start, const char* expected)
{
    switch (RecogniseFormat(start)) {
    case ImageFormat::Jpeg: return "it is a JPEG photo";
    case ImageFormat::Png: return "it is a PNG image";
    case ImageFormat::WebP: return "it is a WebP image";
    case ImageFormat::Heif: return IsAvif(start) ? "it is an AVIF image" : "it is a HEIC/HEIF image";
    case ImageFormat::Other: break;
    }
    if (start.empty())
        return "the file is empty";
    if (Begins(start, "GIF8", 4))
        return "it is a GIF image";
    if (Begins(start, "BM", 2))
        return "it is a BMP image";
    if (Begins(start, "II*\0", 4) || Begins(start, "MM\0*", 4))
        return "it is a TIFF image";
    if (Begins(start, "%PDF", 4))
        return "it is a PDF document";
    if (Begins(start, "\0\0\1\0", 4))
        return "it is an icon";
    if (!Brand(start).empty())
        return "it is a video or other media file (" + Brand(start) + ")";
    if (Begins(start, "RIFF", 4))
        return "it is a RIFF file (sound or video)";
    return std::string("its first bytes are not those of ") + expected;
}

}  // namespace imaging
}  // namespace tessaline
