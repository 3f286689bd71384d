#include "imaging/DecoderVersions.h"

#include "imaging/HeifLibrary.h"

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

// Where libheif is opened on demand, asking for its version opens it.
std::string HeifVersion()
{
    std::string why;
    return HeifLibraryPresent(why) ? heif_get_version() : "not installed (HEIC photos cannot be read)";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> DecoderVersions()
{
    return {
        // libjpeg has no call that tells the loaded version.
        {"libjpeg-turbo", TESSALINE_TEXT(LIBJPEG_TURBO_VERSION) " (built with)"},
        {"libheif", HeifVersion()},
        {"libpng", png_get_libpng_ver(nullptr)},
        {"libwebp", WebPVersion()},
    };
}

}  // namespace imaging
}  // namespace tessaline
