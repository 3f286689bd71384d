#include "DataFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "PlatformFiles.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessaline {
namespace platform {

#ifdef _WIN32

// The user's profile is private to the user already.
void MakeParentDirectories(const std::string& file, const std::string& what)
{
    // Past the root: "C:\" or the "\\server\share\" of a network path.
    std::string::size_type from = 0;
    if (file.size() > 2 && file[1] == ':')
        from = 3;
    else if (file.size() > 2 && file.find_first_of("\\/") == 0 && file.find_first_of("\\/", 1) == 1)
        from = file.find_first_of("\\/", file.find_first_of("\\/", 2) + 1);
    else if (!file.empty() && (file[0] == '\\' || file[0] == '/'))
        from = 1;   // the root of the current drive
    // Each prefix that ends before a separator is created in turn, and the last component never
    // is: "C:\a\b.db" starts at 3, finds the separator at 4, makes "C:\a" and stops.
    for (std::string::size_type sep = file.find_first_of("\\/", from); sep != std::string::npos;
         sep = file.find_first_of("\\/", sep + 1)) {
        std::string dir = file.substr(0, sep);
        if (!CreateDirectoryA(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create the " + what + " directory " + dir + ": error " +
                                     std::to_string(GetLastError()));
    }
}

namespace {

// Why the open file cannot be kept private, "" when it is: the user's profile
// keeps it so by its access list, not by mode bits.
std::string MakePrivate(int)
{
    return std::string();
}

}  // namespace

std::string SqliteFileName(const std::string& file)
{
    // The code page converts to UTF-8 only by way of UTF-16. Each conversion runs twice, first to
    // measure and then to fill; explicit lengths keep a terminator out of the count.
    int wide = MultiByteToWideChar(CP_ACP, 0, file.data(), static_cast<int>(file.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, file.data(), static_cast<int>(file.size()), &w[0], wide);
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &utf8[0], n, nullptr, nullptr);
    return utf8;
}

#else

void MakeParentDirectories(const std::string& file, const std::string& what)
{
    // Searching from 1 skips the leading slash, which would give an empty name: "/a/b/c.db" makes
    // "/a", then "/a/b".
    std::string::size_type slash = file.find('/', 1);
    while (slash != std::string::npos) {
        std::string dir = file.substr(0, slash);
        // An existing directory is the normal case and keeps its mode; 0700 applies only to new
        // ones.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create the " + what + " directory " + dir + ": " + std::strerror(errno));
        slash = file.find('/', slash + 1);
    }
}

std::string SqliteFileName(const std::string& file)
{
    return file;
}

namespace {

// Why the open file cannot be kept private, "" when it is. One found readable or
// writable by others (made by hand, copied with its mode, or by a program with
// umask 0) would show the user's mail to every other user and let them put
// messages of their own into it: its mode is narrowed to the owner's.
std::string MakePrivate(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return std::string("cannot be examined: ") + std::strerror(errno);
    const mode_t others = status.st_mode & (S_IRWXG | S_IRWXO);
    if (others == 0 || fchmod(fd, status.st_mode & S_IRWXU) == 0)
        return std::string();
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return std::string("is open to other users (mode ") + mode + ") and cannot be made private: " +
           std::strerror(errno);
}

}  // namespace

#endif

void MakePrivateFile(const std::string& file, const std::string& what)
{
    MakeParentDirectories(file, what);
    const int fd = OpenDescriptor(file, true, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open the " + what + " " + file + ": " + std::strerror(errno));
    const std::string why = MakePrivate(fd);
    close(fd);
    if (!why.empty())
        throw std::runtime_error("the " + what + " " + file + " " + why);
}

bool FileExists(const std::string& path)
{
    // A failed lookup also gives false, such as a directory that may not be searched.
    return access(path.c_str(), F_OK) == 0;
}

std::string FileBeside(const std::string& file, const std::string& name)
{
    if (file.empty())
        return std::string();
    // The separator is kept: "/a/b.db" with "q" gives "/a/q", and a bare "b.db" gives "q".
    const std::string::size_type sep = file.find_last_of("/\\");
    return sep == std::string::npos ? name : file.substr(0, sep + 1) + name;
}

}  // namespace platform
}  // namespace tessaline
