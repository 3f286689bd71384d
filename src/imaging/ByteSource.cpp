/*
 * Copies ranges out of bytes held in memory, and fetches the start or the whole of any ByteSource
 * for the readers. ReadStart and ReadWhole go through ReadAt and, when it fails, build their
 * sentence from the source's Error(). An empty source counts as success with no bytes and no read.
 */
#include "imaging/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace tessaline {
namespace imaging {

bool MemoryBytes::ReadAt(std::uint64_t offset, char* into, std::size_t count)
{
    // Testing offset first keeps the subtraction from wrapping, and the sum offset + count, which
    // could overflow, is never formed. Of 10 bytes, offset 8 with count 3 fails (3 > 2), while
    // offset 10 with count 0 passes.
    if (offset > itsBytes.size() || count > itsBytes.size() - offset) {
        itsError = "a read beyond the end of the data";
        return false;
    }
    // libheif asks for nothing at times, into no buffer: memcpy must not see that.
    if (count > 0)
        std::memcpy(into, itsBytes.data() + offset, count);
    return true;
}

std::string ReadFailure(const ByteSource& in)
{
    return "the file cannot be read (" + in.Error() + ")";
}

bool ReadStart(ByteSource& in, std::size_t count, std::string& out, std::string& why)
{
    out.assign(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.Size())), '\0');
    if (out.empty() || in.ReadAt(0, &out[0], out.size()))
        return true;
    why = ReadFailure(in);
    return false;
}

// The result points at the source's own string or at storage, so it is valid only while that one
// lives unchanged.
const std::string* ReadWhole(ByteSource& in, std::string& storage, std::string& why)
{
    if (const std::string* whole = in.InMemory())
        return whole;
    try {
        storage.assign(static_cast<std::size_t>(in.Size()), '\0');
    } catch (const std::exception&) {   // bad_alloc, or a size past max_size()
        why = "the file is too large to read (" + std::to_string(in.Size() >> 20) + " MB)";
        return nullptr;
    }
    if (storage.empty() || in.ReadAt(0, &storage[0], storage.size()))
        return &storage;
    why = ReadFailure(in);
    return nullptr;
}

}  // namespace imaging
}  // namespace tessaline
