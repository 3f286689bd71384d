// Where the library's own installed files are: for a host whose application
// directory holds no template set, the library finds the one installed with it.
#ifndef TESSALINE_PLATFORM_LIBRARYLOCATION_H
#define TESSALINE_PLATFORM_LIBRARYLOCATION_H

#include <string>
#include <vector>

namespace tessaline {
namespace platform {

// The directories where files installed with the library may be, most specific
// first, as native absolute paths: the directory of the library file this code was
// loaded from (the shared object on Linux, the DLL on Windows, where the set lies
// beside it), then the installed data directory found from there (the build's
// relative path from the library's directory to it, so a prefix that has moved, or
// a package unpacked into a scratch root, still finds its own files). Empty when
// this code is part of the program itself (a static build): the program's own
// directory is already the host's place. Found once; any thread may call; throws
// nothing.
const std::vector<std::string>& LibraryDataDirectories();

}  // namespace platform
}  // namespace tessaline

#endif
