// Shared libraries opened while the program runs, for a dependency that costs
// start-up time in every process but is needed by few (see imaging/HeifLibrary).
// Not installed.
#ifndef TESSALINE_PLATFORM_SHAREDLIBRARY_H
#define TESSALINE_PLATFORM_SHAREDLIBRARY_H

#include <mutex>
#include <string>

namespace tessaline {
namespace platform {

// Opens the shared library named file (a file name, searched for as the system
// searches for the libraries a program is linked with: libheif.so.1, zlib1.dll)
// with every symbol of it bound at once, and keeps it loaded for the rest of the
// process. Returns its handle, or nullptr with the system's reason in why, or with
// the file's path and what is missing when it is cut short (its headers place
// parts past its end: mapped, such a file would kill the process with SIGBUS; on
// Windows the loader itself refuses it). Any thread may call; throws nothing.
void* OpenSharedLibrary(const std::string& file, std::string& why);

// The same for the library at relative path file (forward slashes) from the
// directory of the file this code was loaded from: the shared library or DLL, or the
// program where the code is part of it. why names the whole path.
void* OpenSharedLibraryBesideThisCode(const std::string& file, std::string& why);

// The address of the function or variable called symbol in a library that
// OpenSharedLibrary opened, nullptr when it has none. Any thread; throws nothing.
void* SharedLibrarySymbol(void* library, const char* symbol);

// A library opened while the program runs, as its users see it: its functions
// (a struct of pointers), or why they cannot be had.
template <typename Functions>
struct LoadedLibrary {
    Functions functions;
    bool present = false;
    std::string why;
};

// The library of Functions, opened at the first call and kept for the process:
// resolve(functions, why) finds them (true) or says why not; when it throws, why is
// failure. Any thread may call; throws nothing.
template <typename Functions, typename Resolve>
const LoadedLibrary<Functions>& LoadOnce(Resolve resolve, const char* failure)
{
    static LoadedLibrary<Functions> loaded;
    static std::once_flag once;
    std::call_once(once, [&] {
        try {
            loaded.present = resolve(loaded.functions, loaded.why);
        } catch (...) {
            loaded.present = false;
            loaded.why = failure;
        }
    });
    return loaded;
}

}  // namespace platform
}  // namespace tessaline

#endif
