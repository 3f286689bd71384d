// A digest of a photo's bytes, to tell whether its working copy is still the photo
// inserted: the same value whether the bytes come whole or in pieces cut anywhere,
// so a file can be checked a chunk at a time without being held in memory. Made for
// accidental change (a copy cut short or replaced), not against a forger.
#ifndef TESSALINE_PHOTO_PHOTODIGEST_H
#define TESSALINE_PHOTO_PHOTODIGEST_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaline {
namespace photo {

class PhotoDigest {
public:
    void Add(const char* data, std::size_t size);
    std::uint64_t Size() const { return itsSize; }
    std::size_t Value() const;

private:
    void Mix(std::uint64_t word);
    std::uint64_t itsHash = 0xcbf29ce484222325ull;
    std::uint64_t itsSize = 0;
    unsigned char itsTail[8] = {};
    std::size_t itsFill = 0;
};

// The digest of the file at path (a native path), read a chunk at a time; false
// when it cannot be opened or read.
bool DigestFile(const std::string& path, PhotoDigest* digest);

}  // namespace photo
}  // namespace tessaline

#endif
