// Scaling pixels down with a Lanczos-3 filter, separable: for each output row the
// source rows under the filter are weighed together (a pass along whole rows, which
// the compiler vectorises), then that one row is filtered along its length. Only one
// intermediate row is held, so memory is the source and the result.
#ifndef TESSALINE_IMAGING_RESAMPLE_H
#define TESSALINE_IMAGING_RESAMPLE_H

#include <vector>

namespace tessaline {
namespace imaging {

// src holds w x h pixels of channels (1..4) 8-bit samples, rows without gaps; the
// result is tw x th the same way. Meant for scaling down or keeping a side's size
// (tw <= w, th <= h); it also enlarges, with the filter at its natural width.
std::vector<unsigned char> Resample(const std::vector<unsigned char>& src, unsigned w, unsigned h,
                                    unsigned channels, unsigned tw, unsigned th);

}  // namespace imaging
}  // namespace tessaline

#endif
