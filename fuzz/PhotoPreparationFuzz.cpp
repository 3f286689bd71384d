// Any bytes prepared as a photo: the reader of whatever format the first bytes
// claim (JPEG, HEIF, PNG, WebP), the size planning, the resampling and the JPEG
// writing with its EXIF and colour-profile edits. Wanted small, so that a valid
// picture goes the whole way quickly.
#include "imaging/PhotoPreparation.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    tessaline::imaging::PrepareOptions options;
    options.longEdge = 48;
    tessaline::imaging::PreparedPhoto prepared;
    std::string why;
    tessaline::imaging::PreparePhoto(bytes, options, prepared, why);
    options.keepLocation = true;
    options.longEdge = 0;
    tessaline::imaging::PreparePhoto(bytes, options, prepared, why);
    return 0;
}
