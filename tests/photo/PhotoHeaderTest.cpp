// A photo's displayed size from its header, and the EXIF edits on blocks that do not
// hold together. Whole photos, decoded by an independent reader, are checked by
// prepared_photos.py.
#include "PhotoTestSupport.h"
#include "imaging/Jpeg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;

std::string Be16(unsigned v)
{
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

std::string Segment(unsigned char marker, const std::string& payload)
{
    return std::string{'\xFF', static_cast<char>(marker)} + Be16(static_cast<unsigned>(payload.size() + 2)) + payload;
}

// A big-endian EXIF block: the first directory with the orientation and a GPS
// pointer to gpsAt, then a GPS directory of one ASCII entry at offset 26 + 24.
std::string Exif(unsigned orientation, unsigned gpsAt)
{
    std::string tiff = "MM" + Be16(42) + std::string("\0\0\0\x08", 4);
    tiff += Be16(2);
    tiff += Be16(0x0112) + Be16(3) + std::string("\0\0\0\x01", 4) + Be16(orientation) + Be16(0);
    tiff += Be16(0x8825) + Be16(4) + std::string("\0\0\0\x01", 4) + std::string(2, '\0') + Be16(gpsAt);
    tiff += std::string(4, '\0');   // no next directory
    tiff += Be16(1) + Be16(1) + Be16(2) + std::string("\0\0\0\x02", 4) + std::string("N\0\0\0", 4);
    tiff += std::string(4, '\0');
    return std::string("Exif\0\0", 6) + tiff;
}

std::string Header(const std::string& exif, unsigned width, unsigned height)
{
    return std::string("\xFF\xD8", 2) + Segment(0xE1, exif) +
           Segment(0xC0, std::string(1, 8) + Be16(height) + Be16(width) + std::string("\x03", 1)) +
           std::string("\xFF\xDA", 2);
}

TEST(PhotoHeader, DisplayedSizeFollowsTheOrientation)
{
    tessaline::test::ScopedTestEnv env;
    struct Case {
        std::string bytes;
        unsigned long width, height;
        const char* reason;   // nullptr: the size is known
    } cases[] = {
        {Header(Exif(1, 38), 800, 600), 800, 600, nullptr},
        {Header(Exif(6, 38), 800, 600), 600, 800, nullptr},
        {Header(Exif(8, 38), 800, 600), 600, 800, nullptr},
        {Header(Exif(9, 38), 800, 600), 800, 600, nullptr},          // no such orientation: as stored
        {Header(Exif(6, 38).substr(0, 14), 800, 600), 800, 600, nullptr},   // EXIF cut short
        {Header(Exif(6, 38), 0, 600), 0, 0, "no usable frame header"},
        {std::string("\xFF\xD8\xFF\xE1\x40\x00", 6), 0, 0, "no usable frame header"},
        {std::string("\x89PNG\r\n\x1a\n", 8), 0, 0, "PNG"},
        {"", 0, 0, "empty"},
    };
    for (const Case& c : cases) {
        const std::string path = env.Dir() + "/photo.jpg";
        tessaline::test::WriteFile(path, c.bytes);
        PSendTessaline mail;
        unsigned long w = 0, h = 0;
        const bool known = mail.GetPhotoDisplaySize(PMBString(path), &w, &h);
        EXPECT_EQ(known, c.reason == nullptr) << mail.LastError().Std();
        if (c.reason)
            EXPECT_THAT(mail.LastError().Std(), HasSubstr(c.reason));
        else
            EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.width, c.height));
        PSendMail::TessalineUnInitialize();
    }
    PSendTessaline mail;
    EXPECT_FALSE(mail.GetPhotoDisplaySize(PMBString(env.Dir() + "/none.jpg"), nullptr, nullptr));
    EXPECT_THAT(mail.LastError().Std(), HasSubstr("cannot be opened"));
    PSendMail::TessalineUnInitialize();
}

TEST(PhotoHeader, LocationIsRemovedInPlaceOrTheBlockIsRefused)
{
    std::string exif = Exif(6, 38);
    const std::size_t size = exif.size();
    ASSERT_TRUE(tessaline::imaging::ExifRemoveLocation(&exif[0], exif.size()));
    EXPECT_EQ(exif.size(), size);
    EXPECT_EQ(exif.find('N'), std::string::npos) << "the GPS value is still there";
    EXPECT_EQ(tessaline::imaging::ExifOrientation(exif.data(), exif.size()), 6);
    ASSERT_TRUE(tessaline::imaging::ExifMarkUpright(&exif[0], exif.size()));
    EXPECT_EQ(tessaline::imaging::ExifOrientation(exif.data(), exif.size()), 1);

    // A pointer past the end, or a directory that does not fit: the caller drops it.
    for (unsigned at : {0xFFF0u, 60u}) {
        std::string broken = Exif(6, at);
        EXPECT_FALSE(tessaline::imaging::ExifRemoveLocation(&broken[0], broken.size())) << at;
    }
}

}  // namespace
