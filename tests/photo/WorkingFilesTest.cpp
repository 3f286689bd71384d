// The working files of photo mails: a folder of each message's own, reused once its
// message is gone, and files that must be what was put there.
#include "PhotoTestSupport.h"
#include "PlatformFiles.h"
#include "SmallFileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace phototest;
using tessaline::test::IsLink;
using tessaline::test::ScopedTmpfs;
using tessaline::test::PlantLink;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Paths(const PhotoProbe& mail)
{
    return {mail.HtmlFile(), mail.PhotoFile(), mail.BkgTexFile(), mail.BkgImgFile(), mail.IconFile()};
}

// The message as it would be sent, or "" with the reason in LastError.
std::string Built(PhotoProbe& mail)
{
    mail.SetTo("ann@example.org");
    mail.SetFrom("me@example.org");
    PMBString text;
    return mail.BuildMessage(&text) ? text.Std() : std::string();
}

std::string Photo(const PhotoEnv& env, const std::string& tag)
{
    const std::string path = env.Dir() + "/" + tag + ".jpg";
    WriteFile(path, JpegBytes(tag));
    return path;
}

}  // namespace

TEST(WorkingFiles, MessagesAliveAtOnceNeverShareAFile)
{
    PhotoEnv env(true);
    auto first = std::make_unique<PhotoProbe>();
    auto second = std::make_unique<PhotoProbe>();
    std::set<std::string> all;
    for (const PhotoProbe* mail : {first.get(), second.get()})
        for (const std::string& path : Paths(*mail))
            EXPECT_TRUE(all.insert(path).second) << path << " is used twice";

    for (auto [mail, tag] : {std::pair{first.get(), "first"}, std::pair{second.get(), "second"}}) {
        ASSERT_TRUE(mail->SetHTMLTemplateId(1, true)) << mail->LastError().Std();
        ASSERT_TRUE(mail->InsertPhoto(Photo(env, tag)));
    }
    const std::string firstText = Built(*first);
    const std::string secondText = Built(*second);
    const std::string firstPhoto = tessaline::mime::EncodeBase64(JpegBytes("first"));
    const std::string secondPhoto = tessaline::mime::EncodeBase64(JpegBytes("second"));
    EXPECT_NE(firstText.find(firstPhoto), std::string::npos);
    EXPECT_EQ(firstText.find(secondPhoto), std::string::npos);
    EXPECT_NE(secondText.find(secondPhoto), std::string::npos);
    EXPECT_EQ(secondText.find(firstPhoto), std::string::npos);

    // A copy works on its original's files; the folder is free only when both are gone.
    auto copy = std::make_unique<PhotoProbe>(*first);
    EXPECT_EQ(Paths(*copy), Paths(*first));
    const std::string firstFolder = first->WorkingFolder();
    first.reset();
    std::string otherFolder;
    {
        PhotoProbe meanwhile;
        otherFolder = meanwhile.WorkingFolder();
        EXPECT_NE(otherFolder, firstFolder);
        EXPECT_NE(otherFolder, second->WorkingFolder());
    }
    EXPECT_EQ(ReadFile(copy->PhotoFile()), JpegBytes("first"));
    copy.reset();
    PhotoProbe next;
    EXPECT_TRUE(next.WorkingFolder() == firstFolder || next.WorkingFolder() == otherFolder)
        << next.WorkingFolder();
    EXPECT_TRUE(fs::is_empty(next.WorkingFolder())) << "a folder handed on is emptied first";
}

TEST(WorkingFiles, OneMailAfterAnotherKeepsTheListAndTheOutboxFlat)
{
    PhotoEnv env(true);
    const std::string photo = Photo(env, "holiday");
    unsigned long recorded = 0;
    for (int i = 0; i < 20; ++i) {
        PhotoProbe mail;
        ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
        ASSERT_TRUE(mail.InsertPhoto(photo));
        ASSERT_FALSE(Built(mail).empty()) << mail.LastError().Std();
        if (i == 0)
            recorded = PSendMailInspector::FileCount();
    }
    EXPECT_EQ(PSendMailInspector::FileCount(), recorded);
    EXPECT_EQ(std::distance(fs::directory_iterator(env.OutboxDir()), fs::directory_iterator()), 1);
}

// Links planted where the working files go are replaced, never written through,
// and every working file is the user's alone.
TEST(WorkingFiles, PlantedLinksAreReplacedAndCopiesArePrivate)
{
    PhotoEnv env(true);
    PhotoProbe mail;
    const std::string victim = env.Dir() + "/victim";
    WriteFile(victim, "keep");
    // The user's alone: owner read and write only, where files have POSIX modes.
    auto expectPrivate = [](const std::string& path) {
#ifdef _WIN32
        (void)path;
#else
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write) << path;
#endif
    };
    for (const std::string& path : Paths(mail))
        PlantLink(victim, path);
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, true)) << mail.LastError().Std();
    ASSERT_TRUE(mail.InsertPhoto(Photo(env, "holiday")));
    mail.SetBody("text");
    EXPECT_EQ(ReadFile(victim), "keep");
    for (const std::string& path : Paths(mail)) {
        EXPECT_FALSE(IsLink(path)) << path;
        expectPrivate(path);
    }
    EXPECT_EQ(ReadFile(mail.PhotoFile()), JpegBytes("holiday"));

    // A photo prepared for mail is written the same way.
    fs::remove(mail.PhotoFile());
    PlantLink(victim, mail.PhotoFile());
    ASSERT_TRUE(mail.InsertPreparedPhoto(std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg", PPhotoPreparation()))
        << mail.LastError().Std();
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_FALSE(IsLink(mail.PhotoFile()));
    expectPrivate(mail.PhotoFile());
}

// The photo's copy waits in the outbox until the send: cut short, emptied or
// replaced meanwhile, it would go out as a broken or foreign picture.
TEST(WorkingFiles, APhotoCopyChangedAfterInsertionFailsTheSend)
{
    PhotoEnv env(true);
    const std::string photo = env.Dir() + "/holiday.jpg";
    const std::string inserted = JpegBytes("holiday" + std::string(300, 'h'));
    WriteFile(photo, inserted);
    struct Case {
        const char* name;
        std::string copy;   // what the working copy holds at the send
    };
    const Case cases[] = {
        {"cut to 100 bytes", inserted.substr(0, 100)},
        {"emptied", ""},
        {"replaced, same size", JpegBytes("holiday" + std::string(300, 'x'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoProbe mail;
        ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
        ASSERT_TRUE(mail.InsertPhoto(photo));
        ASSERT_FALSE(Built(mail).empty()) << mail.LastError().Std();
        WriteFile(mail.PhotoFile(), c.copy);
        EXPECT_TRUE(Built(mail).empty());
        EXPECT_NE(mail.LastError().Std().find("is no longer the photo inserted"), std::string::npos)
            << mail.LastError().Std();
    }
}

// A photo mail whose template set is not found is not sent as an empty HTML part.
TEST(WorkingFiles, APhotoMailWithoutItsTemplateIsNotBuilt)
{
    PhotoEnv env;   // an empty template directory
    PhotoProbe mail;
    EXPECT_FALSE(mail.SetHTMLTemplateId(1, true));
    ASSERT_TRUE(mail.InsertPhoto(Photo(env, "holiday")));
    EXPECT_TRUE(Built(mail).empty());
#ifdef _WIN32   // the full path, drive letter and all
    const std::string where = fs::canonical(env.InternetDir()).string() + "\\TPLEmail.html";
#else
    const std::string where = env.InternetDir() + "TPLEmail.html";
#endif
    EXPECT_NE(mail.LastError().Std().find("there is no template copy to send: template 1 is not installed: no file " +
                                          where),
              std::string::npos)
        << mail.LastError().Std();
}

// A full file system under the outbox: the photo copy fails with the system's
// reason and leaves neither a partial photo nor a temporary file behind.
TEST(WorkingFiles, AFullFileSystemFailsThePhotoCopyAndLeavesNothing)
{
    PhotoEnv env(true);
    const ScopedTmpfs outbox(env.Env().AppDir() + "/outbox", 64);
    if (!outbox.Error().empty())
        GTEST_SKIP() << outbox.Error();
    NTessalineConfig::ForceUpdate();

    PhotoProbe mail;
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, true)) << mail.LastError().Std();
    const std::string photo = env.Dir() + "/large.jpg";
    WriteFile(photo, JpegBytes(std::string(200000, 'p')));
    EXPECT_FALSE(mail.InsertPhoto(photo));
    EXPECT_NE(mail.LastError().Std().find("No space left on device"), std::string::npos) << mail.LastError().Std();
    EXPECT_FALSE(fs::exists(mail.PhotoFile()));
    for (const auto& entry : fs::directory_iterator(mail.WorkingFolder()))
        EXPECT_EQ(entry.path().string().find(".jpg."), std::string::npos) << entry.path() << " was left behind";
    EXPECT_TRUE(Built(mail).empty()) << "a photo mail without its photo";
}

// The host may balance every use while a message still lives: the clean-up then
// removes the message's folder, and the next copy makes it again.
TEST(WorkingFiles, AFolderRemovedByTheCleanUpIsMadeAgain)
{
    PhotoEnv env(true);
    PhotoProbe mail;
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
    const long uses = PSendMailInspector::Count();
    for (long i = 0; i < uses; ++i)
        PSendMail::TessalineUnInitialize();
    EXPECT_FALSE(fs::exists(mail.WorkingFolder()));
    for (long i = 0; i < uses; ++i)
        PSendMail::TessalineInitialize();

    ASSERT_TRUE(mail.SetHTMLTemplateId(1, true)) << mail.LastError().Std();
    ASSERT_TRUE(mail.InsertPhoto(Photo(env, "holiday"))) << mail.LastError().Std();
    EXPECT_FALSE(Built(mail).empty()) << mail.LastError().Std();
#ifndef _WIN32   // Windows has access lists, not mode bits
    EXPECT_EQ(fs::status(mail.WorkingFolder()).permissions(), fs::perms::owner_all);
#endif
    // Recorded again, the folder last: the next clean-up removes it after its files.
    const std::vector<std::string> recorded = PSendMailInspector::TempFiles();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back(), mail.WorkingFolder());
}

#ifndef _WIN32
// A sender killed outright leaves its folder, photo and decorations; a later run
// takes them away once they have been left alone for a while, and only then.
TEST(WorkingFiles, FoldersOfKilledSendersGoOnceLeftAlone)
{
    PhotoEnv env(true);
    const std::string photo = Photo(env, "holiday");
    auto killedSender = [&] {
        const pid_t child = fork();
        if (child == 0) {
            PSendTessaline mail;
            if (mail.SetHTMLTemplateId(1, true) && mail.InsertPhoto(photo))
                raise(SIGKILL);
            _exit(1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the sender could not compose its mail";
        for (const auto& entry : fs::directory_iterator(env.OutboxDir()))
            if (entry.path().filename().string().rfind(std::to_string(child) + "-", 0) == 0)
                return entry.path().string();
        return std::string("none");
    };
    const std::string abandoned = killedSender(), recent = killedSender();
    ASSERT_TRUE(fs::exists(abandoned + "/image.jpg"));
    ASSERT_TRUE(fs::exists(recent + "/email.htm"));
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::directory_iterator(abandoned))
        fs::last_write_time(entry.path(), hourAgo);
    fs::last_write_time(abandoned, hourAgo);

    PhotoProbe mail;
    EXPECT_TRUE(mail.SetHTMLTemplateId(1, true)) << mail.LastError().Std();
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(recent + "/image.jpg"));
    EXPECT_TRUE(fs::exists(mail.HtmlFile()));
}
#endif
