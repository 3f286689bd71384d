/*
 * Opens shared libraries at run time and looks up functions in them, using libraries the system
 * already has and names it lacks. A failed open must return null and leave a reason that names the
 * library. Outside Windows, a second test writes copies of zlib at several lengths and expects
 * just the full one to open.
 */
#include "SharedLibrary.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#ifndef _WIN32
#include <dlfcn.h>
#include <link.h>
#endif

using tessaline::platform::OpenSharedLibrary;
using tessaline::platform::SharedLibrarySymbol;

namespace {

#ifdef _WIN32
const char* const kPresent = "kernel32.dll";
const char* const kFunction = "GetTickCount";
#else
const char* const kPresent = "libc.so.6";
const char* const kFunction = "strlen";
#endif

}  // namespace

TEST(SharedLibrary, FindsWhatALibraryHasAndSaysWhyOneCannotBeOpened)
{
    std::string why;
    void* library = OpenSharedLibrary(kPresent, why);
    ASSERT_NE(library, nullptr) << why;
    EXPECT_NE(SharedLibrarySymbol(library, kFunction), nullptr);
    EXPECT_EQ(SharedLibrarySymbol(library, "tessaline_no_such_function"), nullptr);
    // With glibc, dlsym takes a null handle as RTLD_DEFAULT and would find strlen in the running
    // process, so a null handle must not simply be passed on.
    EXPECT_EQ(SharedLibrarySymbol(nullptr, kFunction), nullptr);

    EXPECT_EQ(OpenSharedLibrary("libtessaline-absent.so.1", why), nullptr);
    EXPECT_NE(why.find("libtessaline-absent.so.1"), std::string::npos) << why;
    EXPECT_EQ(tessaline::platform::OpenSharedLibraryBesideThisCode("absent/libtessaline-absent.so.1", why), nullptr);
    EXPECT_NE(why.find("libtessaline-absent.so.1"), std::string::npos) << why;
}

#ifndef _WIN32
// Copies of a real library as an interrupted install leaves them: cut short, a
// library file whose headers place its code past its end is refused with its path
// before it is mapped (mapped, the first touch of the missing pages was SIGBUS).
TEST(SharedLibrary, AFileCutShortIsRefusedBeforeItIsMapped)
{
    std::string why;
    void* zlib = OpenSharedLibrary("libz.so.1", why);
    ASSERT_NE(zlib, nullptr) << why;
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(zlib, RTLD_DI_LINKMAP, &map), 0);
    // The loader's link map gives the path it resolved; the bare name opened above has no
    // directory to read from.
    const std::string whole = tessaline::test::ReadFile(map->l_name);
    // Above 8192 bytes the four lengths below stay distinct and in range (64 < half < size - 64 <
    // size), so each copy gets its own file name.
    ASSERT_GT(whole.size(), 8192u);
    tessaline::test::ScopedTestEnv env;
    struct Case { const char* what; std::size_t length; const char* says; };
    const Case cases[] = {
        {"cut in half", whole.size() / 2, "is cut short: it has "},
        {"cut before its section table", whole.size() - 64, "is cut short: it has "},
        {"its header alone", 64, "is cut short: it has "},
        {"whole", whole.size(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = env.Dir() + "/libcopy-" + std::to_string(c.length) + ".so";
        tessaline::test::WriteFile(copy, whole.substr(0, c.length));
        // Cleared so that an earlier case's reason cannot satisfy this one.
        why.clear();
        void* opened = OpenSharedLibrary(copy, why);
        if (!c.says) {
            EXPECT_NE(opened, nullptr) << why;
            continue;
        }
        EXPECT_EQ(opened, nullptr);
        EXPECT_EQ(why.rfind(copy + " " + c.says, 0), 0u) << why;
    }
}
#endif
