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

void* OpenSharedLibraryBesideThisCode(const std::string& file, std::string& why)
{
    HMODULE self = nullptr;
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = 0;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&OpenSharedLibraryBesideThisCode), &self))
        n = GetModuleFileNameW(self, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) {
        why = file + ": the directory of the library cannot be found";
        return nullptr;
    }
    path.resize(path.find_last_of(L"\\/") + 1);
    for (char c : file)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module)
        why = file + " beside the library: the system cannot load it (error " + std::to_string(GetLastError()) + ")";
    return module;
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

void* OpenSharedLibraryBesideThisCode(const std::string& file, std::string& why)
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&OpenSharedLibraryBesideThisCode), &info) == 0 || !info.dli_fname) {
        why = file + ": the directory of the library cannot be found";
        return nullptr;
    }
    const std::string self = info.dli_fname;
    const std::size_t slash = self.rfind('/');
    return OpenSharedLibrary((slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + file, why);
}

#endif

}  // namespace platform
}  // namespace tessaline
