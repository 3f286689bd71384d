#include "photo/ContentId.h"

#include "PlatformSystem.h"

#include <cstdio>

namespace tessaline {
namespace photo {

namespace {
// Longer host names are cut so that the whole Content-ID stays within 79 characters.
constexpr std::size_t kHostNameLength = 62;
// A canonical name this long is taken for a resolver answer gone wrong.
constexpr std::size_t kCanonicalNameLimit = 80;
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

std::string ChooseHostName(const std::string& canonicalName, const std::string& nodeName)
{
    if (!canonicalName.empty() && canonicalName.size() < kCanonicalNameLimit)
        return canonicalName;
    if (!nodeName.empty())
        return nodeName;
    return "noname";
}

std::string LocalHostName()
{
    using namespace tessaline::platform;
    return ChooseHostName(CanonicalName(HostName()), NodeName());
}

unsigned long CurrentThreadId()
{
    return tessaline::platform::CurrentThreadId();
}

}  // namespace photo
}  // namespace tessaline
