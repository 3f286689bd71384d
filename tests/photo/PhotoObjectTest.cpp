/*
 * Drives single photo mail objects through their outbox files without sending anything: the paths
 * a new object gets, copying, template choice and photo insertion. Each test opens a PhotoEnv
 * before it makes a mail, since the mail takes its folder from settings that PhotoEnv reads
 * afresh. PhotoProbe then opens the protected file names, Content-IDs and flags for comparison
 * with what lies on disk. Where recorded temporary files matter, a snapshot is taken before the
 * call, and RecordedSince gives only the paths added after it.
 */
#include "PhotoTestSupport.h"
#include "PlatformFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <new>

using namespace phototest;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

// Template 1 with its decorations under app/internet, as the defaults name them.
struct TemplateSet {
    // Ends in a slash, as InternetDir() returns it, so file names are appended directly.
    std::string dir;
    explicit TemplateSet(const PhotoEnv& env) : dir(env.InternetDir())
    {
        WriteFile(dir + "TPLEmail.html", WithMarkers(kFullTemplate));
        // The three GIFs differ only in the tag after their common ten bytes, so a copy that lands
        // under the wrong name shows up as a mismatch.
        WriteFile(dir + "TILmail.gif", GifBytes("texture"));
        WriteFile(dir + "ELMmail.gif", GifBytes("background"));
        WriteFile(dir + "LOGOmail.gif", GifBytes("icon"));
    }
};

// parent_path() drops the trailing separator that OutboxDir() has, so the tests add this one back
// before comparing. The cast is needed because preferred_separator is a wide character on Windows.
const std::string kSeparator(1, static_cast<char>(fs::path::preferred_separator));

// Looks at the owner's write bit instead of opening the file, since root could open a read-only
// file for writing as well. A missing file counts as not writable.
bool Writable(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

}  // namespace

TEST(PhotoObject, NewObjectPathsAndType)
{
    PhotoEnv env;
    PhotoProbe mail(0x47494666);   // the argument is not read
    const std::string outbox = mail.WorkingFolder();
    // The working folder ends in a separator, so the first parent_path() only strips that and the
    // second climbs one level: "/a/out/x/" gives "/a/out/x", then "/a/out".
    EXPECT_EQ(env.OutboxDir(), fs::path(outbox).parent_path().parent_path().string() + kSeparator);
    EXPECT_EQ(mail.HtmlFile(), outbox + "email.htm");
    EXPECT_EQ(Native(mail.GetTempImageName()), outbox + "image.jpg");
    EXPECT_EQ(mail.BkgTexFile(), outbox + "bkgTex.gif");
    EXPECT_EQ(mail.BkgImgFile(), outbox + "bkgImg.gif");
    EXPECT_EQ(mail.IconFile(), outbox + "icon.gif");
    EXPECT_EQ(mail.PhotoType(), 0x4A504547ul);
    EXPECT_EQ(mail.Wanted(), (PhotoProbe::Flags{false, false, false, false}));
    // Construction only settles the photo's path; the file itself appears when a photo is
    // inserted.
    EXPECT_FALSE(fs::exists(outbox + "image.jpg"));
}

TEST(PhotoObject, CopiesAndAssignmentsHaveHoldersOfTheirOwn)
{
    PhotoEnv env;
    auto source = std::make_unique<PhotoProbe>();
    // The photo marker is the only one here, so formatting sets the image flag and adds one body
    // part, which the copies must take over.
    WriteFile(source->HtmlFile(), WithMarkers("PHOTO\n<img src=\"a\"\n"));
    ASSERT_TRUE(source->FormatHTMLPart());
    // Kept as strings, because the source is destroyed before the last comparison.
    const std::string ids[] = {source->ImageId(), source->BkgTexId(), source->BkgImgId(), source->IconId()};

    PhotoProbe copy(*source);
    PhotoProbe assigned;
    assigned = *source;
    for (PhotoProbe* target : {&copy, &assigned}) {
        // The holders must differ by address while the IDs in them stay equal as text. A shared
        // holder would be released twice or left dangling.
        EXPECT_NE(target->ImageHolder(), source->ImageHolder());
        EXPECT_TRUE(target->Wanted().image);
        EXPECT_EQ(target->PhotoFile(), source->PhotoFile());
        EXPECT_EQ(target->Body().PartCount(), 1u);
    }
    source.reset();   // the copies must not lean on anything of the source
    for (PhotoProbe* target : {&copy, &assigned}) {
        const std::string now[] = {target->ImageId(), target->BkgTexId(), target->BkgImgId(), target->IconId()};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(now[k], ids[k]);
    }
    // Going through a reference keeps compilers from flagging the self-assignment. An assignment
    // that dropped its own holders before copying would lose the ID here.
    PhotoProbe& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.ImageId(), ids[0]);
}

TEST(PhotoObject, ConstructedInPlaceByTheEntryPoint)
{
    PhotoEnv env;
    // Raw storage with the size and alignment of the class; the entry point must build the object
    // exactly here and return the same address.
    alignas(PSendTessaline) unsigned char place[sizeof(PSendTessaline)];
    void* made = PSendTessalineConstructDefault(place);
    ASSERT_EQ(made, static_cast<void*>(place));
    auto* mail = static_cast<PSendTessaline*>(made);
    // This path names a file, so the first parent_path() gives the working folder and the second
    // the outbox.
    EXPECT_EQ(fs::path(Native(mail->GetTempImageName())).parent_path().parent_path().string() + kSeparator,
              env.OutboxDir());
    EXPECT_EQ(mail->HTMLTemplateId(), 0xFFFFFFFFul);
    // The storage is a local array, so the destructor is called by hand and nothing is deleted.
    mail->~PSendTessaline();
}

TEST(PhotoObject, TemplateChoiceCopiesDecorationsWritable)
{
    PhotoEnv env;
    TemplateSet set(env);
    // The sources are made read-only so that a copy which merely took over their permissions would
    // fail the Writable check below.
    for (const char* name : {"TILmail.gif", "ELMmail.gif", "LOGOmail.gif"})
        fs::permissions(set.dir + name, fs::perms::owner_read | fs::perms::group_read);
    PhotoProbe mail;
    const auto before = PSendMailInspector::TempFiles();
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, false));
    EXPECT_EQ(mail.HTMLTemplateId(), 1ul);
    // Texture, icon, background image, then the HTML; newest first.
    EXPECT_EQ(RecordedSince(before),
              (std::vector<std::string>{mail.HtmlFile(), mail.BkgImgFile(), mail.IconFile(), mail.BkgTexFile()}));
    const std::pair<std::string, std::string> copies[] = {
        {mail.BkgTexFile(), GifBytes("texture")}, {mail.BkgImgFile(), GifBytes("background")},
        {mail.IconFile(), GifBytes("icon")}, {mail.HtmlFile(), WithMarkers(kFullTemplate)}};
    for (const auto& [path, bytes] : copies) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadFile(path), bytes);
        EXPECT_TRUE(Writable(path));
    }

    // The same template again copies nothing; forced, it copies afresh.
    WriteFile(set.dir + "TILmail.gif", GifBytes("texture 2"));
    const auto chosen = PSendMailInspector::TempFiles();
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, false));
    EXPECT_EQ(ReadFile(mail.BkgTexFile()), GifBytes("texture"));
    EXPECT_TRUE(RecordedSince(chosen).empty());
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
    EXPECT_EQ(ReadFile(mail.BkgTexFile()), GifBytes("texture 2"));
}

TEST(PhotoObject, MissingDecorationIsSkippedAndAnOldCopyStays)
{
    PhotoEnv env;
    TemplateSet set(env);
    fs::remove(set.dir + "LOGOmail.gif");
    PhotoProbe mail;
    // Planted where the icon copy would go, to show that a source which is missing neither deletes
    // nor empties what is already there.
    WriteFile(mail.IconFile(), GifBytes("icon of an earlier template"));
    const auto before = PSendMailInspector::TempFiles();
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, false));
    // The skipped icon is not recorded, while the other files keep their usual order and the call
    // still succeeds.
    EXPECT_EQ(RecordedSince(before), (std::vector<std::string>{mail.HtmlFile(), mail.BkgImgFile(), mail.BkgTexFile()}));
    EXPECT_EQ(ReadFile(mail.BkgTexFile()), GifBytes("texture"));
    EXPECT_EQ(ReadFile(mail.BkgImgFile()), GifBytes("background"));
    EXPECT_EQ(ReadFile(mail.IconFile()), GifBytes("icon of an earlier template"));
}

TEST(PhotoObject, FailedDecorationCopyLeavesTheTemplateUnchosen)
{
    PhotoEnv env;
    TemplateSet set(env);
    PhotoProbe mail;
    // A directory where the texture copy must go: it can be neither deleted nor
    // replaced by a file.
    fs::create_directories(mail.BkgTexFile());
    // The file inside matters: an empty directory could be removed like a file, and the copy would
    // then succeed.
    WriteFile(mail.BkgTexFile() + "/keep", "x");
    EXPECT_FALSE(mail.SetHTMLTemplateId(1, false));
    EXPECT_THAT(mail.LastError().Std(), StartsWith("the template's decorations could not be copied: "));
    EXPECT_EQ(mail.HTMLTemplateId(), 0xFFFFFFFFul);
    // The HTML is copied after the decorations, so a failure at the texture, the first of them,
    // must end the call before this file exists.
    EXPECT_FALSE(fs::exists(mail.HtmlFile()));
}

TEST(PhotoObject, InsertPhoto)
{
    PhotoEnv env;
    PhotoProbe mail;
    const std::string photo = env.Dir() + "/holiday.jpg";
    const std::string gif = env.Dir() + "/logo.gif";
    WriteFile(photo, JpegBytes("holiday"));
    WriteFile(gif, GifBytes("logo"));
    const PMBString outboxPhoto = mail.GetTempImageName();
    const auto before = PSendMailInspector::TempFiles();

    // Each refusal says why, so a host need not guess.
    // The file goes out unchanged as image/jpeg: its name does not make it one.
    auto named = [&](const std::string& name, const std::string& bytes) {
        WriteFile(env.Dir() + "/" + name, bytes);
        return env.Dir() + "/" + name;
    };
    auto notJpeg = [](const std::string& path, const std::string& why) {
        return "the photo " + tessaline::platform::NativePath(path) + " is not a JPEG file: " + why;
    };
    // The names all end in .jpg, so only the content can get them refused. cut.jpg holds just the
    // first two bytes that JpegBytes starts with; a check that stopped after two would accept it.
    const std::string empty = named("empty.jpg", ""), text = named("notes.jpg", "Dear Ann,"),
                      png = named("drawing.jpg", "\x89PNG\r\n\x1A\n...."), soiOnly = named("cut.jpg", "\xFF\xD8");
    // Each entry pairs a path with the start of the expected message. Only the start is compared,
    // so an entry may stop before wording that depends on the system or the kind of file.
    std::vector<std::pair<std::string, std::string>> refused = {
        {env.Dir() + "/missing.jpg", "the photo " + tessaline::platform::NativePath(env.Dir() + "/missing.jpg") +
                                         " does not exist"},
        {gif, notJpeg(gif, "it is a GIF image")},
        {empty, notJpeg(empty, "the file is empty")},
        {text, notJpeg(text, "its first bytes are not those of a JPEG")},
        {png, notJpeg(png, "it is a PNG image")},
        {soiOnly, notJpeg(soiOnly, "its first bytes are not those of a JPEG")},
        {env.Dir(), "the photo cannot be used: "},   // a directory is no photo either
    };
#ifndef _WIN32
    // Refused at once: reading a FIFO waited for a writer for ever, /dev/zero never ends.
    for (const std::string& odd : tessaline::test::FilesThatNeverEnd(env.Dir()))
        refused.push_back({odd, "the photo cannot be used: " + odd + " is a"});
#endif
    for (const auto& r : refused) {
        EXPECT_FALSE(mail.InsertPhoto(r.first)) << r.first;
        EXPECT_THAT(mail.LastError().Std(), StartsWith(r.second));
    }
    // No refusal may leave a partial copy behind or move the path where the next photo goes.
    EXPECT_FALSE(fs::exists(mail.PhotoFile()));
    EXPECT_EQ(mail.GetTempImageName(), outboxPhoto);

    EXPECT_TRUE(RecordedSince(before).empty());

    ASSERT_TRUE(mail.InsertPhoto(photo));
    EXPECT_EQ(ReadFile(mail.PhotoFile()), JpegBytes("holiday"));
    // The snapshot dates from before the refusals, so this single entry also shows that none of
    // them recorded anything.
    EXPECT_EQ(RecordedSince(before), std::vector<std::string>{mail.PhotoFile()});

    // The outbox copy itself, however it is spelled, is not copied onto itself.
    EXPECT_FALSE(mail.InsertPhoto(outboxPhoto));
    EXPECT_THAT(mail.LastError().Std(), HasSubstr("already is the outbox copy"));
    EXPECT_FALSE(mail.InsertPhoto(mail.WorkingFolder() + "./image.jpg"));
#ifndef _WIN32   // wine makes no symbolic links
    // The link's path shares nothing with the outbox path, so comparing names is not enough; the
    // call has to see that both lead to the same file.
    fs::create_symlink(mail.PhotoFile(), env.Dir() + "/link.jpg");
    EXPECT_FALSE(mail.InsertPhoto(env.Dir() + "/link.jpg"));
#endif
    // Copying a file onto itself can truncate it before it is read, so the content is checked as
    // well as the refusal.
    EXPECT_EQ(ReadFile(mail.PhotoFile()), JpegBytes("holiday"));
    EXPECT_EQ(RecordedSince(before).size(), 1u);

    // Another photo replaces the copy.
    WriteFile(photo, JpegBytes("second"));
    ASSERT_TRUE(mail.InsertPhoto(photo));
    EXPECT_EQ(ReadFile(mail.PhotoFile()), JpegBytes("second"));
}

#ifndef _WIN32
// Preparation reads the photo whole: /dev/zero grew to gigabytes, a FIFO waited for
// ever. Each is refused at once, by name.
TEST(PhotoObject, PreparationRefusesWhatIsNoRegularFile)
{
    PhotoEnv env;
    PhotoProbe mail;
    for (const std::string& odd : tessaline::test::FilesThatNeverEnd(env.Dir())) {
        // Default preparation settings are enough, as the refusal must come before any image data
        // is read.
        EXPECT_FALSE(mail.InsertPreparedPhoto(odd, PPhotoPreparation())) << odd;
        EXPECT_THAT(mail.LastError().Std(), HasSubstr(odd + " is a"));
        EXPECT_THAT(mail.LastError().Std(), HasSubstr(", not a regular file"));
    }
    EXPECT_FALSE(fs::exists(mail.PhotoFile()));
}
#endif
