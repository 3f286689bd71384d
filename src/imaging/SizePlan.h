// The size a prepared photo takes: its long edge brought down to the one chosen,
// never up, the proportions kept.
#ifndef TESSALINE_IMAGING_SIZEPLAN_H
#define TESSALINE_IMAGING_SIZEPLAN_H

namespace tessaline {
namespace imaging {

struct SizePlan {
    unsigned width = 0;          // as displayed once prepared
    unsigned height = 0;
    unsigned storedWidth = 0;    // the same before the orientation turns it
    unsigned storedHeight = 0;
    bool scaled = false;         // smaller than the source
};

// For a picture stored storedWidth x storedHeight that shows turned by orientation
// (EXIF 1..8), wanted with the long edge longEdge as displayed (0: as it is).
// Each side is at least 1 pixel.
SizePlan PlanSize(unsigned storedWidth, unsigned storedHeight, int orientation, unsigned longEdge);

}  // namespace imaging
}  // namespace tessaline

#endif
