// A write that fails while the text is edited: the message must not go out with
// half the text, and a new copy of the template starts over.
#include "HtmlTestSupport.h"

#include "SmallFileSystem.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace tessaline {
namespace test {
namespace {

const std::string kMXY = kTextMarker + "\r\nX\r\nY\r\n";

class EditingFailureTest : public HtmlTest {
protected:
    // After a failed write: nothing can be sent, further edits write nothing, and
    // only a new copy of the template makes the message sendable again.
    void ExpectSpoiltUntilANewCopy(HtmlProbe& mail, const std::string& cause)
    {
        PMBString text;
        EXPECT_FALSE(mail.BuildMessage(&text));
        const std::string reason = mail.LastError().Std();
        EXPECT_NE(std::string::npos, reason.find(cause)) << reason;
        EXPECT_NE(std::string::npos, reason.find(WorkingFile(mail))) << reason;
        EXPECT_EQ(mail.LastErrorKind(), PFailureKind::kFile);
        EXPECT_FALSE(mail.SendMail(nullptr));
        EXPECT_EQ(reason, mail.LastError().Std());

        const std::string spoilt = Working(mail);
        mail.AddBody('z');
        mail.UpdateBody("other");
        mail.StopBody();
        EXPECT_EQ(spoilt, Working(mail));
        EXPECT_FALSE(mail.BuildMessage(&text));

        ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
        mail.SetBody("again");
        ASSERT_TRUE(mail.BuildMessage(&text)) << mail.LastError().Std();
        EXPECT_NE(std::string::npos, text.Std().find("again"));
        EXPECT_FALSE(mail.SendMail(nullptr));
        EXPECT_EQ("no server", mail.LastError().Std());
    }
};

#ifndef _WIN32   // Windows has no file size limit per process
// Writes that would make a file longer than `bytes` fail with EFBIG while this
// lives; the signal that would end the process for them is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &itsSaved);
        itsHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = itsSaved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &itsSaved);
        std::signal(SIGXFSZ, itsHandler);
    }

private:
    rlimit itsSaved{};
    void (*itsHandler)(int) = SIG_DFL;
};

TEST_F(EditingFailureTest, AWriteCutShortSpoilsTheCopy)
{
    WriteTemplate(kMXY);
    HtmlProbe mail;
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
    ASSERT_TRUE(mail.StartBody());
    mail.AddBody('H');
    {
        const FileSizeLimit limit(fs::file_size(WorkingFile(mail)) + 4);
        for (char c : std::string("ello there"))
            mail.AddBody(c);
    }
    ExpectSpoiltUntilANewCopy(mail, std::strerror(EFBIG));
}
#endif

TEST_F(EditingFailureTest, AFullDiskSpoilsTheCopyAndAFailedCopyLeavesNoFile)
{
    const ScopedTmpfs outbox(env.AppDir() + "/outbox", 32);
    if (!outbox.Error().empty())
        GTEST_SKIP() << outbox.Error();
    NTessalineConfig::ForceUpdate();

    WriteTemplate(kMXY);
    HtmlProbe mail;
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, true));
    // Whatever space is left goes to a filler file.
    const std::string filler = env.AppDir() + "/outbox/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(1024, 'f');
        while (out.write(block.data(), block.size()))
            out.flush();
    }
    mail.SetBody(PMBString(std::string(16 * 1024, 'a')));
    ExpectSpoiltUntilANewCopy(mail, std::strerror(ENOSPC));

    // A template larger than what is left is not copied, and nothing of it stays.
    WriteTemplate(kMXY + std::string(64 * 1024, 'y'));
    EXPECT_FALSE(mail.SetHTMLTemplateId(1, true));
    EXPECT_FALSE(fs::exists(WorkingFile(mail)));
    fs::remove(filler);
}

}  // namespace
}  // namespace test
}  // namespace tessaline
