#include "Util.h"

#include "NFSObjectRef.h"
#include "PlatformFiles.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace tessaline {
namespace platform {

namespace {
// A canonical name this long is taken for a resolver answer gone wrong.
constexpr std::size_t kCanonicalNameLimit = 80;
}  // namespace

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

void CopyWritable(const NFSObjectRef& source, NFSObjectRef& destination)
{
    if (destination.Exists(true))
        destination.Delete(false);
    source.CopyTo(destination, false, false, nullptr);
    const PMBString full = destination.FullPath(true);
    const unsigned long attributes = GetFileAttributesA(full);
    if (attributes != kInvalidFileAttributes)
        SetFileAttributesA(full, attributes & ~kFileAttributeReadOnly);
}

}  // namespace platform
}  // namespace tessaline
