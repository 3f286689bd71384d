#include "photo/PhotoDigest.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace tessaline {
namespace photo {

// Eight bytes a step (a multiply and a shift each): a photo of a hundred megabytes
// is checked in a few hundredths of a second, where a byte at a time takes ten
// times as long.
void PhotoDigest::Mix(std::uint64_t word)
{
    itsHash = (itsHash ^ word) * 0x100000001b3ull;
    itsHash ^= itsHash >> 29;
}

void PhotoDigest::Add(const char* data, std::size_t size)
{
    itsSize += size;
    while (size > 0 && itsFill > 0) {
        itsTail[itsFill++] = static_cast<unsigned char>(*data++);
        --size;
        if (itsFill == 8) {
            std::uint64_t word;
            std::memcpy(&word, itsTail, 8);
            Mix(word);
            itsFill = 0;
        }
    }
    for (; size >= 8; data += 8, size -= 8) {
        std::uint64_t word;
        std::memcpy(&word, data, 8);
        Mix(word);
    }
    std::memcpy(itsTail + itsFill, data, size);
    itsFill += size;
}

std::size_t PhotoDigest::Value() const
{
    PhotoDigest last = *this;
    std::uint64_t word = 0;
    std::memcpy(&word, itsTail, itsFill);
    last.Mix(word ^ (itsSize << 3));
    return static_cast<std::size_t>(last.itsHash);
}

bool DigestFile(const std::string& path, PhotoDigest* digest)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    std::unique_ptr<char[]> buffer(new char[256 * 1024]);
    std::size_t got;
    while ((got = std::fread(buffer.get(), 1, 256 * 1024, file.get())) > 0)
        digest->Add(buffer.get(), got);
    return !std::ferror(file.get());
}

}  // namespace photo
}  // namespace tessaline
