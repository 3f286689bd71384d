// The use count and the files deleted when it falls back to 0, and the entry items.
#include "PSendMail.h"

#include "PSendMailInspector.h"
#include "PlatformFiles.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using tessaline::test::ScopedTestEnv;
using tessaline::test::WriteFile;

namespace {

// Each test starts from an unused library with no recorded file and must leave it
// so; the count that other tests of the program left is put back afterwards.
class Lifetime : public ::testing::Test {
protected:
    void SetUp() override
    {
        itsSavedCount = PSendMailInspector::Count();
        ASSERT_EQ(PSendMailInspector::FileCount(), 0u);
        PSendMailInspector::Restore(0);
    }
    void TearDown() override
    {
        EXPECT_EQ(PSendMailInspector::Count(), 0);
        EXPECT_EQ(PSendMailInspector::FileCount(), 0u);
        PSendMailInspector::Restore(itsSavedCount);
    }

    std::string File(const std::string& name)
    {
        const std::string path = itsEnv.Dir() + "/" + name;
        WriteFile(path, name);
        return path;
    }

    ScopedTestEnv itsEnv;
    long itsSavedCount = 0;
};

}  // namespace

TEST_F(Lifetime, FilesGoOnlyWhenEveryUseIsBalancedConstructorsIncluded)
{
    PSendMail::TessalineInitialize();
    { PSendMail mail; }
    const std::string kept = File("email.htm");
    PSendMailInspector::Record(kept);
    EXPECT_EQ(PSendMailInspector::NewestFile(), tessaline::platform::NativePath(kept));

    PSendMail::TessalineUnInitialize();
    EXPECT_EQ(PSendMailInspector::Count(), 1);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(PSendMailInspector::FileCount(), 1u);

    PSendMail::TessalineUnInitialize();
    EXPECT_FALSE(fs::exists(kept));

    // Recorded after a clean-up: stays until the count next steps from 1 to 0.
    const std::string later = File("later.gif");
    PSendMailInspector::Record(later);
    PSendMail::TessalineInitialize();
    PSendMail::TessalineInitialize();
    PSendMail::TessalineUnInitialize();
    EXPECT_TRUE(fs::exists(later));
    PSendMail::TessalineUnInitialize();
    EXPECT_FALSE(fs::exists(later));
}

TEST_F(Lifetime, CleanUpSkipsMissingTwiceRecordedAndUndeletableFiles)
{
    const std::string twice = File("twice.gif");
    const std::string stubborn = itsEnv.Dir() + "/stubborn";   // a non-empty directory cannot be deleted
    fs::create_directory(stubborn);
    WriteFile(stubborn + "/inside", "x");
    // Newest first: the file inside goes before its directory, which is then empty.
    const std::string dir = itsEnv.Dir() + "/nested";
    fs::create_directory(dir);
    const std::string inner = File("nested/inner.jpg");
    const std::string last = File("last.jpg");

    PSendMail::TessalineInitialize();
    PSendMailInspector::Record(dir);
    PSendMailInspector::Record(twice);
    PSendMailInspector::Record(itsEnv.Dir() + "/never-existed.gif");
    PSendMailInspector::Record(stubborn);
    PSendMailInspector::Record(twice);
    PSendMailInspector::Record(inner);
    PSendMailInspector::Record("");
    PSendMailInspector::Record(last);
    EXPECT_EQ(PSendMailInspector::FileCount(), 7u) << "a path recorded twice is one entry";
    PSendMail::TessalineUnInitialize();

    EXPECT_EQ(PSendMailInspector::FileCount(), 0u);
    EXPECT_FALSE(fs::exists(twice));
    EXPECT_FALSE(fs::exists(inner));
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(last));
    EXPECT_TRUE(fs::exists(stubborn + "/inside"));

    // Not recorded again: the next clean-up leaves it alone.
    PSendMail::TessalineInitialize();
    PSendMail::TessalineUnInitialize();
    EXPECT_TRUE(fs::exists(stubborn));
}

TEST_F(Lifetime, CountBelowZeroDeletesNothing)
{
    const std::string path = File("kept.gif");
    PSendMailInspector::Record(path);
    PSendMail::TessalineUnInitialize();
    EXPECT_EQ(PSendMailInspector::Count(), -1);
    PSendMail::TessalineInitialize();   // back to 0 from below: not a clean-up either
    EXPECT_EQ(PSendMailInspector::Count(), 0);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(PSendMailInspector::FileCount(), 1u);

    PSendMail::TessalineInitialize();
    PSendMail::TessalineUnInitialize();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Lifetime, CountReachingZeroWithNoFileLeavesTheListEmpty)
{
    PSendMail::TessalineInitialize();
    PSendMail::TessalineUnInitialize();
    EXPECT_EQ(PSendMailInspector::Count(), 0);
}

TEST(EntryItems, HaveTheirFixedValues)
{
    EXPECT_EQ(fnTessaline(), 42);
    EXPECT_EQ(nTessaline, 0);
    CTessaline a;
    CTessaline b;
    a = b;
    EXPECT_EQ(sizeof(CTessaline), 1u);
}
