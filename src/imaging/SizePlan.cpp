/*
 * Settles the size as displayed first, since the long edge is measured there, then swaps the sides
 * back for the stored pixels when orientation is 5 or more.
 */
#include "imaging/SizePlan.h"

#include <algorithm>
#include <cmath>

namespace tessaline {
namespace imaging {

SizePlan PlanSize(unsigned storedWidth, unsigned storedHeight, int orientation, unsigned longEdge)
{
    const bool swap = orientation >= 5;
    const unsigned dw = swap ? storedHeight : storedWidth, dh = swap ? storedWidth : storedHeight;
    const unsigned longest = std::max(dw, dh);
    SizePlan plan;
    plan.width = dw;
    plan.height = dh;
    plan.scaled = longEdge != 0 && longest > longEdge;
    if (plan.scaled) {
        const double f = static_cast<double>(longEdge) / longest;
        // A very thin picture could round to 0: 6000 x 2 at long edge 1000 gives 0.33, hence the
        // floor of 1.
        plan.width = std::max(1u, static_cast<unsigned>(std::lround(dw * f)));
        plan.height = std::max(1u, static_cast<unsigned>(std::lround(dh * f)));
    }
    plan.storedWidth = swap ? plan.height : plan.width;
    plan.storedHeight = swap ? plan.width : plan.height;
    return plan;
}

}  // namespace imaging
}  // namespace tessaline
