#include "SharedLibrary.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>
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

namespace {

// The loader maps a library's segments where its headers place them. In a file cut
// short (an install or a copy interrupted) the headers are still there, the pages
// past its end are mapped all the same, and the first touch of one while the
// loader relocates kills the process with SIGBUS. So the headers are read first,
// and every part of the file they name must lie inside it. True for a complete
// file, and for one that is no ELF file or cannot be opened (the loader's own
// refusal says that better); false with why for one cut short.
template <class Header, class Segment>
bool Complete(int fd, std::uint64_t size, const std::string& path, std::string& why)
{
    Header header;
    if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
        return true;
    std::uint64_t needed = header.e_phoff + std::uint64_t(header.e_phnum) * header.e_phentsize;
    if (header.e_shoff != 0)
        needed = std::max<std::uint64_t>(needed, header.e_shoff + std::uint64_t(header.e_shnum) * header.e_shentsize);
    if (needed <= size && header.e_phentsize == sizeof(Segment)) {
        std::vector<Segment> segments(header.e_phnum);
        const ssize_t bytes = static_cast<ssize_t>(segments.size() * sizeof(Segment));
        if (pread(fd, segments.data(), static_cast<std::size_t>(bytes), static_cast<off_t>(header.e_phoff)) == bytes)
            for (const Segment& segment : segments)
                if (segment.p_type == PT_LOAD)
                    needed = std::max<std::uint64_t>(needed, segment.p_offset + segment.p_filesz);
    }
    if (needed <= size)
        return true;
    why = path + " is cut short: it has " + std::to_string(size) + " bytes where its own headers place " +
          std::to_string(needed) + " (an interrupted install?); install it again";
    return false;
}

bool Complete(const std::string& path, std::string& why)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return true;
    struct stat st;
    unsigned char ident[EI_NIDENT] = {};
    bool complete = true;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pread(fd, ident, sizeof ident, 0) == EI_NIDENT &&
        ident[EI_MAG0] == ELFMAG0 && ident[EI_MAG1] == ELFMAG1 && ident[EI_MAG2] == ELFMAG2 && ident[EI_MAG3] == ELFMAG3)
        complete = ident[EI_CLASS] == ELFCLASS64
                       ? Complete<Elf64_Ehdr, Elf64_Phdr>(fd, static_cast<std::uint64_t>(st.st_size), path, why)
                       : Complete<Elf32_Ehdr, Elf32_Phdr>(fd, static_cast<std::uint64_t>(st.st_size), path, why);
    close(fd);
    return complete;
}

// Where the loader will find a library given by its name alone, as far as it can
// be told beforehand: LD_LIBRARY_PATH, then the folders of the libraries already
// loaded (the system's library folders among them). "" when none holds it: the
// loader searches on its own then (its cache, its default folders).
std::string Located(const std::string& file)
{
    if (file.find('/') != std::string::npos)
        return file;
    std::vector<std::string> folders;
    if (const char* path = std::getenv("LD_LIBRARY_PATH"))
        for (std::string rest = path; !rest.empty();) {
            const std::size_t colon = rest.find(':');
            folders.push_back(rest.substr(0, colon));
            rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
        }
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* into) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            const std::size_t slash = name.rfind('/');
            if (slash != std::string::npos)
                static_cast<std::vector<std::string>*>(into)->push_back(name.substr(0, slash));
            return 0;
        },
        &folders);
    for (const std::string& folder : folders) {
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + file;
        if (access(candidate.c_str(), F_OK) == 0)
            return candidate;
    }
    return std::string();
}

}  // namespace

void* OpenSharedLibrary(const std::string& file, std::string& why)
{
    const std::string located = Located(file);
    if (!located.empty() && !Complete(located, why))
        return nullptr;
    // RTLD_LOCAL: its symbols stay out of the global scope, so they cannot bind in
    // place of another library's; RTLD_NOW: a library that lacks something fails
    // here, not in the middle of a decode. The file checked is the file opened.
    void* library = dlopen((located.empty() ? file : located).c_str(), RTLD_NOW | RTLD_LOCAL);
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
