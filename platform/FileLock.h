// An exclusive lock on a file, held by one holder in the whole system at a time
// (two holders in one process exclude each other too), and given up by the system
// when the holding process ends in any way, SIGKILL included: a crash never leaves
// a lock behind that someone would have to clear.
#ifndef TESSALINE_FILELOCK_H
#define TESSALINE_FILELOCK_H

#include <string>

namespace tessaline {
namespace platform {

class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();   // gives the lock up

    // Takes the lock on file (native path; created, private to the user, when
    // missing) without waiting. False when another holder has it (Error() then is
    // empty) or when the file cannot be opened or locked (Error() says why).
    bool TryLock(const std::string& file);
    const std::string& Error() const { return itsError; }

private:
#ifdef _WIN32
    void* itsHandle = nullptr;
#else
    int itsFd = -1;
#endif
    std::string itsError;
};

}  // namespace platform
}  // namespace tessaline

#endif
