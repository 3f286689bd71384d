// Turning stored pixels into what a viewer shows under an EXIF orientation.
#ifndef TESSALINE_IMAGING_ORIENTATION_H
#define TESSALINE_IMAGING_ORIENTATION_H

#include <vector>

namespace tessaline {
namespace imaging {

// src holds w x h pixels of channels samples as stored; the result is the picture
// as shown under orientation (1..8), h x w for 5..8. Orientation 1 returns src.
std::vector<unsigned char> Upright(std::vector<unsigned char> src, unsigned w, unsigned h, unsigned channels,
                                   int orientation);

}  // namespace imaging
}  // namespace tessaline

#endif
