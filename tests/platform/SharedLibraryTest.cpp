/*
 * Opens a system library by name, looks up a function it has and one it lacks, and checks that a
 * failed open yields null and a reason naming the library.
 */
#include "SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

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
    // With glibc a null handle means the default search scope, so passing it straight to dlsym
    // could find strlen in the running program.
    EXPECT_EQ(SharedLibrarySymbol(nullptr, kFunction), nullptr);

    EXPECT_EQ(OpenSharedLibrary("libtessaline-absent.so.1", why), nullptr);
    EXPECT_NE(why.find("libtessaline-absent.so.1"), std::string::npos) << why;
}
