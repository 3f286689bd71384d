/*
 * Keeps a size-limited tmpfs mounted for as long as a ScopedTmpfs lives, mounted directly or, on
 * Windows, by a helper program held open on the Linux side. Either constructor ends with itsMount
 * set, or with itsMount empty and the reason in itsError.
 */
#include "SmallFileSystem.h"

#include <filesystem>

#ifdef _WIN32
#include "RealSmtpPeer.h"
#else
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tessaline {
namespace test {

#ifdef _WIN32

struct ScopedTmpfs::Mount {
    HeldLinuxProgram script;   // unmounts when its stdin closes
};

ScopedTmpfs::ScopedTmpfs(const std::string& where, unsigned kilobytes)
{
    std::filesystem::create_directories(where);
    itsMount.reset(new Mount{{TESSALINE_TEST_PYTHON,
                              {std::string(TESSALINE_TEST_PEERS) + "/small_tmpfs.py", where, std::to_string(kilobytes)}}});
    if (itsMount->script.FirstLine() != "mounted") {
        // Copied before the reset, which destroys the script that supplies the line.
        itsError = itsMount->script.FirstLine();
        itsMount.reset();
    }
}

#else

struct ScopedTmpfs::Mount {
    std::string where;
    // MNT_DETACH takes the mount off the tree even while files in it are open, where a plain
    // unmount fails with EBUSY.
    ~Mount() { umount2(where.c_str(), MNT_DETACH); }
};

ScopedTmpfs::ScopedTmpfs(const std::string& where, unsigned kilobytes)
{
    std::filesystem::create_directories(where);
    if (geteuid() != 0) {
        itsError = "mounting a tmpfs needs root";
        return;
    }
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    if (mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0)
        itsError = "cannot mount a tmpfs at " + where + ": " + std::strerror(errno);
    else
        itsMount.reset(new Mount{where});
}

#endif

// Defaulted here because unique_ptr needs the complete Mount to delete it.
ScopedTmpfs::~ScopedTmpfs() = default;

}  // namespace test
}  // namespace tessaline
