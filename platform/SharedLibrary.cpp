#include "SharedLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tessaline {
namespace platform {

#ifdef _WIN32

void* OpenSharedLibrary(const std::string& file, std::string& why)
{
    // A library name is ASCII; the wide form keeps the search away from the
    // process's code page.
    const std::wstring name(file.begin(), file.end());
    HMODULE module = LoadLibraryW(name.c_str());
    if (!module)
        why = file + ": the system cannot load it (error " + std::to_string(GetLastError()) + ")";
    return module;
}

void* SharedLibrarySymbol(void* library, const char* symbol)
{
    return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbol)) : nullptr;
}

#else

void* OpenSharedLibrary(const std::string& file, std::string& why)
{
    // RTLD_LOCAL: its symbols stay out of the global scope, so they cannot bind in
    // place of another library's; RTLD_NOW: a library that lacks something fails
    // here, not in the middle of a decode.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        why = error ? error : file + ": the system cannot load it";
    }
    return library;
}

void* SharedLibrarySymbol(void* library, const char* symbol)
{
    return library ? dlsym(library, symbol) : nullptr;
}

#endif

}  // namespace platform
}  // namespace tessaline
