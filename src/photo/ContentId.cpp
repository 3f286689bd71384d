#include "photo/ContentId.h"

#include <cstdio>

namespace tessaline {
namespace photo {

namespace {
// Longer host names are cut so that the whole Content-ID stays within 79 characters.
constexpr std::size_t kHostNameLength = 62;
}  // namespace

std::string MakeContentId(std::uint32_t time, unsigned index, unsigned long threadId,
                          const std::string& hostName)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string id = "<";
    for (int shift = 28; shift >= 0; shift -= 4)
        id += kDigits[(((time >> shift) & 0xF) + index) & 0xF];
    char thread[8];
    std::snprintf(thread, sizeof thread, "%05lu", threadId % 100000);
    id += '.';
    id += thread;
    id += '@';
    id += hostName.substr(0, kHostNameLength);
    id += '>';
    return id;
}

}  // namespace photo
}  // namespace tessaline
