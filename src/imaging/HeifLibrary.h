// libheif, as this build reaches it. Where it is opened while the program runs
// (TESSALINE_HEIF_ON_DEMAND, the Linux builds on the system's shared libheif),
// HeifLibrary.cpp defines the heif_* functions the readers call as forwarders to
// the opened library, so that no process pays for loading it (with its HEVC and AV1
// codecs behind it) before it reads a HEIC. Every heif_* function the library calls
// must be in that file's list: one missing there leaves the programs unlinked.
// Elsewhere (Windows, where it is linked statically) libheif is linked as it is.
#ifndef TESSALINE_IMAGING_HEIFLIBRARY_H
#define TESSALINE_IMAGING_HEIFLIBRARY_H

#include <string>

namespace tessaline {
namespace imaging {

#ifdef TESSALINE_HEIF_ON_DEMAND

// The library file that is opened.
extern const char* const kHeifLibraryFile;

// Whether libheif can be used: the first call opens kHeifLibraryFile and finds
// every function the readers call in it, once for the process; false, with why (a
// sentence for the user saying that HEIC and AVIF photos need libheif and why it
// cannot be used), when it is not installed or lacks one of them. Before a true answer the
// forwarders fail as libheif does when it cannot decode (null, 0, an error). Any
// thread may call; throws nothing.
bool HeifLibraryPresent(std::string& why);

// The same check for any file, without using what it finds: what
// HeifLibraryPresent would say were file the library file.
bool HeifLibraryUsable(const std::string& file, std::string& why);

#else

inline bool HeifLibraryPresent(std::string&)
{
    return true;
}

#endif

}  // namespace imaging
}  // namespace tessaline

#endif
