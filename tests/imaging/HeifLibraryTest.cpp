// libheif opened at the first HEIC read: a machine without it refuses HEIC photos
// with a sentence that names what is missing, and reads everything else.
#include "imaging/HeifLibrary.h"
#include "imaging/PictureReader.h"

#include <gtest/gtest.h>

#ifdef TESSALINE_HEIF_ON_DEMAND

using tessaline::imaging::HeifLibraryPresent;
using tessaline::imaging::HeifLibraryUsable;

TEST(HeifLibrary, AMissingOrForeignLibraryIsRefusedByName)
{
    struct Case {
        const char* file;
        const char* says;
    } cases[] = {
        {"libheif-absent.so.1", "HEIC and AVIF photos need libheif (libheif-absent.so.1), which cannot be loaded here"},
        // A library that is there but is not libheif.
        {"libz.so.1", "HEIC and AVIF photos need libheif (libz.so.1), but the one installed here has no heif_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string why;
        EXPECT_FALSE(HeifLibraryUsable(c.file, why));
        EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
    }
}

TEST(HeifLibrary, TheInstalledOneServesTheReaders)
{
    std::string why;
    EXPECT_TRUE(HeifLibraryUsable(tessaline::imaging::kHeifLibraryFile, why)) << why;
    EXPECT_TRUE(HeifLibraryPresent(why)) << why;
    // A HEIC's first bytes: the check a photo passes before it is read whole.
    const std::string start("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
    EXPECT_TRUE(tessaline::imaging::CanRead(start, why)) << why;
}

#endif
