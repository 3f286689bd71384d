#include "photo/ContentId.h"

#include <netdb.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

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
    std::string canonical;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* found = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &found) == 0) {
            if (found && found->ai_canonname)
                canonical = found->ai_canonname;
            freeaddrinfo(found);
        }
    }
    std::string node;
    utsname system{};
    if (uname(&system) == 0)
        node = system.nodename;
    return ChooseHostName(canonical, node);
}

unsigned long CurrentThreadId()
{
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

}  // namespace photo
}  // namespace tessaline
