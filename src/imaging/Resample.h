// Scaling pixels down with a Lanczos-3 filter, separable: for each output row the
// source rows under the filter are weighed together (a pass along whole rows, which
// the compiler vectorises), then that one row is filtered along its length. Only one
// intermediate row is held, so memory is the source and the result. A large result
// is made in bands of rows on up to four threads (the caller's and three more, all
// joined before it returns); distinct calls share nothing and may run at once.
#ifndef TESSALINE_IMAGING_RESAMPLE_H
#define TESSALINE_IMAGING_RESAMPLE_H

#include <vector>

namespace tessaline {
namespace imaging {

// src holds w x h pixels of channels (1..4) 8-bit samples, rows without gaps; the
// result is tw x th the same way. Meant for scaling down or keeping a side's size
// (tw <= w, th <= h); it also enlarges, with the filter at its natural width.
// spanW and spanH (0: w and h) say how many of src's pixels the picture's width and
// height cover: a scaled decode rounds its size up, so 4,331 decoded columns may
// hold 4,330.5 columns' worth of the picture, and mapping all 4,331 onto the target
// would shift it by a quarter pixel at the far edge.
std::vector<unsigned char> Resample(const std::vector<unsigned char>& src, unsigned w, unsigned h,
                                    unsigned channels, unsigned tw, unsigned th, double spanW = 0,
                                    double spanH = 0);

}  // namespace imaging
}  // namespace tessaline

#endif
