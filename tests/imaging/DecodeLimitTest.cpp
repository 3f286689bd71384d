// A picture whose decoded pixels cannot fit the limit is refused from the header in
// its first bytes, by that reason, before the rest of the file matters; one that may
// fit passes, and what is missing behind its header is then named as damage.
#include "imaging/ImageFormat.h"
#include "imaging/PhotoPreparation.h"
#include "imaging/PictureReader.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

std::string Le(std::uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string Be32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
            static_cast<char>(v & 0xFF)};
}

// Signature and IHDR (its CRC left zero: only the reader checks it).
std::string Png(std::uint32_t w, std::uint32_t h, char colourType)
{
    return std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + Be32(w) + Be32(h) + '\x08' + colourType +
           std::string(7, '\0');
}

std::string Riff(const std::string& chunk)
{
    return "RIFF" + Le(static_cast<std::uint32_t>(4 + chunk.size()), 4) + "WEBP" + chunk;
}

std::string WebPExtended(std::uint32_t w, std::uint32_t h, char flags)
{
    return Riff("VP8X" + Le(10, 4) + flags + std::string(3, '\0') + Le(w - 1, 3) + Le(h - 1, 3));
}

std::string WebPLossless(std::uint32_t w, std::uint32_t h, bool alpha)
{
    return Riff("VP8L" + Le(5, 4) + '\x2F' + Le((w - 1) | (h - 1) << 14 | (alpha ? 1u << 28 : 0u), 4) + '\0');
}

// A key frame, shown, its first partition empty.
std::string WebPLossy(std::uint32_t w, std::uint32_t h)
{
    return Riff("VP8 " + Le(10, 4) + std::string("\x10\0\0\x9D\x01\x2A", 6) + Le(w, 2) + Le(h, 2));
}

TEST(DecodeLimit, HeadersThatCannotFitAreRefusedFromTheFirstBytes)
{
    const struct {
        const char* name;
        std::string start;
        bool fits;
    } cases[] = {
        {"PNG RGB 30000 x 30000", Png(30000, 30000, 2), false},
        {"PNG RGB 9000 x 9000", Png(9000, 9000, 2), true},
        {"PNG palette 12000 x 12000 (expands to RGB)", Png(12000, 12000, 3), false},
        {"PNG grey 16000 x 16000 (a byte a pixel)", Png(16000, 16000, 0), true},
        {"PNG of the largest sides, whose product overflows", Png(0xFFFFFFFFu, 0xFFFFFFFFu, 6), false},
        {"WebP canvas 9000 x 9000", WebPExtended(9000, 9000, 0), true},
        {"WebP canvas 9000 x 9000 with alpha", WebPExtended(9000, 9000, 0x10), false},
        {"WebP animation 9000 x 9000", WebPExtended(9000, 9000, 0x02), false},
        {"WebP canvas 30000 x 30000", WebPExtended(30000, 30000, 0), false},
        {"lossless WebP 16384 x 16384", WebPLossless(16384, 16384, false), false},
        {"lossless WebP 8000 x 8000 with alpha", WebPLossless(8000, 8000, true), true},
        {"lossy WebP 16383 x 16383", WebPLossy(16383, 16383), false},
        {"lossy WebP 9000 x 9000", WebPLossy(9000, 9000), true},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(tessaline::imaging::CanRead(c.start.substr(0, tessaline::imaging::kRecognitionBytes), why), c.fits)
            << c.name << ": " << why;
        // Prepared, the header alone is refused for its size, or else as damaged.
        tessaline::imaging::PreparedPhoto prepared;
        EXPECT_FALSE(tessaline::imaging::PreparePhoto(c.start, tessaline::imaging::PrepareOptions(), prepared, why))
            << c.name;
        EXPECT_NE(why.find(c.fits ? "damaged" : "pixels, too large to prepare"), std::string::npos)
            << c.name << ": " << why;
    }
}

}  // namespace
