#include "NTessalineConfig.h"

#include "NFSObjectRef.h"
#include "NPrefSection.h"
#include "PlatformFiles.h"
#include "PlatformSystem.h"
#include "TestEnv.h"
#include "SmallFileSystem.h"
#include "config/Checked.h"
#include "config/Sections.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using tessaline::platform::NativePath;
using tessaline::test::ScopedTestEnv;

namespace {

// Looked up on every call instead of kept in a global, because each test has a tree of its own.
NPrefSection SettingsSection()
{
    return tessaline::config::FilesSection();
}

// Writes to the tree only. A getter that has already kept its value does not see the change before
// NTessalineConfig::ForceUpdate. The section is passed by value, and the copy writes to the same
// tree.
void StoreText(NPrefSection section, const char* key, const std::string& text)
{
    const PMBString value(text);
    section.SetStringEntry(key, &value);
}

void StoreNumber(NPrefSection section, const char* key, unsigned long number)
{
    section.SetIntegerEntry(key, &number);
}

// Gives each test a fresh environment and settings that have not been read yet.
class SettingsTest : public ::testing::Test {
protected:
    // `env` is a member and so already set up when this body runs, which means that the next read
    // finds the new tree.
    SettingsTest() { NTessalineConfig::ForceUpdate(); }
    // Runs before `env` is destroyed, so no value read from this tree is carried into the next
    // test.
    ~SettingsTest() override { NTessalineConfig::ForceUpdate(); }

    // The application directory as the settings spell it, followed by a backslash.
    std::string App() const { return fs::canonical(env.AppDir()).string() + "\\"; }

    ScopedTestEnv env;
};

// One text setting with its key, its getter and the value expected when nothing is stored.
struct TextSetting {
    const char* key;
    // True for entries that belong in the subsection "1" of template 1, false for those directly
    // in the settings section.
    bool inTemplateSection;
    std::function<PMBString()> get;
    const char* fallback;
    bool isPath;   // relative to the application directory
};

// Shared by the tests for defaults and for stored values. The table holds functions and not
// results, so it can stay static although every test has another tree. The template getters take
// an id and are wrapped in lambdas that ask for template 1.
const std::vector<TextSetting>& TextSettings()
{
    static const std::vector<TextSetting> settings = {
        {"Outgoing HTML mail", false, NTessalineConfig::GetOutgoingFile, "email.htm", false},
        {"Outgoing background texture", false, NTessalineConfig::GetOutgoingBkgTex, "bkgTex.gif", false},
        {"Outgoing background image", false, NTessalineConfig::GetOutgoingBkgImg, "bkgImg.gif", false},
        {"Outgoing signature icon", false, NTessalineConfig::GetOutgoingIcon, "icon.gif", false},
        {"Outgoing image file", false, NTessalineConfig::GetOutgoingImage, "image.jpg", false},
        {"HTML template file", true, [] { return NTessalineConfig::GetHTMLTemplate(1); }, "internet\\TPLEmail.html", true},
        {"Background Texture Gif File", true, [] { return NTessalineConfig::GetBkgTexture(1); }, "internet\\TILmail.gif", true},
        {"Background Image Gif File", true, [] { return NTessalineConfig::GetBkgImage(1); }, "internet\\ELMmail.gif", true},
        {"Signature Icon Gif File", true, [] { return NTessalineConfig::GetSignatureIcon(1); }, "internet\\LOGOmail.gif", true},
    };
    return settings;
}

TEST_F(SettingsTest, EmptyTreeGivesTheDefaults)
{
    for (const TextSetting& s : TextSettings()) {
        SCOPED_TRACE(s.key);
        // Paths come back complete and file names bare: "HTML template file" gives App() +
        // "internet\\TPLEmail.html", "Outgoing HTML mail" just "email.htm".
        EXPECT_EQ((s.isPath ? App() : "") + s.fallback, s.get().Std());
    }
    EXPECT_EQ(App() + "outbox\\", NTessalineConfig::GetOutboxDirectory().Std());
    // Asking for the outbox also creates it, since nothing else in this test makes the directory.
    EXPECT_TRUE(fs::is_directory(env.AppDir() + "/outbox"));
    EXPECT_EQ(72, NTessalineConfig::GetRippingResolution());
    EXPECT_EQ(406, NTessalineConfig::GetPlaceHolderWidth());
    EXPECT_EQ(350, NTessalineConfig::GetPlaceHolderHeight());
}

TEST_F(SettingsTest, StoredTextsAreUsedAndEmptyOnesFallBack)
{
    NPrefSection settings = SettingsSection();
    for (const TextSetting& s : TextSettings()) {
        SCOPED_TRACE(s.key);
        NPrefSection section = s.inTemplateSection ? settings.SubSection("1") : settings;
        const std::string prefix = s.isPath ? App() : "";

        // An entry that exists but is empty has to act like a missing one.
        StoreText(section, s.key, "");
        NTessalineConfig::ForceUpdate();
        EXPECT_EQ(prefix + s.fallback, s.get().Std());

        StoreText(section, s.key, s.isPath ? "looks\\custom.gif" : "custom.gif");
        NTessalineConfig::ForceUpdate();
        EXPECT_EQ(prefix + (s.isPath ? "looks\\custom.gif" : "custom.gif"), s.get().Std());
    }
    // The stored value has no backslash at its end and the getter adds one. Both levels, "mail"
    // and "out", are created.
    StoreText(settings, "Outbox directory", "mail\\out");
    NTessalineConfig::ForceUpdate();
    EXPECT_EQ(App() + "mail\\out\\", NTessalineConfig::GetOutboxDirectory().Std());
    EXPECT_TRUE(fs::is_directory(env.AppDir() + "/mail/out"));
}

TEST_F(SettingsTest, StoredNumbersAreUsedAndZeroFallsBack)
{
    struct NumberSetting {
        const char* key;
        long (*get)();
        long fallback;
    };
    const NumberSetting numbers[] = {
        {"Resolution to Rip the Jpeg (in Dpi)", NTessalineConfig::GetRippingResolution, 72},
        {"Height of the image placeholder", NTessalineConfig::GetPlaceHolderHeight, 350},
    };
    for (const NumberSetting& n : numbers) {
        SCOPED_TRACE(n.key);
        // Zero stands for "not set" and gives the default. The 300 stored afterwards shows that
        // the key is really the one being read.
        StoreNumber(SettingsSection(), n.key, 0);
        NTessalineConfig::ForceUpdate();
        EXPECT_EQ(n.fallback, n.get());
        StoreNumber(SettingsSection(), n.key, 300);
        NTessalineConfig::ForceUpdate();
        EXPECT_EQ(300, n.get());
    }
    // Not a setting at all: whatever the tree says, the width stays.
    StoreNumber(SettingsSection(), "Width of the image placeholder", 500);
    EXPECT_EQ(406, NTessalineConfig::GetPlaceHolderWidth());
}

TEST_F(SettingsTest, OnlyTemplateOneHasASectionAndMisplacedEntriesAreIgnored)
{
    NPrefSection settings = SettingsSection();
    StoreText(settings.SubSection("1"), "HTML template file", "mine\\one.html");
    StoreText(settings.SubSection("2"), "HTML template file", "mine\\two.html");
    // No ForceUpdate is needed before this, because template paths are read from the tree on each
    // call. Template 2 gets the default although its section "2" holds an entry.
    EXPECT_EQ(App() + "mine\\one.html", NTessalineConfig::GetHTMLTemplate(1).Std());
    EXPECT_EQ(App() + "internet\\TPLEmail.html", NTessalineConfig::GetHTMLTemplate(2).Std());

    // A template entry directly in the settings section, and a settings entry one
    // level too high, belong to no section that is read.
    StoreText(settings, "Background Image Gif File", "mine\\bkg.gif");
    StoreText(tessaline::config::LibrarySection(), "Outgoing HTML mail", "misplaced.htm");
    StoreNumber(tessaline::config::LibrarySection(), "Resolution to Rip the Jpeg (in Dpi)", 300);
    EXPECT_EQ(App() + "internet\\ELMmail.gif", NTessalineConfig::GetBkgImage(1).Std());
    // This getter and the next are called for the first time in this test, so they do look at the
    // tree and do not just repeat a kept value.
    EXPECT_EQ("email.htm", NTessalineConfig::GetOutgoingFile().Std());
    EXPECT_EQ(72, NTessalineConfig::GetRippingResolution());
}

TEST_F(SettingsTest, CachedValuesHoldUntilForceUpdateButTemplatePathsFollowTheTree)
{
    NPrefSection settings = SettingsSection();
    StoreNumber(settings, "Resolution to Rip the Jpeg (in Dpi)", 300);
    StoreNumber(settings, "Height of the image placeholder", 420);
    StoreText(settings, "Outgoing image file", "first.jpg");
    StoreText(settings, "Outbox directory", "first");
    StoreText(settings.SubSection("1"), "HTML template file", "first.html");
    // These reads are part of the setup: they make the getters keep the first values before the
    // tree changes below.
    EXPECT_EQ(300, NTessalineConfig::GetRippingResolution());
    EXPECT_EQ(420, NTessalineConfig::GetPlaceHolderHeight());
    EXPECT_EQ("first.jpg", NTessalineConfig::GetOutgoingImage().Std());
    EXPECT_EQ(App() + "first\\", NTessalineConfig::GetOutboxDirectory().Std());

    StoreNumber(settings, "Resolution to Rip the Jpeg (in Dpi)", 150);
    StoreNumber(settings, "Height of the image placeholder", 0);
    StoreText(settings, "Outgoing image file", "second.jpg");
    StoreText(settings, "Outbox directory", "second");
    StoreText(settings.SubSection("1"), "HTML template file", "second.html");
    EXPECT_EQ(300, NTessalineConfig::GetRippingResolution());
    EXPECT_EQ(420, NTessalineConfig::GetPlaceHolderHeight());
    EXPECT_EQ("first.jpg", NTessalineConfig::GetOutgoingImage().Std());
    EXPECT_EQ(App() + "first\\", NTessalineConfig::GetOutboxDirectory().Std());
    // The one value here that changes without ForceUpdate.
    EXPECT_EQ(App() + "second.html", NTessalineConfig::GetHTMLTemplate(1).Std());

    NTessalineConfig::ForceUpdate();
    EXPECT_EQ(150, NTessalineConfig::GetRippingResolution());
    // The zero stored above takes effect only now, and as the default 350 instead of 0.
    EXPECT_EQ(350, NTessalineConfig::GetPlaceHolderHeight());
    EXPECT_EQ("second.jpg", NTessalineConfig::GetOutgoingImage().Std());
    EXPECT_EQ(App() + "second\\", NTessalineConfig::GetOutboxDirectory().Std());
}

TEST_F(SettingsTest, DeletedOutboxIsMadeAgain)
{
    const std::string outbox = NTessalineConfig::GetOutboxDirectory().Std();
    fs::remove_all(env.AppDir() + "/outbox");
    // The path is the kept one, yet the call still makes the missing directory again. Code that
    // writes to the outbox can therefore ask for it just before use.
    EXPECT_EQ(outbox, NTessalineConfig::GetOutboxDirectory().Std());
    EXPECT_TRUE(fs::is_directory(env.AppDir() + "/outbox"));
}

TEST_F(SettingsTest, OutboxThatCannotBeMadeFallsBackToThePrivateTemporaryDirectory)
{
    // A regular file where a parent directory should be stops even root.
    tessaline::test::WriteFile(env.AppDir() + "/blocker", "not a directory");
    StoreText(SettingsSection(), "Outbox directory", "blocker\\outbox");

    const std::string outbox = NTessalineConfig::GetOutboxDirectory().Std();
    EXPECT_EQ(NGetTemporaryDirectory().FullPath(true).Std() + "\\", outbox);
    const fs::path native = NativePath(outbox);
    EXPECT_TRUE(fs::is_directory(native));
    EXPECT_EQ(0u, native.string().rfind(fs::canonical(env.Dir() + "/tmp").string(), 0));
#ifndef _WIN32   // Windows has access lists, not mode bits
    EXPECT_EQ(fs::perms::none, fs::status(native).permissions() & (fs::perms::group_all | fs::perms::others_all));
#endif

    // The fallback is cached like any value: it stays even once the outbox could be made.
    fs::remove(env.AppDir() + "/blocker");
    EXPECT_EQ(outbox, NTessalineConfig::GetOutboxDirectory().Std());
    NTessalineConfig::ForceUpdate();
    EXPECT_EQ(App() + "blocker\\outbox\\", NTessalineConfig::GetOutboxDirectory().Std());
}

#ifndef _WIN32
// A folder this process cannot write: mode 0500 stops a user; root, whom no mode
// stops, meets a read-only file system mounted there.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& path) : itsPath(path)
    {
        if (geteuid() != 0) {
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
            itsReady = true;
            return;
        }
        itsMount = std::make_unique<tessaline::test::ScopedTmpfs>(path, 64);
        itsReady = itsMount->Error().empty() &&
                   mount("none", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (!itsMount)
            fs::permissions(itsPath, fs::perms::owner_all);
    }
    bool Ready() const { return itsReady; }

private:
    std::string itsPath;
    std::unique_ptr<tessaline::test::ScopedTmpfs> itsMount;
    bool itsReady = false;
};
#endif

// Where the working files go when the program's own folder is no place for them:
// a program without CORVANE_HOME (installed in a folder every user shares) keeps
// them in the user's cache folder; an outbox that exists but cannot be written
// takes the private temporary folder, and when that is another's (a link, another
// user's tessaline-<uid>), the reason names it.
TEST_F(SettingsTest, WorkingFilesGoWhereTheUserCanWriteThem)
{
#ifdef _WIN32
    // Under wine the outbox is made where it should be (%LOCALAPPDATA%\Corvane\outbox), but
    // std::filesystem::equivalent of its Windows path and the test's own Linux-style one
    // says false; the comparison needs a form both sides agree on.
    GTEST_SKIP() << "the outbox's path cannot be compared with the test's under wine yet";
#endif
    struct Case { const char* what; bool home, writable, ownTemporary; const char* outbox; };
    const Case cases[] = {
        {"no CORVANE_HOME: the user's cache folder", false, true, true, "cache"},
        {"CORVANE_HOME: its outbox", true, true, true, "app"},
#ifndef _WIN32
        {"an outbox that cannot be written: the temporary folder", true, false, true, "tmp"},
        {"and a temporary folder that is not the user's: both named", true, false, false, "app"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestEnv here;
        NTessalineConfig::ForceUpdate();
        here.Set("XDG_CACHE_HOME", here.Dir() + "/cache");
        here.Set("LOCALAPPDATA", here.Dir() + "/cache");
        // Windows' local application data folder always exists; the library makes
        // only its own folder inside it.
        fs::create_directories(here.Dir() + "/cache");
        if (!c.home) {
            here.Set("CORVANE_HOME", "");
            tessaline::platform::UnsetEnvironment("CORVANE_HOME");
        }
#ifndef _WIN32
        const std::string tmp = here.Dir() + "/tmp/tessaline-" + std::to_string(geteuid());
        std::unique_ptr<ReadOnlyFolder> readOnly;
        if (!c.writable) {
            fs::create_directories(here.AppDir() + "/outbox");
            readOnly = std::make_unique<ReadOnlyFolder>(here.AppDir() + "/outbox");
            if (!readOnly->Ready())
                GTEST_SKIP() << "no read-only folder can be had here";
        }
        if (!c.ownTemporary)
            fs::create_directory_symlink(here.Dir(), tmp);
#else
        const std::string tmp;
#endif

        const std::string outbox = NativePath(NTessalineConfig::GetOutboxDirectory().Std());
        const std::string expected = std::string(c.outbox) == "cache" ? here.Dir() + "/cache/corvane/outbox"
                                     : std::string(c.outbox) == "tmp" ? tmp
                                                                      : here.AppDir() + "/outbox";
        EXPECT_TRUE(fs::equivalent(outbox, expected)) << outbox;
        EXPECT_NE(0u, fs::canonical(outbox).string().rfind(fs::canonical(TESSALINE_BUILD_APPDIR).string(), 0));
        const std::string problem = tessaline::config::OutboxProblem();
        if (c.ownTemporary) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find("cannot be written"), std::string::npos) << problem;
            EXPECT_NE(problem.find(tmp + ": it is a symbolic link"), std::string::npos) << problem;
        }
        NTessalineConfig::ForceUpdate();
    }
}

TEST_F(SettingsTest, ShippedTemplateSetResolvesBesideTheBuiltPrograms)
{
    // Without CORVANE_HOME the application directory is the test program's own,
    // where the build put its copy of internet/.
    env.Set("CORVANE_HOME", "");
    tessaline::platform::UnsetEnvironment("CORVANE_HOME");
    // Links are resolved first, so that the comparison below is between two spellings of the same
    // kind.
    const std::string appDir = fs::canonical(TESSALINE_BUILD_APPDIR).string();
    for (const PMBString& path : {NTessalineConfig::GetHTMLTemplate(1), NTessalineConfig::GetBkgTexture(1),
                                  NTessalineConfig::GetBkgImage(1), NTessalineConfig::GetSignatureIcon(1)}) {
        SCOPED_TRACE(path.Std());
        EXPECT_EQ(0u, path.Std().rfind(appDir + "\\internet\\", 0));
        // The returned path uses backslashes and must be converted before the file system can find
        // it on every platform.
        EXPECT_TRUE(fs::is_regular_file(NativePath(path.Std())));
    }
}

}  // namespace
