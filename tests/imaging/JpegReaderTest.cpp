// A JPEG read from its file streams into the decoder: what it gives must be what
// the same bytes in memory give, also when the header outgrows the first read, and
// a file cut short must be refused as damaged, wherever the cut falls.
#include "imaging/ByteSource.h"
#include "imaging/JpegWriter.h"
#include "imaging/PictureReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tessaline::imaging;

// 640 x 480 of gradients and fine lines, with a colour profile of 300 KB: its
// segments put the start of the image data far behind the first 64 KB.
std::string TestJpeg()
{
    const unsigned w = 640, h = 480;
    std::vector<unsigned char> pixels(w * h * 3);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            unsigned char* p = &pixels[(y * w + x) * 3];
            p[0] = static_cast<unsigned char>(x * 255 / w);
            p[1] = static_cast<unsigned char>((x + y) % 7 == 0 ? 250 : y * 255 / h);
            p[2] = static_cast<unsigned char>((x * y) & 0xFF);
        }
    Picture source;
    for (unsigned i = 0; i < 300 * 1024; ++i)
        source.icc += static_cast<char>(i * 31 + 7);
    PrepareOptions options;
    std::string jpeg, why;
    EXPECT_TRUE(WriteJpeg(pixels, w, h, 3, false, source, options, jpeg, why)) << why;
    return jpeg;
}

std::string Written(const std::string& name, const std::string& bytes)
{
    const std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(JpegStream, AFileGivesWhatTheSameBytesInMemoryGive)
{
    const std::string jpeg = TestJpeg();
    ASSERT_GT(jpeg.size(), 300u * 1024);
    for (unsigned longEdge : {0u, 320u, 100u}) {
        SCOPED_TRACE(longEdge);
        Picture fromMemory, fromFile;
        std::string why;
        MemoryBytes memory(jpeg);
        ASSERT_TRUE(ReadJpegPicture(memory, longEdge, fromMemory, why)) << why;
        FileBytes file(Written("stream.jpg", jpeg));
        ASSERT_TRUE(ReadJpegPicture(file, longEdge, fromFile, why)) << why;
        EXPECT_EQ(fromFile.width, fromMemory.width);
        EXPECT_EQ(fromFile.height, fromMemory.height);
        EXPECT_EQ(fromFile.scale, fromMemory.scale);
        EXPECT_TRUE(fromFile.pixels == fromMemory.pixels);
        EXPECT_EQ(fromFile.icc.size(), 300u * 1024);
        EXPECT_TRUE(fromFile.icc == fromMemory.icc);
    }
}

TEST(JpegStream, AFileCutShortIsDamagedWhereverItEnds)
{
    const std::string jpeg = TestJpeg();
    const struct {
        const char* where;
        std::size_t keep;
        const char* reason;
    } cuts[] = {
        {"inside the colour profile", 100 * 1024, "its header ends before the image data"},
        {"inside the image data", jpeg.size() - 4000, "damaged (Premature end of JPEG file)"},
        {"before the end marker", jpeg.size() - 2, "damaged (Premature end of JPEG file)"},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.where);
        FileBytes file(Written("cut.jpg", jpeg.substr(0, cut.keep)));
        Picture picture;
        std::string why;
        EXPECT_FALSE(ReadJpegPicture(file, 320, picture, why));
        EXPECT_NE(why.find(cut.reason), std::string::npos) << why;
        EXPECT_TRUE(picture.pixels.empty());
    }
}

}  // namespace
