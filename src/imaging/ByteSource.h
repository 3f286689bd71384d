// Where a picture's bytes come from: a file read piece by piece, or bytes already in
// memory. A reader that needs only parts of a file (libheif: the boxes and the
// primary image's data) asks for those; the others take the whole through
// ReadWhole. Neither kind is shared between threads; neither throws once made.
#ifndef TESSALINE_IMAGING_BYTESOURCE_H
#define TESSALINE_IMAGING_BYTESOURCE_H

#include "PlatformFiles.h"

#include <cstdint>
#include <string>

namespace tessaline {
namespace imaging {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Exactly count bytes from offset; false, with the cause in Error(), when they
    // cannot be read (a read failed, the file shrank, the range lies beyond its end).
    virtual bool ReadAt(std::uint64_t offset, char* into, std::size_t count) = 0;
    // The whole when it is in memory already, so that it is not copied; else null.
    virtual const std::string* InMemory() const { return nullptr; }
    // Empty unless a read failed; a reader's refusal is not the source's failure.
    virtual const std::string& Error() const = 0;
};

// Borrows bytes, which must outlive it.
class MemoryBytes : public ByteSource {
public:
    explicit MemoryBytes(const std::string& bytes) : itsBytes(bytes) {}
    std::uint64_t Size() const override { return itsBytes.size(); }
    bool ReadAt(std::uint64_t offset, char* into, std::size_t count) override;
    const std::string* InMemory() const override { return &itsBytes; }
    const std::string& Error() const override { return itsError; }

private:
    const std::string& itsBytes;
    std::string itsError;
};

// A regular file, opened by the constructor (which throws std::runtime_error as
// platform::ReadOnlyFile does: missing, a FIFO or a device, unreadable).
class FileBytes : public ByteSource {
public:
    explicit FileBytes(const std::string& nativePath) : itsFile(nativePath) {}
    std::uint64_t Size() const override { return itsFile.Size(); }
    bool ReadAt(std::uint64_t offset, char* into, std::size_t count) override
    {
        return itsFile.ReadAt(offset, into, count);
    }
    const std::string& Error() const override { return itsFile.Error(); }

private:
    platform::ReadOnlyFile itsFile;
};

// The sentence for a read of in that failed (in.Error() says how).
std::string ReadFailure(const ByteSource& in);
// The first count bytes (fewer when the source is shorter); false, with why, when
// reading fails.
bool ReadStart(ByteSource& in, std::size_t count, std::string& out, std::string& why);
// All of it: the bytes in memory, or else read into storage; null, with why, when
// reading fails or the whole cannot be held.
const std::string* ReadWhole(ByteSource& in, std::string& storage, std::string& why);

}  // namespace imaging
}  // namespace tessaline

#endif
