#include "imaging/DecoderVersions.h"

#include <jconfig.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/decode.h>

#define TESSALINE_TEXT(x) TESSALINE_TEXT_(x)
#define TESSALINE_TEXT_(x) #x

namespace tessaline {
namespace imaging {

namespace {

// libwebp packs its version as 0xMMmmpp.
std::string WebPVersion()
{
    const int v = WebPGetDecoderVersion();
    return std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> DecoderVersions()
{
    return {
        // libjpeg has no call that tells the loaded version.
        {"libjpeg-turbo", TESSALINE_TEXT(LIBJPEG_TURBO_VERSION) " (built with)"},
        {"libheif", heif_get_version()},
        {"libpng", png_get_libpng_ver(nullptr)},
        {"libwebp", WebPVersion()},
    };
}

}  // namespace imaging
}  // namespace tessaline
