#include "FileLock.h"

#include "PlatformFiles.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace tessaline {
namespace platform {

#ifdef _WIN32

FileLock::~FileLock()
{
    if (itsHandle)
        CloseHandle(static_cast<HANDLE>(itsHandle));   // closing gives the lock up
}

bool FileLock::TryLock(const std::string& file)
{
    itsError.clear();
    if (itsHandle)
        return true;
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        itsError = "cannot open the lock file " + file + ": error " + std::to_string(GetLastError());
        return false;
    }
    OVERLAPPED whole = {};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        const DWORD error = GetLastError();
        CloseHandle(h);
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            itsError = "cannot lock " + file + ": error " + std::to_string(error);
        return false;
    }
    itsHandle = h;
    return true;
}

#else

FileLock::~FileLock()
{
    if (itsFd >= 0)
        close(itsFd);   // closing the last descriptor gives the lock up
}

// flock, not fcntl: an fcntl lock belongs to the process, so a second holder in
// the same process would be granted it, and closing any descriptor of the file
// would drop it. A flock belongs to the open file, which is what is wanted here.
bool FileLock::TryLock(const std::string& file)
{
    itsError.clear();
    if (itsFd >= 0)
        return true;
    const int fd = OpenDescriptor(file, true, 0600);
    if (fd < 0) {
        itsError = "cannot open the lock file " + file + ": " + std::strerror(errno);
        return false;
    }
    int result;
    do
        result = flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        close(fd);
        if (error != EWOULDBLOCK)
            itsError = "cannot lock " + file + ": " + std::strerror(error);
        return false;
    }
    itsFd = fd;
    return true;
}

#endif

}  // namespace platform
}  // namespace tessaline
