/*
 * Runs one table of opening bytes through RecogniseFormat, DescribeContent and CanRead, so the
 * three have to agree on each row. A row expected to be Other must also be refused by CanRead, and
 * the remaining rows accepted, with AVIF the one exception.
 */
#include "imaging/ImageFormat.h"
#include "imaging/PictureReader.h"

#include <gtest/gtest.h>

using tessaline::imaging::ImageFormat;

TEST(ImageFormat, TheFirstBytesTellTheFormatAndNameWhatIsRefused)
{
    const struct {
        // The length is passed where the bytes hold a NUL, since a plain literal ends at its first
        // one: "BM6\0" arrives as three bytes.
        std::string start;
        ImageFormat format;
        // Searched for as a part of the description, not compared whole; "AVIF" also selects the
        // exception below, so renaming it changes the check.
        const char* described;
    } cases[] = {
        {std::string("\xFF\xD8\xFF\xE1", 4), ImageFormat::Jpeg, "JPEG"},
        {std::string("\x89PNG\r\n\x1A\n", 8), ImageFormat::Png, "PNG"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ImageFormat::WebP, "WebP"},
        {std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16), ImageFormat::Heif, "HEIC"},
        {std::string("\0\0\0\x18" "ftypmif1\0\0\0\0", 16), ImageFormat::Heif, "HEIC"},
        {std::string("\0\0\0\x1c" "ftypavif\0\0\0\0", 16), ImageFormat::Heif, "AVIF"},
        {std::string("\0\0\0\x18" "ftypisom\0\0\0\0", 16), ImageFormat::Other, "video"},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), ImageFormat::Other, "RIFF"},
        {"GIF89a", ImageFormat::Other, "GIF"},
        {"BM6\0", ImageFormat::Other, "BMP"},
        {std::string("II*\0", 4), ImageFormat::Other, "TIFF"},
        {"%PDF-1.7", ImageFormat::Other, "PDF"},
        {std::string(32, '\0'), ImageFormat::Other, "not those of a picture"},
        {"", ImageFormat::Other, "empty"},
        {std::string("\xFF\xD8", 2), ImageFormat::Other, "not those of a picture"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tessaline::imaging::RecogniseFormat(c.start), c.format) << c.described;
        EXPECT_NE(tessaline::imaging::DescribeContent(c.start).find(c.described), std::string::npos)
            << tessaline::imaging::DescribeContent(c.start);
        std::string why;
        // Kept because AVIF may go either way: when read is true, the row falls through to the
        // ordinary comparison.
        const bool read = tessaline::imaging::CanRead(c.start, why);
        // A build without an AV1 decoder (the Windows DLL) refuses AVIF, saying so.
        if (std::string(c.described) == "AVIF" && !read)
            EXPECT_EQ(why, "the AVIF image cannot be decoded here: this build has no AV1 decoder (save the photo as a "
                           "JPEG to send it)");
        else
            EXPECT_EQ(read, c.format != ImageFormat::Other) << why;
    }
}
