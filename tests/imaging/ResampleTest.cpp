#include "imaging/Resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using tessaline::imaging::Resample;

// A flat picture stays flat at every size: the weights sum to one everywhere, the
// edges included (taps outside the picture are left out, not taken as black).
TEST(Resample, FlatStaysFlatAtEverySizeAndEdge)
{
    const struct {
        unsigned w, h, channels, tw, th;
    } cases[] = {{4000, 3, 3, 2048, 2}, {7, 9, 1, 1, 1}, {100, 100, 3, 37, 99}, {2250, 17, 4, 2048, 16},
                 {5, 5, 3, 5, 3}, {3, 2, 1, 6, 4}};
    for (const auto& c : cases) {
        std::vector<unsigned char> flat(static_cast<std::size_t>(c.w) * c.h * c.channels, 200);
        const auto out = Resample(flat, c.w, c.h, c.channels, c.tw, c.th);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(c.tw) * c.th * c.channels);
        for (unsigned char v : out)
            ASSERT_EQ(v, 200) << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th;
    }
}

// Detail finer than the target's pixels becomes its average instead of aliasing
// into stripes, while an edge coarser than them stays an edge (sharper than an area
// average of the same scale leaves it).
TEST(Resample, FineDetailAveragesAndEdgesStaySharp)
{
    const unsigned w = 600, h = 4;
    std::vector<unsigned char> stripes(w * h), edge(w * h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            stripes[y * w + x] = (x % 2) ? 255 : 0;
            edge[y * w + x] = x < w / 2 ? 0 : 255;
        }
    const auto grey = Resample(stripes, w, h, 1, 211, 1);
    for (unsigned x = 3; x + 3 < 211; ++x)
        EXPECT_NEAR(grey[x], 128, 12) << x;
    const auto step = Resample(edge, w, h, 1, 200, 1);
    // Three source pixels to one: an area average gives one in-between pixel at most;
    // Lanczos-3 leaves the edge just as narrow, with its ringing within a few levels.
    int between = 0;
    for (unsigned x = 0; x < 200; ++x)
        between += step[x] > 20 && step[x] < 235;
    EXPECT_LE(between, 2);
    EXPECT_LE(step[90], 10);
    EXPECT_GE(step[110], 245);
}

// A large picture is resampled in bands of rows on several threads: every band
// must be there and meet its neighbours without a seam (run under ThreadSanitizer
// as well, by its suite name).
TEST(ResampleThreads, BandsOfRowsMeetWithoutASeam)
{
    const unsigned w = 1600, h = 1200, tw = 1280, th = 960;
    std::vector<unsigned char> columns(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < columns.size(); ++i)
        columns[i] = static_cast<unsigned char>((i / 3 % w) * 255 / (w - 1));
    const auto out = Resample(columns, w, h, 3, tw, th);
    const std::size_t row = static_cast<std::size_t>(tw) * 3;
    for (unsigned y = 1; y < th; ++y)
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + row, out.begin() + y * row)) << "row " << y;
    EXPECT_LE(out[0], 2);
    EXPECT_GE(out[row - 1], 253);
}
