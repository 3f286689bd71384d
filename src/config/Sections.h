// Where the library's settings live in the host's preference tree: the section
// "Tessaline" below the host's root "Corvane" of its application tree, and the two
// sections below it. Every source and test names them through here.
//
// Naming a section creates nothing (see NPrefSection): these are safe for readers,
// and the first write below one creates it.
#ifndef TESSALINE_CONFIG_SECTIONS_H
#define TESSALINE_CONFIG_SECTIONS_H

#include "NPrefSection.h"

namespace tessaline {
namespace config {

constexpr TypGenPrefSection kApplicationTree = 1;
constexpr const char* kHostRoot = "Corvane";
constexpr const char* kLibrarySection = "Tessaline";
constexpr const char* kServerSection = "Mail SMTP server";        // the stored SMTP server
constexpr const char* kFilesSection = "Files and directories";    // file names, sizes, templates
constexpr const char* kQueueSection = "Send queue";               // the send-later queue's limits and delays
constexpr const char* kDiscoverySection = "Server discovery";     // finding a server from an address

inline NPrefSection HostRoot()
{
    return NPrefSection(kApplicationTree, kHostRoot);
}

// "Corvane" / "Tessaline"
inline NPrefSection LibrarySection()
{
    return HostRoot().SubSection(kLibrarySection);
}

// "Corvane" / "Tessaline" / "Mail SMTP server"
inline NPrefSection ServerSection()
{
    return LibrarySection().SubSection(kServerSection);
}

// "Corvane" / "Tessaline" / "Files and directories"
inline NPrefSection FilesSection()
{
    return LibrarySection().SubSection(kFilesSection);
}

// "Corvane" / "Tessaline" / "Send queue"
inline NPrefSection QueueSection()
{
    return LibrarySection().SubSection(kQueueSection);
}

// "Corvane" / "Tessaline" / "Server discovery"
inline NPrefSection DiscoverySection()
{
    return LibrarySection().SubSection(kDiscoverySection);
}

}  // namespace config
}  // namespace tessaline

#endif
