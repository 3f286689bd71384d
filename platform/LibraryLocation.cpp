#include "LibraryLocation.h"

#include <exception>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#endif

namespace tessaline {
namespace platform {

namespace {

#ifdef _WIN32

// The installed set lies beside the DLL (bin\internet), where a Windows program
// finds the DLLs it loads too. The ANSI form, as the application directory is
// found: the paths the library builds are in the host's narrow strings.
std::vector<std::string> Find()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&Find), &module) ||
        module == GetModuleHandleA(nullptr))
        return {};
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(module, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t sep = path.find_last_of("\\/");
    if (sep == std::string::npos)
        return {};
    return {path.substr(0, sep)};
}

#else

namespace fs = std::filesystem;

std::vector<std::string> Find()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&Find), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code ec;
    const fs::path library = fs::canonical(info.dli_fname, ec);
    if (ec)
        return {};
    const fs::path program = fs::canonical("/proc/self/exe", ec);
    if (ec || library == program)
        return {};
    const fs::path beside = library.parent_path();
    std::vector<std::string> dirs = {beside.string()};
    const fs::path data = (beside / TESSALINE_DATA_FROM_LIBRARY).lexically_normal();
    if (data != beside)
        dirs.push_back(data.string());
    return dirs;
}

#endif

}  // namespace

const std::vector<std::string>& LibraryDataDirectories()
{
    static const std::vector<std::string> dirs = [] {
        try {
            return Find();
        } catch (const std::exception&) {
            return std::vector<std::string>();
        }
    }();
    return dirs;
}

}  // namespace platform
}  // namespace tessaline
