// HEIC photos as a phone writes them, made here with libheif's own encoder: the
// file's rotation and mirroring, a primary image that is not the first, 10 bits,
// transparency, EXIF. Skipped where libheif has no HEVC encoder (the Windows build
// decodes only; its HEIC comes from prepared_photos.py).
#include "imaging/Jpeg.h"
#include "imaging/PhotoPreparation.h"
#include "imaging/PictureReader.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

// The HEVC encoder that makes these fixtures (x265, behind libheif) leaves one
// allocation of its own behind at exit; LeakSanitizer asks for this list.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}

namespace {

using tessaline::imaging::Picture;

struct Colour {
    unsigned char r, g, b, a;
};
const Colour kRed{230, 20, 20, 255}, kBlue{20, 20, 230, 255}, kClear{0, 0, 0, 0};

// An EXIF block (big-endian) that says orientation 6 and holds a GPS directory.
std::string ExifWithLocation()
{
    auto be16 = [](unsigned v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
    std::string tiff = "MM" + be16(42) + std::string("\0\0\0\x08", 4) + be16(2);
    tiff += be16(0x0112) + be16(3) + std::string("\0\0\0\x01", 4) + be16(6) + be16(0);
    tiff += be16(0x8825) + be16(4) + std::string("\0\0\0\x01", 4) + std::string("\0\0\0\x26", 4);
    tiff += std::string(4, '\0');
    tiff += be16(1) + be16(1) + be16(2) + std::string("\0\0\0\x02", 4) + std::string("N\0\0\0", 4);
    return tiff + std::string(4, '\0');
}

struct Image {
    unsigned w, h;
    std::function<Colour(unsigned, unsigned)> colour;
    heif_orientation orientation;
    int bits;
    bool alpha;
};

heif_error Collect(heif_context*, const void* data, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// A HEIC holding images, the one at primary marked primary, the EXIF block on it.
std::string MakeHeic(const std::vector<Image>& images, std::size_t primary, const std::string& exif)
{
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 95);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Image& m = images[i];
        const bool deep = m.bits > 8;
        const heif_chroma chroma = deep ? (m.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                        : (m.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
        heif_image* image = nullptr;
        heif_image_create(static_cast<int>(m.w), static_cast<int>(m.h), heif_colorspace_RGB, chroma, &image);
        heif_image_add_plane(image, heif_channel_interleaved, static_cast<int>(m.w), static_cast<int>(m.h), m.bits);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const unsigned channels = m.alpha ? 4 : 3;
        for (unsigned y = 0; y < m.h; ++y)
            for (unsigned x = 0; x < m.w; ++x) {
                const Colour c = m.colour(x, y);
                const unsigned char v[4] = {c.r, c.g, c.b, c.a};
                for (unsigned k = 0; k < channels; ++k) {
                    if (deep) {
                        const unsigned wide = v[k] * 1023u / 255u;
                        plane[y * stride + (x * channels + k) * 2] = static_cast<std::uint8_t>(wide & 0xFF);
                        plane[y * stride + (x * channels + k) * 2 + 1] = static_cast<std::uint8_t>(wide >> 8);
                    } else {
                        plane[y * stride + x * channels + k] = v[k];
                    }
                }
            }
        heif_encoding_options* options = heif_encoding_options_alloc();
        options->image_orientation = m.orientation;
        heif_image_handle* handle = nullptr;
        heif_context_encode_image(context, image, encoder, options, &handle);
        if (i == primary) {
            heif_context_set_primary_image(context, handle);
            if (!exif.empty())
                heif_context_add_exif_metadata(context, handle, exif.data(), static_cast<int>(exif.size()));
        }
        heif_image_handle_release(handle);
        heif_encoding_options_free(options);
        heif_image_release(image);
    }
    heif_encoder_release(encoder);
    std::string bytes;
    heif_writer writer{1, &Collect};
    heif_context_write(context, &writer, &bytes);
    heif_context_free(context);
    return bytes;
}

// Left half red, right half blue.
Colour Halves(unsigned x, unsigned)
{
    return x < 32 ? kRed : kBlue;
}

bool ReadHeic(const std::string& heic, Picture& p, std::string& why)
{
    tessaline::imaging::MemoryBytes bytes(heic);
    return tessaline::imaging::ReadHeifPicture(bytes, 0, p, why);
}

bool Near(const Picture& p, unsigned x, unsigned y, Colour c)
{
    const unsigned char* v = &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * p.channels];
    return std::abs(v[0] - c.r) < 30 && std::abs(v[1] - c.g) < 30 && std::abs(v[2] - c.b) < 30;
}

class HeifPhoto : public testing::Test {
protected:
    void SetUp() override
    {
        if (!heif_have_encoder_for_format(heif_compression_HEVC))
            GTEST_SKIP() << "libheif has no HEVC encoder here";
    }
};

// The picture as the file's own transforms show it; the EXIF orientation inside
// (6) is never applied on top.
TEST_F(HeifPhoto, TheFileTurnsAndMirrorsItselfOnceAndTheExifDoesNot)
{
    const struct {
        heif_orientation orientation;
        unsigned width, height;
        unsigned redX, redY, blueX, blueY;   // where each half ends up
    } cases[] = {
        {heif_orientation_normal, 64, 32, 8, 16, 56, 16},
        {heif_orientation_rotate_90_cw, 32, 64, 16, 8, 16, 56},
        {heif_orientation_flip_horizontally, 64, 32, 56, 16, 8, 16},
        {heif_orientation_rotate_270_cw, 32, 64, 16, 56, 16, 8},
    };
    for (const auto& c : cases) {
        Picture p;
        std::string why;
        ASSERT_TRUE(ReadHeic(MakeHeic({{64, 32, Halves, c.orientation, 8, false}}, 0, ExifWithLocation()), p, why))
            << why;
        EXPECT_EQ(p.width, c.width) << c.orientation;
        EXPECT_EQ(p.height, c.height) << c.orientation;
        EXPECT_EQ(p.orientation, 1);
        EXPECT_TRUE(Near(p, c.redX, c.redY, kRed)) << c.orientation;
        EXPECT_TRUE(Near(p, c.blueX, c.blueY, kBlue)) << c.orientation;
        EXPECT_FALSE(p.exif.empty());
    }
}

TEST_F(HeifPhoto, PrimaryImageTenBitsAndTransparencyOnWhite)
{
    auto solid = [](Colour c) { return [c](unsigned, unsigned) { return c; }; };
    // The primary is the second of three; the others are of other sizes and colours.
    const std::string several = MakeHeic({{48, 48, solid(kBlue), heif_orientation_normal, 8, false},
                                          {64, 32, Halves, heif_orientation_normal, 10, false},
                                          {16, 16, solid(kBlue), heif_orientation_normal, 8, false}},
                                         1, "");
    Picture p;
    std::string why;
    ASSERT_TRUE(ReadHeic(several, p, why)) << why;
    EXPECT_EQ(p.width, 64u);
    EXPECT_EQ(p.height, 32u);
    EXPECT_TRUE(Near(p, 8, 16, kRed));
    EXPECT_TRUE(Near(p, 56, 16, kBlue));

    const std::string clear = MakeHeic(
        {{64, 32, [](unsigned x, unsigned) { return x < 32 ? kRed : kClear; }, heif_orientation_normal, 8, true}}, 0, "");
    ASSERT_TRUE(ReadHeic(clear, p, why)) << why;
    EXPECT_EQ(p.channels, 3u);
    EXPECT_TRUE(Near(p, 8, 16, kRed));
    EXPECT_TRUE(Near(p, 56, 16, Colour{255, 255, 255, 255}));
}

// Prepared for mail: a JPEG, upright, with an EXIF block that says upright and no
// longer holds the location; a damaged file is refused as damaged.
TEST_F(HeifPhoto, PreparedAsAnUprightJpegWithoutTheLocation)
{
    const std::string heic = MakeHeic({{64, 32, Halves, heif_orientation_rotate_90_cw, 8, false}}, 0, ExifWithLocation());
    tessaline::imaging::PrepareOptions options;
    options.longEdge = 32;
    tessaline::imaging::PreparedPhoto prepared;
    std::string why;
    ASSERT_TRUE(tessaline::imaging::PreparePhoto(heic, options, prepared, why)) << why;
    EXPECT_EQ(prepared.width, 16u);
    EXPECT_EQ(prepared.height, 32u);
    std::vector<tessaline::imaging::Segment> segments;
    std::size_t scan = 0;
    ASSERT_TRUE(tessaline::imaging::ScanSegments(prepared.jpeg, segments, scan, why)) << why;
    tessaline::imaging::JpegInfo info;
    ASSERT_TRUE(tessaline::imaging::InfoFromSegments(prepared.jpeg, segments, info, why));
    EXPECT_EQ(info.width, 16u);
    EXPECT_EQ(info.height, 32u);
    EXPECT_EQ(info.orientation, 1);
    bool exif = false;
    for (const auto& s : segments)
        if (tessaline::imaging::IsExif(prepared.jpeg, s)) {
            exif = true;
            EXPECT_EQ(prepared.jpeg.find("N\0\0\0", s.payload, 4), std::string::npos) << "the GPS entry is still there";
        }
    EXPECT_TRUE(exif);

    EXPECT_FALSE(tessaline::imaging::PreparePhoto(heic.substr(0, heic.size() / 2), options, prepared, why));
    EXPECT_NE(why.find("damaged"), std::string::npos) << why;
}

}  // namespace
