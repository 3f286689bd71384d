// An ICC profile for pixels whose colours are stated only as primaries, a white
// point and a transfer function (a HEIF's nclx code points), so that the JPEG
// carries what the pixels mean: a viewer that honours profiles shows them as the
// source meant, one that does not shows them as today. Version 2 (the one every
// colour-managed viewer reads), display class, a matrix and one tone curve: the
// primaries are Bradford-adapted to the D50 of the profile connection space, as the
// ICC requires; the white point tag holds the source's own white.
#ifndef TESSALINE_IMAGING_COLOURPROFILE_H
#define TESSALINE_IMAGING_COLOURPROFILE_H

#include <string>

namespace tessaline {
namespace imaging {

struct Chromaticity {
    double x, y;
};

struct Primaries {
    Chromaticity red, green, blue, white;
};

// How stored values become light: the sRGB curve; BT.709's (as browsers decode
// video-coded pictures: the inverse of its camera curve); a pure power; linear.
enum class ToneCurve { Srgb, Bt709, Gamma22, Gamma28, Linear };

// The profile's bytes; description names it for the reader's colour menus.
std::string MatrixProfile(const Primaries& primaries, ToneCurve curve, const std::string& description);

}  // namespace imaging
}  // namespace tessaline

#endif
