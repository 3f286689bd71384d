#include "imaging/Picture.h"

#include <cstdint>

namespace tessaline {
namespace imaging {

void CompositeOnWhite(std::vector<unsigned char>& pixels, unsigned channelsWithAlpha)
{
    const unsigned colour = channelsWithAlpha - 1;
    const std::size_t count = pixels.size() / channelsWithAlpha;
    unsigned char* out = pixels.data();
    const unsigned char* in = pixels.data();
    // Blended in the stored (gamma-encoded) values, as browsers blend a page.
    for (std::size_t i = 0; i < count; ++i, in += channelsWithAlpha, out += colour) {
        const unsigned a = in[colour];
        for (unsigned c = 0; c < colour; ++c)
            out[c] = static_cast<unsigned char>((in[c] * a + 255 * (255 - a) + 127) / 255);
    }
    pixels.resize(count * colour);
}

bool FitsDecodeLimit(unsigned width, unsigned height, unsigned channels, std::string& why)
{
    // Two 32-bit sides multiply without overflow in 64 bits; times channels might not.
    if (static_cast<std::uint64_t>(width) * height <= kMaxDecodedBytes / channels)
        return true;
    why = "the photo is " + std::to_string(width) + " x " + std::to_string(height) +
          " pixels, too large to prepare for mail";
    return false;
}

}  // namespace imaging
}  // namespace tessaline
