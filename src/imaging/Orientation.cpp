/*
 * Builds the upright copy by walking the result row by row and looking up the stored pixel each
 * place comes from.
 */
#include "imaging/Orientation.h"

#include <cstddef>
#include <cstring>

namespace tessaline {
namespace imaging {

std::vector<unsigned char> Upright(std::vector<unsigned char> src, unsigned w, unsigned h, unsigned channels,
                                   int orientation)
{
    // Values outside 1..8 are treated like 1: the pixels go back unchanged.
    if (orientation < 2 || orientation > 8)
        return src;
    const bool swap = orientation >= 5;
    const unsigned dw = swap ? h : w, dh = swap ? w : h;
    std::vector<unsigned char> out(src.size());
    for (unsigned y = 0; y < dh; ++y) {
        for (unsigned x = 0; x < dw; ++x) {
            // With orientation 6 and a stored 3 x 2 picture the result is 2 x 3: its (0,0) takes
            // sx = 0, sy = 1, the stored bottom left, a clockwise quarter turn.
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

}  // namespace imaging
}  // namespace tessaline
