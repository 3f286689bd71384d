// A small file system for the tests that need a full disk: a tmpfs of a given size
// mounted on a directory inside the test's own temporary directory, unmounted
// when this object is destroyed.
//
// On Linux the test program mounts it itself (as root). A Windows program under
// wine cannot mount: there tests/peers/small_tmpfs.py mounts it on the Linux side
// through the peer service (see RealSmtpPeer.h), and the program writes into it
// through drive Z:, so its writes meet the Linux ENOSPC as wine reports it to
// Windows programs (ERROR_DISK_FULL). That script also unmounts when the test
// program dies.
#ifndef TESSALINE_TEST_SMALLFILESYSTEM_H
#define TESSALINE_TEST_SMALLFILESYSTEM_H

#include <memory>
#include <string>

namespace tessaline {
namespace test {

class ScopedTmpfs {
public:
    // Makes `where` (with its parents) and mounts a tmpfs of `kilobytes` on it.
    // Where that cannot be done (not root, no tmpfs), Error() says why, for the
    // test to skip with; a missing peer service on Windows throws
    // std::runtime_error.
    ScopedTmpfs(const std::string& where, unsigned kilobytes);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    const std::string& Error() const { return itsError; }

private:
    struct Mount;
    std::unique_ptr<Mount> itsMount;
    std::string itsError;
};

}  // namespace test
}  // namespace tessaline

#endif
