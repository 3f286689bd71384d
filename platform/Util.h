// Small helpers that more than one layer needs, kept in one place so that each has
// one rule. Internal to the library; not installed. Wipe, Trimmed and ReadableSize
// are inline because the command-line host, which links only the exported classes,
// uses them too.
#ifndef TESSALINE_PLATFORM_UTIL_H
#define TESSALINE_PLATFORM_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class NFSObjectRef;

namespace tessaline {
namespace platform {

// Overwrites a secret before its memory goes back to the allocator, then empties
// it. The writes go through a volatile pointer so that they are not left out as
// stores nobody reads.
inline void Wipe(std::string& secret)
{
    volatile char* p = secret.empty() ? nullptr : &secret[0];
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

// The text without the spaces, tabs, CRs and LFs at either end.
inline std::string Trimmed(const std::string& text)
{
    const char* const space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// This machine's name: the resolver's canonical name for the name gethostname
// gives, when it has one shorter than 80 characters; otherwise the node name the
// system reports; otherwise "noname". Asks the resolver on every call; never fails.
std::string LocalHostName();
// The rule of LocalHostName on its inputs ("" for an input not available).
std::string ChooseHostName(const std::string& canonicalName, const std::string& nodeName);

// A size as a user reads it, in the units a desktop shows files in (1 MB is
// 1024 KB): "512 bytes", "977 KB", "2.7 MB", "25 MB".
inline std::string ReadableSize(std::uint64_t bytes)
{
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    std::string shown = text;
    const std::size_t zero = shown.find(".0 ");
    if (zero != std::string::npos)
        shown.erase(zero, 2);
    return shown;
}

// The kernel's identifier of the calling thread.
unsigned long CurrentThreadId();

// Copies source over destination (an old destination is deleted first) and clears
// the read-only attribute of the copy: template sets often ship read-only, and a
// read-only copy could neither be edited in place nor replaced by the next copy.
// Throws std::runtime_error as the path objects do.
void CopyWritable(const NFSObjectRef& source, NFSObjectRef& destination);

}  // namespace platform
}  // namespace tessaline

#endif
