/*
 * Runs PlanSize over a table of picture sizes, orientations and long-edge limits and compares the
 * whole plan it returns. A row gives the size as shown and the size in stored order, whose sides
 * are exchanged for orientations 6 and 8, plus whether any scaling is due.
 */
#include "imaging/SizePlan.h"

#include <gtest/gtest.h>

TEST(SizePlan, TheLongEdgeAsShownComesDownNeverUp)
{
    const struct {
        unsigned w, h;
        // Orientation 6 turns 4000x3000 into 1536x2048 as shown, while the stored size stays
        // 2048x1536.
        int orientation;
        unsigned longEdge;
        unsigned width, height, storedWidth, storedHeight;
        // True even when one side keeps its length: 2049x1000 becomes 2048x1000.
        bool scaled;
    } cases[] = {
        {4000, 3000, 1, 2048, 2048, 1536, 2048, 1536, true},
        {4000, 3000, 6, 2048, 1536, 2048, 2048, 1536, true},    // a portrait phone photo
        {4000, 3000, 3, 2048, 2048, 1536, 2048, 1536, true},
        {2048, 1000, 1, 2048, 2048, 1000, 2048, 1000, false},   // at the limit
        {2049, 1000, 1, 2048, 2048, 1000, 2048, 1000, true},    // 999.5 rounds up
        {800, 600, 8, 2048, 600, 800, 800, 600, false},         // never enlarged
        {800, 600, 1, 0, 800, 600, 800, 600, false},            // 0 keeps the size
        {20000, 1, 1, 640, 640, 1, 640, 1, true},               // a side never below 1
    };
    for (const auto& c : cases) {
        const auto plan = tessaline::imaging::PlanSize(c.w, c.h, c.orientation, c.longEdge);
        EXPECT_EQ(plan.width, c.width) << c.w << "x" << c.h << " o" << c.orientation;
        EXPECT_EQ(plan.height, c.height) << c.w << "x" << c.h << " o" << c.orientation;
        EXPECT_EQ(plan.storedWidth, c.storedWidth) << c.w << "x" << c.h << " o" << c.orientation;
        EXPECT_EQ(plan.storedHeight, c.storedHeight) << c.w << "x" << c.h << " o" << c.orientation;
        EXPECT_EQ(plan.scaled, c.scaled) << c.w << "x" << c.h << " o" << c.orientation;
    }
}
