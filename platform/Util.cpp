/*
 * Picks a name for this machine from what the resolver and the system answer, and makes file
 * copies that can be written to.
 */
#include "Util.h"

#include "NFSObjectRef.h"
#include "PlatformFiles.h"
#include "PlatformSystem.h"


namespace tessaline {
namespace platform {

namespace {
// A canonical name this long is taken for a resolver answer gone wrong.
constexpr std::size_t kCanonicalNameLimit = 80;
}  // namespace

std::string ChooseHostName(const std::string& canonicalName, const std::string& nodeName)
{
    // The limit itself is too long: 79 characters pass, 80 fall through to the node name.
    if (!canonicalName.empty() && canonicalName.size() < kCanonicalNameLimit)
        return canonicalName;
    if (!nodeName.empty())
        return nodeName;
    return "noname";
}

std::string LocalHostName()
{
    return ChooseHostName(CanonicalName(HostName()), NodeName());
}

void CopyWritable(const NFSObjectRef& source, NFSObjectRef& destination)
{
    if (destination.Exists(true))
        destination.Delete(false);
    source.CopyTo(destination, false, false, nullptr);
    const PMBString full = destination.FullPath(true);
    // A failed query returns a marker, not attributes; masking it and writing it back would set
    // bits nobody chose.
    const unsigned long attributes = GetFileAttributesA(full);
    if (attributes != kInvalidFileAttributes)
        SetFileAttributesA(full, attributes & ~kFileAttributeReadOnly);
}

}  // namespace platform
}  // namespace tessaline
