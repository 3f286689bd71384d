#include "NMailServer.h"
#include "NPrefSection.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using tessaline::test::ScopedTestEnv;

namespace {

// Runs `check` in a child process (a fresh reader of the same store) and gives
// its exit status (on Windows: its result).
template <class F>
int InChild(F check)
{
#ifdef _WIN32
    // No fork: a list made here is a fresh reader as well, since the store is
    // opened anew for every read.
    return check();
#else
    pid_t pid = fork();
    if (pid == 0)
        _exit(check());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
#endif
}

}  // namespace

TEST(ServerStore, SetServerReachesAReaderInAnotherProcessOnly)
{
    ScopedTestEnv env;
    NMailServer before;
    EXPECT_TRUE(before.SetServer(PMBString("mail.example.test"), 2525, 1.5f, 77));
    EXPECT_EQ(before.Count(), 0u);   // the object itself is not changed

    int status = InChild([] {
        NMailServer list;
        if (list.Count() != 1) return 1;
        if (list.GetAddress().Std() != "mail.example.test") return 2;
        if (list.GetPort() != 2525) return 3;
        if (list.GetPriority() != 1.5f) return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(ServerStore, TheSecondSetServerReplacesTheFirst)
{
    ScopedTestEnv env;
    NMailServer list;
    ASSERT_TRUE(list.SetServer(PMBString("first.test"), 25, 9.0f, 0));
    ASSERT_TRUE(list.SetServer(PMBString(""), 26, 0.5f, 0));
    NMailServer after;
    ASSERT_EQ(after.Count(), 1u);
    EXPECT_EQ(after.GetAddress().Std(), "");
    EXPECT_EQ(after.GetPort(), 26u);
    EXPECT_EQ(after.GetPriority(), 0.5f);
    EXPECT_FALSE(after.FindServer());   // the empty address is never probed
}

TEST(ServerStore, CleanServersEmptiesLaterListsOnly)
{
    ScopedTestEnv env;
    NMailServer().SetServer(PMBString("mail.example.test"), 587, 1.0f, 0);
    NMailServer loaded;
    loaded.CleanServers();
    EXPECT_EQ(loaded.Count(), 1u);
    EXPECT_EQ(loaded.GetPort(), 587u);
    NMailServer after;
    EXPECT_EQ(after.Count(), 0u);
    EXPECT_EQ(after.GetPort(), 25u);
    after.CleanServers();   // nothing stored: nothing happens
}

// A store that cannot be written is reported, not passed off as stored, and no
// exception reaches the caller.
TEST(ServerStore, UnwritableStoreIsAFailure)
{
    ScopedTestEnv env;
    tessaline::test::WriteFile(env.Dir() + "/plain-file", "x");
    env.Set("CORVANE_PREFERENCES", env.Dir() + "/plain-file/prefs.sqlite3");
    NMailServer list;
    EXPECT_FALSE(list.SetServer(PMBString("mail.example.test"), 25, 1.0f, 0));
    EXPECT_NO_THROW(list.CleanServers());
    EXPECT_EQ(NMailServer().Count(), 0u);
}
