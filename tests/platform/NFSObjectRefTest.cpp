/*
 * Runs file references and the platform file helpers against a real file system and checks the
 * outcome independently, through std::filesystem, raw file contents or lstat. Each test works
 * inside the directory of its own ScopedTestEnv, which therefore has to be created before any path
 * is built. Expected refusals arrive as std::runtime_error, and the tests then also look at what
 * was left on disk, since a failed operation must not damage existing files. Where Windows and
 * POSIX differ in separators, permissions or temporary directories, a test has one branch for
 * each.
 */
#include "NFSObjectRef.h"
#include "PlatformFiles.h"

#include "SmallFileSystem.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using tessaline::test::IsLink;
using tessaline::test::PlantLink;
using tessaline::test::ReadFile;
#ifdef _WIN32
using tessaline::test::AnsiFromUtf8;
#endif
using tessaline::test::ScopedTestEnv;
using tessaline::test::ScopedTmpfs;
using tessaline::test::WriteFile;

namespace {

WINFSObjectRef Ref(const std::string& path) { return WINFSObjectRef(PMBString(path), true); }

// Works on its own copy of the path, so the caller's string keeps its slashes: "/a/b" gives
// "\a\b". The tests use it on POSIX too, where the result must still reach the same file.
std::string Backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

#ifndef _WIN32
// Uses lstat, so a symbolic link is reported itself and not its target. The buffer starts zeroed,
// so a path that cannot be examined gives mode 0, which matches none of the modes expected below.
// The mask drops the file type and special bits.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}
#endif

}  // namespace

TEST(NFSObjectRef, BackslashPathsAndFullPathEquality)
{
#ifdef _WIN32
    // Native paths: drive letter and backslashes, whatever separators were given.
    ScopedTestEnv env;
    fs::create_directories(env.Dir() + "/a/b");
    WriteFile(env.Dir() + "/a/b/photo.jpg", "x");
    const std::string expected = fs::canonical(env.Dir() + "/a/b/photo.jpg").string();
    // Checks the expectation itself: with a forward slash in it, the comparisons below would
    // demand the wrong separator.
    ASSERT_EQ(expected.find('/'), std::string::npos);
    for (std::string spelling : {env.Dir() + "/a/b/photo.jpg", Backslashed(env.Dir() + "/a/b/photo.jpg"),
                                 env.Dir() + "/a/./b/../b//photo.jpg", env.Dir() + "\\a\\b\\..\\b\\photo.jpg"}) {
        SCOPED_TRACE(spelling);
        WINFSObjectRef r = Ref(spelling);
        EXPECT_TRUE(r.Exists(true));
        EXPECT_EQ(r.FullPath(true).Std(), expected);
    }
    // Only "a/b" exists here, so the expected text is built from its canonical form plus the
    // missing tail; fs::canonical would throw on the whole path.
    EXPECT_EQ(Ref(env.Dir() + "/a/b/new\\file.htm").FullPath(true).Std(),
              fs::canonical(env.Dir() + "/a/b").string() + "\\new\\file.htm");
    EXPECT_EQ(Ref(env.Dir() + "/a/b\\").FullPath(true).Std(), fs::canonical(env.Dir() + "/a/b").string());
    EXPECT_EQ(Ref("rel/x").FullPath(true).Std(), (fs::current_path() / "rel\\x").string());
    // A name outside ASCII comes back in the ANSI code page it was given in.
    const std::string cologne = AnsiFromUtf8("K\xC3\xB6ln.jpg");
    // Without a converted name the path would be the directory itself, so the check runs only when
    // there is one.
    if (!cologne.empty()) {
        WriteFile(env.Dir() + "/a/" + cologne, "x");
        EXPECT_EQ(Ref(env.Dir() + "/a/" + cologne).FullPath(true).Std(),
                  fs::canonical(env.Dir() + "/a").string() + "\\" + cologne);
    }
#else
    ScopedTestEnv env;
    fs::create_directories(env.Dir() + "/a/b");
    WriteFile(env.Dir() + "/a/b/photo.jpg", "x");
    // Gives the directory a second route: "/link/b/photo.jpg" must resolve to the same full path
    // as "/a/b/photo.jpg".
    fs::create_directory_symlink(env.Dir() + "/a", env.Dir() + "/link");

    WINFSObjectRef plain = Ref(env.Dir() + "/a/b/photo.jpg");
    const std::string expected = fs::canonical(env.Dir() + "/a/b/photo.jpg").string();
    EXPECT_EQ(plain.FullPath(true).Std(), expected);
    // Spellings of one file. In "/a/./b/../b//photo.jpg" the "." drops out, "b/.." cancels and the
    // double slash collapses, leaving "/a/b/photo.jpg".
    for (std::string spelling : {Backslashed(env.Dir() + "/a/b/photo.jpg"), env.Dir() + "/a/./b/../b//photo.jpg",
                                 env.Dir() + "/link/b/photo.jpg", env.Dir() + "\\a\\b\\..\\b\\photo.jpg"}) {
        SCOPED_TRACE(spelling);
        WINFSObjectRef r = Ref(spelling);
        EXPECT_TRUE(r.Exists(true));
        EXPECT_EQ(r.FullPath(true).Std(), expected);
    }
    // A path that does not exist yet resolves as far as it does.
    EXPECT_EQ(Ref(env.Dir() + "/link/b/new\\file.htm").FullPath(true).Std(),
              fs::canonical(env.Dir() + "/a/b").string() + "/new/file.htm");
    // A directory's full path has no trailing separator: callers append their own.
    EXPECT_EQ(Ref(env.Dir() + "/a/b\\").FullPath(true).Std(), fs::canonical(env.Dir() + "/a/b").string());
    // Relative paths become absolute.
    EXPECT_EQ(Ref("rel\\x").FullPath(true).Std(), (fs::current_path() / "rel/x").string());
#endif
}

TEST(NFSObjectRef, ExistsDeleteCopyAndCreate)
{
    ScopedTestEnv env;
    const std::string d = env.Dir();
    // The explicit length keeps the leading zero byte, at which a C string would end. CR LF, 0x1A
    // and 0xFF are bytes that a copy in text mode could change or stop at.
    WriteFile(d + "/src.bin", std::string("\0\r\n\xFF\x1A tail", 9));
    WriteFile(d + "/dst.bin", std::string(5000, 'o'));   // longer than the source: must be replaced

    WINFSObjectRef src = Ref(d + "/src.bin");
    WINFSObjectRef dst = Ref(Backslashed(d + "/dst.bin"));
    src.CopyTo(dst, false, false, nullptr);
    EXPECT_EQ(ReadFile(d + "/dst.bin"), ReadFile(d + "/src.bin"));
    // Covers a target that does not exist yet; the copy above replaced an existing one.
    Ref(d + "/src.bin").CopyTo(Ref(d + "/fresh.bin"), false, false, nullptr);
    EXPECT_EQ(ReadFile(d + "/fresh.bin"), ReadFile(d + "/src.bin"));

    // None of the three levels exists, so creating "er" has to create "outbox" and "deep" on the
    // way.
    WINFSObjectRef dir = Ref(Backslashed(d + "/outbox/deep/er"));
    EXPECT_FALSE(dir.Exists(true));
    dir.CreateAsDirectory();
    EXPECT_TRUE(fs::is_directory(d + "/outbox/deep/er"));
    EXPECT_NO_THROW(dir.CreateAsDirectory()) << "an existing directory is fine";

    dst.Delete(false);
    EXPECT_FALSE(dst.Exists(true));
    EXPECT_FALSE(Ref("").Exists(true));
    // A reference made without any path answers false; it does not throw.
    EXPECT_FALSE(NFSObjectRef().Exists(true));
}

// A copy is a fresh private file: a link at the target is replaced, not written
// through.
TEST(NFSObjectRef, CopyIsFreshAndPrivate)
{
    ScopedTestEnv env;
    const std::string d = env.Dir() + "/copies";
    fs::create_directory(d);
    WriteFile(d + "/src.bin", std::string(100000, 'p'));
    // The source is made readable by all on purpose. A copy that took over the source's mode would
    // end up 0644 and fail the check for 0600 below.
    fs::permissions(d + "/src.bin", fs::perms(0644));
    WriteFile(d + "/victim", "keep");
    // If the copy wrote through this link, "victim" would receive the 100000 bytes. The checks
    // after the copy therefore ask for three things: the link is gone, the content arrived, and
    // "victim" is unchanged.
    PlantLink(d + "/victim", d + "/planted");

    Ref(d + "/src.bin").CopyTo(Ref(d + "/planted"), false, false, nullptr);
    EXPECT_FALSE(IsLink(d + "/planted"));
    EXPECT_EQ(ReadFile(d + "/planted"), ReadFile(d + "/src.bin"));
    EXPECT_EQ(ReadFile(d + "/victim"), "keep");
#ifndef _WIN32   // Windows has no owner/mode bits: privacy there is the profile's ACL
    EXPECT_EQ(fs::status(d + "/planted").permissions(), fs::perms(0600));
#endif
}

// A copy that cannot be completed leaves the target as it was and no partial file
// anywhere.
TEST(NFSObjectRef, CopyThatCannotCompleteLeavesNothing)
{
    ScopedTestEnv env;
    const std::string d = env.Dir() + "/copies";
    // Written before any limit applies. Its 100000 bytes are far more than the 4096 the POSIX
    // branch allows, so a copy can start but cannot finish.
    WriteFile(env.Dir() + "/src.bin", std::string(100000, 'p'));
    const WINFSObjectRef src = Ref(env.Dir() + "/src.bin");
#ifdef _WIN32
    // No file size limit per process: the copies go to a file system too small for them.
    const ScopedTmpfs small(d, 32);
    // Without the small file system nothing would make the copies fail, so the test is skipped
    // with the reason.
    if (!small.Error().empty())
        GTEST_SKIP() << small.Error();
    WriteFile(d + "/old", "previous copy");
    const std::string reason = std::strerror(ENOSPC);
#else
    fs::create_directory(d);
    WriteFile(d + "/old", "previous copy");
    // Writes beyond 4 KiB fail as on a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with EFBIG instead, and the copy can report it.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so even an unprivileged
    // process can raise the soft limit again afterwards.
    rlimit limit = saved;
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string reason = std::strerror(EFBIG);
#endif
    // "/old" exists and must keep its content; "/new" does not exist and must not appear.
    // ADD_FAILURE does not leave the test, so the limit is restored below even when a copy wrongly
    // succeeds.
    for (const char* target : {"/old", "/new"}) {
        try {
            src.CopyTo(Ref(d + target), false, false, nullptr);
            ADD_FAILURE() << "the copy to " << target << " succeeded";
        } catch (const std::runtime_error& e) {
            // The message has to carry the system's own text for the error, so it is compared with
            // strerror and not with fixed wording.
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
#ifndef _WIN32
    // Limit and signal handling belong to the whole process. Left in place, they would make larger
    // writes fail in the tests that run after this one.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
#endif
    EXPECT_EQ(ReadFile(d + "/old"), "previous copy");
    // Lists the whole directory instead of asking only for "/new", so that a partial file left
    // under some other name is found too.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(d))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"old"});
}

TEST(NFSObjectRef, FailuresThrow)
{
    ScopedTestEnv env;
    const std::string d = env.Dir();
    WriteFile(d + "/file", "content");
    fs::create_directories(d + "/dir");

    // The operation is stored as a function, so nothing runs while the table is built; each one
    // runs inside EXPECT_THROW.
    struct Case {
        const char* name;
        std::function<void()> op;
    };
    // The copy onto itself spells its target "/./file", so comparing the two path strings would
    // not reveal that they are the same file.
    const Case cases[] = {
        {"delete a missing file", [&] { Ref(d + "/missing").Delete(false); }},
        {"copy a missing file", [&] { Ref(d + "/missing").CopyTo(Ref(d + "/out"), false, false, nullptr); }},
        {"copy a directory", [&] { Ref(d + "/dir").CopyTo(Ref(d + "/out"), false, false, nullptr); }},
        {"copy into a missing directory",
         [&] { Ref(d + "/file").CopyTo(Ref(d + "/nowhere/out"), false, false, nullptr); }},
        {"copy below a regular file", [&] { Ref(d + "/file").CopyTo(Ref(d + "/file/out"), false, false, nullptr); }},
        {"copy onto itself", [&] { Ref(d + "/file").CopyTo(Ref(d + "/./file"), false, false, nullptr); }},
        {"create a directory where a file is", [&] { Ref(d + "/file").CreateAsDirectory(); }},
        {"create a directory below a file", [&] { Ref(d + "/file/sub").CreateAsDirectory(); }},
        {"type of a missing file", [&] { Ref(d + "/missing.jpg").Type(true); }},
        {"type of a directory", [&] { Ref(d + "/dir").Type(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.op(), std::runtime_error);
    }
    EXPECT_EQ(ReadFile(d + "/file"), "content") << "a failed copy onto itself must not empty the file";
    // "/out" was the target of the copies from a missing file and from a directory; neither may
    // leave anything there.
    EXPECT_FALSE(Ref(d + "/out").Exists(true));
}

// What the user names as a photo, template, CA file or store: anything but a regular
// file is refused at once, by name and kind; none of these is ever read.
TEST(UserFiles, OnlyRegularFilesAreRead)
{
    ScopedTestEnv env;
    const std::string d = env.Dir();
    WriteFile(d + "/photo.jpg", "\xFF\xD8\xFF\xE0 and more");
    // Four signature bytes plus the nine characters of " and more" make 13, so the function
    // returns the size of the file.
    EXPECT_EQ(tessaline::platform::RequireRegularFile(d + "/photo.jpg"), 13u);
    EXPECT_EQ(tessaline::platform::ReadFileStart(d + "/photo.jpg", 4), "\xFF\xD8\xFF\xE0");
    // Asking for more than the file holds is no error: a limit of 100 yields the 13 bytes there
    // are.
    EXPECT_EQ(tessaline::platform::ReadFileStart(d + "/photo.jpg", 100).size(), 13u);
    EXPECT_THROW(tessaline::platform::RequireRegularFile(d + "/missing"), std::runtime_error);
#ifndef _WIN32
    // Paired by index with the paths from FilesThatNeverEnd, so order and number must match what
    // that function returns.
    const char* const kinds[] = {"a FIFO", "a device", "a device", "a directory"};
    const std::vector<std::string> odd = tessaline::test::FilesThatNeverEnd(d);
    for (std::size_t i = 0; i < odd.size(); ++i) {
        const std::string& path = odd[i];
        SCOPED_TRACE(path);
        const std::string reason = path + " is " + kinds[i] + ", not a regular file";
        // Four ways that would lead to reading the path. The lambdas refer to the current path, so
        // the array is built anew on each round.
        const std::function<void()> reads[] = {
            [&] { tessaline::platform::RequireRegularFile(path); },
            [&] { tessaline::platform::ReadFileStart(path, 16); },
            [&] { Ref(path).Type(true); },
            [&] { Ref(path).CopyTo(Ref(d + "/copy"), false, false, nullptr); },
        };
        // Opening a FIFO for reading normally blocks until a writer appears. A reader that looked
        // at the kind too late could therefore hang here instead of failing.
        for (const auto& read : reads) {
            try {
                read();
                ADD_FAILURE() << "read";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
            }
        }
        EXPECT_FALSE(fs::exists(d + "/copy"));
    }
#endif
}

#ifndef _WIN32
namespace {

// The id of a process that has ended.
pid_t EndedProcess()
{
    // The child leaves through _exit, which skips the exit handlers and buffered output it
    // inherited from the test program; otherwise they could run or appear twice.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    // An ended child keeps its process id until its parent collects it. Without this wait the id
    // would still look like that of a running process.
    waitpid(child, nullptr, 0);
    return child;
}

// Sets access and modification time one hour back, well past the ten minutes the test allows. A
// symbolic link is aged itself; its target is left alone.
void MakeOld(const std::string& path)
{
    const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

// Folders of killed senders go once their process is gone and they have been left
// alone for a while; nothing else in the outbox is touched.
TEST(WorkingDirectories, OnlyAbandonedOnesOfOursAreRemoved)
{
    ScopedTestEnv env;
    const std::string d = env.Dir() + "/outbox";
    fs::create_directories(d);
    const std::string ended = std::to_string(EndedProcess());
    const std::string alive = std::to_string(getpid());
    // "old" moves the times back an hour, and "removed" is the expected outcome.
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    // Only the first entry meets every condition. If the ended process was 4321, "4321-0" goes,
    // while "4321-x", "4321-", "-4321" and "photos" stay because their names do not have the form
    // of a process id, a hyphen and a number.
    const Case cases[] = {
        {ended + "-0", true, true},
        {ended + "-1", false, false},    // left only just now
        {ended + "-2", true, false},     // a file in it changed just now (below)
        {alive + "-0", true, false},     // its process runs
        {"1-0", true, false},            // runs too, whoever owns it
        {"photos", true, false},
        {ended + "-x", true, false},
        {ended + "-", true, false},
        {"-" + ended, true, false},
        {ended + "-3", true, false},     // a file, not a folder (below)
        {ended + "-4", true, false},     // a link to a folder (below)
        {ended + "-5", true, false},     // another user's (below, when we may make one)
    };
    fs::create_directories(env.Dir() + "/elsewhere");
    WriteFile(env.Dir() + "/elsewhere/keep", "k");
    for (const Case& c : cases) {
        const std::string path = d + "/" + c.name;
        if (c.name == ended + "-3") {
            WriteFile(path, "f");
        } else if (c.name == ended + "-4") {
            fs::create_directory_symlink(env.Dir() + "/elsewhere", path);
        } else {
            fs::create_directories(path);
            WriteFile(path + "/image.jpg", "photo");
            if (c.old)
                MakeOld(path + "/image.jpg");
        }
        // Written after the image was aged but before the folder is. The folder itself then looks
        // old, and only the time of this file shows recent use.
        if (c.name == ended + "-2")
            WriteFile(path + "/email.htm", "typing");
        // Giving a folder to another user takes privileges. Where that fails the folder is taken
        // away again, since it would otherwise be this user's own abandoned folder and be removed
        // like the first.
        if (c.name == ended + "-5" && (geteuid() != 0 || chown(path.c_str(), 65534, 65534) != 0))
            fs::remove_all(path);
        // The folder is aged last, because creating a file in it sets its modification time to
        // now. The link's target is aged as well, so that a recent target cannot be what saves the
        // link.
        if (c.old) {
            MakeOld(path);
            MakeOld(env.Dir() + "/elsewhere");
        }
    }
    tessaline::platform::RemoveAbandonedDirectories(d, std::chrono::minutes(10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name == ended + "-5" && !fs::exists(fs::symlink_status(d + "/" + c.name)))
            continue;
        // symlink_status looks at the link itself; a plain exists would follow it and report on
        // the target.
        EXPECT_EQ(!fs::exists(fs::symlink_status(d + "/" + c.name)), c.removed);
    }
    EXPECT_EQ(ReadFile(env.Dir() + "/elsewhere/keep"), "k");
    // An outbox that was never created is nothing to clean up, not an error.
    EXPECT_NO_THROW(tessaline::platform::RemoveAbandonedDirectories(env.Dir() + "/missing", std::chrono::minutes(10)));
}
#endif

TEST(NFSObjectRef, TypeFromContentThenExtension)
{
    ScopedTestEnv env;
    const std::string d = env.Dir();
    // A code packs four characters, first one highest: 'J' 4A, 'P' 50, 'E' 45 and 'G' 47 give
    // 0x4A504547. Code 0 means that neither content nor extension was recognised.
    struct Case {
        const char* name;
        std::string content;
        unsigned long code;
    };
    // Content is tried first: "old.jpg" starts with "GIF87a" and counts as a GIF. The extension
    // decides only when the content is not recognised, and its case does not matter. "almost.dat"
    // has two of the three JPEG bytes and no known extension, so it gets 0.
    const Case cases[] = {
        {"photo.bin", std::string("\xFF\xD8\xFF\xE0rest", 8), 0x4A504547ul},   // "JPEG"
        {"photo.gif", std::string("\xFF\xD8\xFF", 3), 0x4A504547ul},         // content wins
        {"anim.dat", "GIF89a...", 0x47494666ul},                              // "GIFf"
        {"old.jpg", "GIF87a", 0x47494666ul},
        {"pic", std::string("\x89PNG\r\n\x1A\n....", 12), 0x504E4766ul},      // "PNGf"
        {"short.PNG", "\x89PN", 0x504E4766ul},                                 // too short: extension
        {"almost.dat", std::string("\xFF\xD8", 2), 0ul},
        {"photo.JPEG", "text", 0x4A504547ul},
        {"photo.jpe", "", 0x4A504547ul},
        {"mail.htm", "<html>", 0x54455854ul},                                  // "TEXT"
        {"mail.HTML", "<html>", 0x54455854ul},
        {"notes.txt", "", 0x54455854ul},
        {"archive.zip", "PK", 0ul},
        {"noext", "", 0ul},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(d + "/" + c.name, c.content);
        EXPECT_EQ(Ref(d + "/" + c.name).Type(true).Code(), c.code);
    }
}

TEST(NFSObjectRef, ListHoldsRefsWithoutTouchingFiles)
{
    ScopedTestEnv env;
    WriteFile(env.Dir() + "/kept", "k");
    {
        // The inner block ends the list's life before the last check, so destroying the list must
        // not delete the file either.
        NFSObjectRefList list;
        list.AddAnObjectHead(Ref(env.Dir() + "/kept"));
        // This file is never created: a list accepts references to paths that do not exist.
        list.AddAnObjectHead(Ref(env.Dir() + "/second"));
        ASSERT_EQ(list.Count(), 2u);
        // Each addition goes to the front, so "second", added last, is at index 0 and "kept" has
        // moved to index 1.
        EXPECT_EQ(list.GetAnObject(0).GetData()->Path(), tessaline::platform::NativePath(env.Dir() + "/second"));
        WINFSObjectRef again(list.GetAnObject(1).GetData());
        EXPECT_TRUE(again.Exists(true));
        list.RemoveAnIdx(0);
        // Index 5 is out of range and is ignored: the count falls from 2 to 1 through the first
        // removal alone.
        list.RemoveAnIdx(5);
        ASSERT_EQ(list.Count(), 1u);
        EXPECT_EQ(list.GetAnObject(0).GetData()->Path(), tessaline::platform::NativePath(env.Dir() + "/kept"));
    }
    EXPECT_TRUE(fs::exists(env.Dir() + "/kept"));
}

TEST(NFSObjectRef, ApplicationDirectory)
{
#ifdef _WIN32
    // The running program's own directory, where the build puts the test programs.
    ScopedTestEnv env;
    EXPECT_EQ(WINFSObjectRef(NGetApplicationDirectory().GetData()).FullPath(true).Std(),
              fs::canonical(env.AppDir()).string());
    env.Set("CORVANE_HOME", "");
    EXPECT_EQ(WINFSObjectRef(NGetApplicationDirectory().GetData()).FullPath(true).Std(),
              fs::canonical(TESSALINE_BUILD_APPDIR).string());
#else
    ScopedTestEnv env;
    EXPECT_EQ(WINFSObjectRef(NGetApplicationDirectory().GetData()).FullPath(true).Std(),
              fs::canonical(env.AppDir()).string());
    env.Set("CORVANE_HOME", "");
    // On Linux /proc/self/exe links to the running program, so its parent is the directory the
    // executable lies in.
    EXPECT_EQ(NGetApplicationDirectory().GetData()->Path(), fs::read_symlink("/proc/self/exe").parent_path().string());
#endif
}

TEST(NFSObjectRef, TemporaryDirectoryIsPrivate)
{
#ifdef _WIN32
    // The user's temporary directory (TMP, as GetTempPath reads it) with ours inside.
    ScopedTestEnv env;
    const std::string expected = fs::canonical(env.Dir() + "/tmp").string() + "\\tessaline";
    NFSObjectRef tmp = NGetTemporaryDirectory();
    EXPECT_EQ(WINFSObjectRef(tmp.GetData()).FullPath(true).Std(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(NGetTemporaryDirectory().GetData()->Path(), tmp.GetData()->Path()) << "an existing one is reused";
    fs::remove_all(expected);
    WriteFile(expected, "x");
    EXPECT_THROW(NGetTemporaryDirectory(), std::runtime_error) << "a regular file in its place";
    fs::remove_all(expected);
    // A temporary directory that does not exist is reported as an error; it is not created.
    env.Set("TMP", env.Dir() + "/no such dir");
    EXPECT_THROW(NGetTemporaryDirectory(), std::runtime_error);
#else
    ScopedTestEnv env;
    const std::string base = env.Dir() + "/tmp";
    // The name carries the effective user id, for example "tessaline-1000", so users sharing one
    // temporary directory do not meet in the same folder.
    const std::string expected = base + "/tessaline-" + std::to_string(geteuid());
    NFSObjectRef tmp = NGetTemporaryDirectory();
    EXPECT_EQ(tmp.GetData()->Path(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(ModeOf(expected), 0700u);
    EXPECT_EQ(NGetTemporaryDirectory().GetData()->Path(), expected) << "an existing private directory is reused";

    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    // Each entry differs from an acceptable directory in one respect. The link leads to a
    // directory with mode 0700, so only its being a link can be the reason for refusal; the next
    // two have modes 0755 and 0702. Replacing the permissions makes the modes exact whatever the
    // umask is.
    const Case refused[] = {
        {"symbolic link to a private directory",
         [&] {
             fs::create_directory(env.Dir() + "/elsewhere");
             fs::permissions(env.Dir() + "/elsewhere", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(env.Dir() + "/elsewhere", expected);
         }},
        {"group and others may enter",
         [&] {
             fs::create_directory(expected);
             fs::permissions(expected, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec,
                             fs::perm_options::replace);
         }},
        {"writable by others",
         [&] {
             fs::create_directory(expected);
             fs::permissions(expected, fs::perms::owner_all | fs::perms::others_write, fs::perm_options::replace);
         }},
        {"a regular file", [&] { WriteFile(expected, "x"); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Clears the valid directory on the first round and the previous plant on later ones.
        // remove_all deletes a symbolic link without following it.
        fs::remove_all(expected);
        c.plant();
        EXPECT_THROW(NGetTemporaryDirectory(), std::runtime_error);
    }
    if (geteuid() == 0) {
        // Root can make a directory that belongs to someone else.
        fs::remove_all(expected);
        fs::create_directory(expected);
        // The mode is the accepted 0700, so ownership alone has to cause the refusal.
        fs::permissions(expected, fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(chown(expected.c_str(), 65534, 65534), 0);
        EXPECT_THROW(NGetTemporaryDirectory(), std::runtime_error);
    }
    fs::remove_all(expected);
    env.Set("TMPDIR", env.Dir() + "/no such dir");
    EXPECT_THROW(NGetTemporaryDirectory(), std::runtime_error);
#endif
}

TEST(FileAttributes, ReadOnlyRoundTrip)
{
#ifdef _WIN32
    // The file's own attributes: read-only set and cleared, the others kept.
    using namespace tessaline::platform;
    ScopedTestEnv env;
    const std::string file = env.Dir() + "/f.htm";
    WriteFile(file, "x");
    const std::string spelled = Backslashed(file);
    const unsigned long before = GetFileAttributesA(spelled.c_str());
    ASSERT_NE(before, kInvalidFileAttributes);
    EXPECT_EQ(before & (kFileAttributeReadOnly | kFileAttributeDirectory), 0ul);
    EXPECT_TRUE(SetFileAttributesA(spelled.c_str(), before | kFileAttributeReadOnly));
    // Windows reports the "normal" attribute only when no other is set, so it drops out once
    // read-only is added. The value was set through the backslash spelling and is read through the
    // other, so both must reach the same file.
    EXPECT_EQ(GetFileAttributesA(file.c_str()), (before | kFileAttributeReadOnly) & ~kFileAttributeNormal);
    EXPECT_TRUE(SetFileAttributesA(file.c_str(), GetFileAttributesA(file.c_str()) & ~kFileAttributeReadOnly));
    EXPECT_EQ(GetFileAttributesA(file.c_str()), before);

    EXPECT_EQ(GetFileAttributesA(env.Dir().c_str()) & kFileAttributeDirectory, kFileAttributeDirectory);
    const std::string missing = env.Dir() + "/missing";
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), kInvalidFileAttributes);
    EXPECT_FALSE(SetFileAttributesA(missing.c_str(), kFileAttributeNormal));
    EXPECT_EQ(NativePath("a\\b/c\\"), "a\\b\\c\\");
#else
    using namespace tessaline::platform;
    ScopedTestEnv env;
    const std::string file = env.Dir() + "/f.htm";
    WriteFile(file, "x");
    // Starts from mode 0640. Setting read-only takes away the write bit and gives 0440; clearing
    // it must give back 0640, without letting the group write.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    const std::string spelled = Backslashed(file);

    EXPECT_EQ(GetFileAttributesA(spelled.c_str()), kFileAttributeNormal);
    EXPECT_TRUE(SetFileAttributesA(spelled.c_str(), kFileAttributeReadOnly));
    EXPECT_EQ(GetFileAttributesA(file.c_str()), kFileAttributeReadOnly);
    EXPECT_EQ(ModeOf(file), 0440u) << "other permission bits are kept";
    // The attributes are exactly read-only at this point, so masking that bit out passes 0, which
    // has to make the file writable again.
    EXPECT_TRUE(SetFileAttributesA(file.c_str(), GetFileAttributesA(file.c_str()) & ~kFileAttributeReadOnly));
    EXPECT_EQ(GetFileAttributesA(file.c_str()), kFileAttributeNormal);
    EXPECT_EQ(ModeOf(file), 0640u);

    EXPECT_EQ(GetFileAttributesA(env.Dir().c_str()) & kFileAttributeDirectory, kFileAttributeDirectory);
    const std::string missing = env.Dir() + "/missing";
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), kInvalidFileAttributes);
    EXPECT_FALSE(SetFileAttributesA(missing.c_str(), kFileAttributeNormal));
    // NativePath only converts separators. Unlike FullPath, it keeps a trailing one and leaves a
    // relative path relative.
    EXPECT_EQ(NativePath("a\\b/c\\"), "a/b/c/");
#endif
}
