#include "imaging/DecoderVersions.h"

#include <jconfig.h>

#define TESSALINE_TEXT(x) TESSALINE_TEXT_(x)
#define TESSALINE_TEXT_(x) #x

namespace tessaline {
namespace imaging {

std::vector<std::pair<std::string, std::string>> DecoderVersions()
{
    return {
        // TurboJPEG 2.x has no call that tells the loaded version.
        {"libjpeg-turbo", TESSALINE_TEXT(LIBJPEG_TURBO_VERSION) " (built with)"},
    };
}

}  // namespace imaging
}  // namespace tessaline
