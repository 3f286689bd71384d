/*
 * Checks how an HTML mail object picks a template, copies it to its own working file, edits that
 * copy and turns it into a message body. The fixture builds a new application directory for each
 * test, so a test can delete or rewrite the installed template without disturbing the next. Most
 * checks read the working file back and compare raw bytes, because line ends and zero bytes matter
 * here. Failure paths check the return value together with what must stay unchanged: the
 * identifier, the file on disk or the recorded file count. Where the public interface shows too
 * little, HtmlProbe opens the protected buffers and steps.
 */
#include "HtmlTestSupport.h"
#include "PlatformFiles.h"

#include "NFSObjectRef.h"
#include "PSendMailInspector.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace tessaline {
namespace test {
namespace {

using namespace std::string_literals;
using ::testing::StartsWith;

using PSendMailHTMLTest = HtmlTest;

TEST_F(PSendMailHTMLTest, NewObjectNamesItsWorkingFileAndCopiesNothing)
{
    PSendMailHTML mail;
    // The largest 32-bit value means that no template has been chosen. Zero could not serve for
    // this, since a template chosen by file name reports 0.
    EXPECT_EQ(4294967295ul, mail.HTMLTemplateId());
    // In a folder of the object's own inside the outbox, made private at once.
    const std::string outbox = fs::canonical(env.AppDir()).string() + "\\outbox\\";
    // The name is in the mail classes' form, with backslashes on every system, so it is compared
    // as text; WorkingFile turns it into a path the system can open. The application directory was
    // resolved with canonical first, as a symbolic link in it would make the prefixes differ.
    const std::string name = mail.GetTempHTMLName().Std();
    ASSERT_EQ(outbox, name.substr(0, outbox.size()));
    // Takes the part between the outbox prefix and the last backslash: with a prefix of 12
    // characters and the last backslash at index 15, the folder name is the 3 characters from
    // index 12.
    const std::string folder = name.substr(outbox.size(), name.rfind('\\') - outbox.size());
    EXPECT_NE(std::string::npos, folder.find_first_of("0123456789")) << folder;
    EXPECT_EQ("\\email.htm", name.substr(outbox.size() + folder.size()));
#ifndef _WIN32   // Windows has access lists, not mode bits
    // An exact comparison: a single group or other bit on the folder fails it, not just a missing
    // owner bit.
    EXPECT_EQ(fs::perms::owner_all, fs::status(env.AppDir() + "/outbox/" + folder).permissions());
#endif
    EXPECT_EQ(406ul, mail.GetImageWidth());
    EXPECT_EQ(350ul, mail.GetImageHeight());
    EXPECT_TRUE(fs::is_directory(env.AppDir() + "/outbox"));
    EXPECT_FALSE(fs::exists(WorkingFile(mail)));
}

// A template named by its file: the one made for the HTML mail, or a missing one.
TEST_F(PSendMailHTMLTest, TemplateFileIsCopiedLikeAnIdentifiedOne)
{
    PSendMailHTML mail;
    ASSERT_TRUE(mail.SetHTMLTemplateFile(NTessalineConfig::GetHTMLMailTemplate())) << mail.LastError().Std();
    EXPECT_EQ(0ul, mail.HTMLTemplateId());
    EXPECT_EQ(ReadFile(env.AppDir() + "/internet/TPLHtmlMail.html"), Working(mail));
    EXPECT_EQ(WorkingFile(mail), PSendMailInspector::NewestFile());
    EXPECT_TRUE(mail.StartBody());   // its User-text marker is where the text goes

    const PMBString missing(env.AppDir() + "/internet/none.html");
    EXPECT_FALSE(mail.SetHTMLTemplateFile(missing));
    EXPECT_NE(std::string::npos, mail.LastError().Std().find("no file " + tessaline::platform::NativePath(missing.Std()))) << mail.LastError().Std();
    // Identifier 1 is still a copy to make, not the one already made.
    EXPECT_TRUE(mail.SetHTMLTemplateId(1, false));
    EXPECT_EQ(ReadFile(TemplateFile()), Working(mail));
}

TEST_F(PSendMailHTMLTest, SameTemplateKeepsTheEditsAndForceCopiesAfresh)
{
    const std::string shipped = ReadFile(TemplateFile());
    PSendMailHTML mail;
    // The count is asked of the class, not of an object, and may already include files from
    // earlier tests, so only the difference from this value is checked.
    const unsigned long recorded = PSendMailInspector::FileCount();
    ASSERT_TRUE(mail.SetHTMLTemplateId(5, false));
    EXPECT_EQ(5ul, mail.HTMLTemplateId());
    EXPECT_EQ(shipped, Working(mail));
    EXPECT_EQ(recorded + 1, PSendMailInspector::FileCount());
    EXPECT_EQ(WorkingFile(mail), PSendMailInspector::NewestFile());

    mail.SetBody("kept");
    const std::string edited = Working(mail);
    // Guards the checks below: if SetBody had changed nothing, a kept copy and a fresh one would
    // look the same.
    ASSERT_NE(shipped, edited);
    EXPECT_TRUE(mail.SetHTMLTemplateId(5, false));
    EXPECT_EQ(edited, Working(mail));
    EXPECT_EQ(recorded + 1, PSendMailInspector::FileCount());

    EXPECT_TRUE(mail.SetHTMLTemplateId(5, true));
    EXPECT_EQ(shipped, Working(mail));
    EXPECT_EQ(recorded + 1, PSendMailInspector::FileCount()) << "the same file is recorded once";

    mail.SetBody("kept");
    // Identifiers 5 and 6 lead to the same template file here, so it is the change of identifier
    // alone that discards the edits.
    EXPECT_TRUE(mail.SetHTMLTemplateId(6, false));   // another identifier copies too
    EXPECT_EQ(6ul, mail.HTMLTemplateId());
    EXPECT_EQ(shipped, Working(mail));
}

TEST_F(PSendMailHTMLTest, MissingTemplateFailsAndChangesNothing)
{
    PSendMailHTML mail;
    fs::remove(TemplateFile());
    const unsigned long recorded = PSendMailInspector::FileCount();
    EXPECT_FALSE(mail.SetHTMLTemplateId(1, false));
    EXPECT_THAT(mail.LastError().Std(), StartsWith("template 1 is not installed: no file "));
    EXPECT_EQ(4294967295ul, mail.HTMLTemplateId());
    EXPECT_FALSE(fs::exists(WorkingFile(mail)));

    WriteTemplate(kTextMarker + "\r\nX\r\n");
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, false));
    mail.SetBody("edited");
    const std::string edited = Working(mail);
    fs::remove(TemplateFile());
    EXPECT_FALSE(mail.SetHTMLTemplateId(2, false));
    EXPECT_FALSE(mail.SetHTMLTemplateId(1, true));
    EXPECT_EQ(1ul, mail.HTMLTemplateId());
    EXPECT_EQ(edited, Working(mail));
    // Of the four selections in this test only one made a copy, so the record grew by one.
    EXPECT_EQ(recorded + 1, PSendMailInspector::FileCount());
}

// Without its template copy a message would go out empty: it is not built, and the
// reason says which template file was looked for where, with the system's path.
TEST_F(PSendMailHTMLTest, AMessageWithoutItsTemplateCopyIsNotBuilt)
{
    PSendMailHTML never;
    never.SetTo("a@x.test");
    never.SetFrom("me@x.test");
    EXPECT_FALSE(never.BuildMessage(nullptr));
    EXPECT_EQ(never.LastError().Std(), "there is no template copy to send: no template was chosen");

    fs::remove(TemplateFile());
    PSendMailHTML missing;
    missing.SetTo("a@x.test");
    missing.SetFrom("me@x.test");
    EXPECT_FALSE(missing.SetHTMLTemplateId(1, true));
    // Setting a body without a copy must not hide the earlier failure: the reason below still
    // names the missing template.
    missing.SetBody("text");
    PMBString text;
    EXPECT_FALSE(missing.BuildMessage(&text));
    EXPECT_EQ(missing.LastError().Std(), "there is no template copy to send: template 1 is not installed: no file " +
                                             tessaline::platform::NativePath(fs::canonical(env.AppDir()).string() +
                                                                             "/internet/TPLEmail.html"));
    EXPECT_TRUE(text.IsEmpty());
}

#ifndef _WIN32
// A template the user names could be a FIFO (waited on for ever) or a device (read
// for ever): each is refused at once, by name, by the copy, the check and the reader.
TEST_F(PSendMailHTMLTest, TemplatesThatAreNoRegularFilesAreRefusedAtOnce)
{
    HtmlProbe mail;
    for (const std::string& odd : FilesThatNeverEnd(env.Dir())) {
        SCOPED_TRACE(odd);
        EXPECT_FALSE(mail.SetHTMLTemplateFile(PMBString(odd)));
        EXPECT_THAT(mail.LastError().Std(), ::testing::HasSubstr(odd + " is a"));
        PMBString problems;
        EXPECT_FALSE(PSendMailHTML::CheckHTMLTemplate(PMBString(odd), &problems));
        EXPECT_THAT(problems.Std(), ::testing::HasSubstr(odd + " is a"));
        // The old content shows that a refused read empties the string instead of leaving it as it
        // was.
        std::string out = "stale";
        EXPECT_FALSE(mail.PutFileInString(odd.c_str(), out));
        EXPECT_EQ("", out);
    }
}
#endif

TEST_F(PSendMailHTMLTest, FailedCopySetsTheIdentifierToOne)
{
    PSendMailHTML mail;
    // A directory with content where the working file should be cannot be replaced.
    fs::create_directories(WorkingFile(mail) + "/inside");
    EXPECT_FALSE(mail.SetHTMLTemplateId(7, false));
    // A missing template leaves the identifier alone, but a copy that fails does not: 7 was asked
    // for and 1 is reported. The identifier by itself therefore does not prove that a copy exists.
    EXPECT_EQ(1ul, mail.HTMLTemplateId());
    // The platform layer's own words follow: the cause is kept, not guessed.
    EXPECT_THAT(mail.LastError().Std(), StartsWith("the template could not be copied: "));
    // StartsWith would also accept the bare prefix, so the length shows that a cause follows it.
    EXPECT_GT(mail.LastError().Length(), std::string("the template could not be copied: ").size());
}

TEST_F(PSendMailHTMLTest, ReadOnlyTemplateGivesAWritableWorkingFile)
{
    WriteTemplate(kTextMarker + "\r\nX\r\n");
    fs::permissions(TemplateFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    PSendMailHTML mail;
    ASSERT_TRUE(mail.SetHTMLTemplateId(1, false));
    const fs::perms perms = fs::status(WorkingFile(mail)).permissions();
    EXPECT_NE(fs::perms::none, perms & fs::perms::owner_write);
    EXPECT_EQ(0ul, platform::GetFileAttributesA(WorkingFile(mail).c_str()) & platform::kFileAttributeReadOnly);
    mail.SetBody("Hi");
    // The text goes behind the line after the marker, and that line follows once more. The bytes
    // behind Hi match the tail CR LF X LF LF with each LF written as CR LF, which gives CR CR LF,
    // X CR LF, CR LF; the final CR CR LF is one more CR LF written the same way.
    EXPECT_EQ(kTextMarker + "\r\nX\r\nHi\r\r\nX\r\n\r\n\r\r\n", Working(mail));
}

TEST_F(PSendMailHTMLTest, CreateHeaderLabelsTheMessageAsHtml)
{
    HtmlProbe mail;
    ASSERT_TRUE(mail.CreateHeader());
    // The capital T matters, as the comparison is exact and the delivered header reads Text/html.
    EXPECT_EQ("Text", mail.TypeStr().Std());
    EXPECT_EQ("html", mail.SubtypeStr().Std());
    EXPECT_EQ(2, mail.Type());
    EXPECT_EQ(5, mail.Subtype());
}

TEST_F(PSendMailHTMLTest, FormatMessageEndsEveryCompleteLineWithCrLf)
{
    struct Case {
        std::string file;
        std::string body;
    };
    const Case cases[] = {
        {"A\r\nB\r\n", "A\r\nB\r\n"},
        {"A\r\nB", "A\r\n"},             // a last line without line end is left out
        {"A\nB\n", "A\r\nB\r\n"},        // bare LF ends a line too
        {"A\rB\r\n", "A\rB\r\n"},        // a lone CR is text
        {"A\r\r\n", "A\r\r\n"},          // as the editing leaves some lines
        {"\r\n\r\n", "\r\n\r\n"},
        {"A\0B\r\n"s, "A\0B\r\n"s},
    };
    // One object serves all cases, so each result also shows that the body is replaced and not
    // appended to.
    HtmlProbe mail;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(WorkingFile(mail), c.file);
        EXPECT_TRUE(mail.FormatMessage());
        EXPECT_EQ(c.body, mail.Body().Std());
    }
    // With no complete line there is nothing to send: the call fails and also clears the body left
    // by the last case above.
    for (const std::string& empty : {""s, "no line end"s}) {
        SCOPED_TRACE(empty);
        WriteFile(WorkingFile(mail), empty);
        EXPECT_FALSE(mail.FormatMessage());
        EXPECT_EQ("", mail.Body().Std());
    }
    fs::remove(WorkingFile(mail));
    EXPECT_FALSE(mail.FormatMessage());
    EXPECT_EQ("", mail.Body().Std());
}

TEST_F(PSendMailHTMLTest, PutFileInStringReadsEveryByte)
{
    HtmlProbe mail;
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string dir = env.Dir() + "/files";
    fs::create_directories(dir);
    struct Case {
        std::string name;
        std::string bytes;
    };
    // The s suffix keeps the bytes behind a zero; as a plain literal, the zeros case would shrink
    // to an empty string.
    const Case cases[] = {
        {"empty", ""},
        {"zeros", "\0\0a\0"s},
        {"all", all + "\r\n\r" + all},
        {"large", std::string(200000, 'x') + "\0"s + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir + "/" + c.name, c.bytes);
        std::string out = "stale";
        EXPECT_TRUE(mail.PutFileInString((dir + "/" + c.name).c_str(), out));
        EXPECT_EQ(c.bytes, out);
    }
    std::string out = "stale";
    EXPECT_TRUE(mail.PutFileInString((dir + "\\zeros").c_str(), out));   // separators as the mail classes write them
    EXPECT_EQ("\0\0a\0"s, out);
    out = "stale";
    EXPECT_FALSE(mail.PutFileInString((dir + "/missing").c_str(), out));
    EXPECT_EQ("", out);
}

TEST_F(PSendMailHTMLTest, CopiesOwnTheirBuffers)
{
    WriteTemplate(kTextMarker + "\r\nX\r\n");
    // Held by pointer so that the original can be destroyed before its copies are used.
    auto original = std::make_unique<HtmlProbe>();
    ASSERT_TRUE(original->SetHTMLTemplateId(1, false));
    ASSERT_TRUE(original->StartBody());
    original->AddBody('H');

    auto copy = std::make_unique<HtmlProbe>(*original);
    EXPECT_EQ(1ul, copy->HTMLTemplateId());
    EXPECT_EQ(original->GetTempHTMLName().Std(), copy->GetTempHTMLName().Std());
    EXPECT_EQ(original->itsBodyEnd, copy->itsBodyEnd);
    EXPECT_EQ(original->itsBodyStart, copy->itsBodyStart);
    // Equal content in separate buffers: a shared one would let an edit of one object show up in
    // the other.
    EXPECT_NE(original->itsBodyTail.get(), copy->itsBodyTail.get());
    EXPECT_EQ(*original->itsBodyTail, *copy->itsBodyTail);

    HtmlProbe assigned;
    assigned = *original;
    original->UpdateBody("changed");
    original->StopBody();
    EXPECT_EQ("H", *copy->itsBodyText);
    // The tail is the line end behind the text, then the line after the marker again. It still
    // holds its old value although the original has since been updated and stopped.
    EXPECT_EQ("\r\nX\n\n", *copy->itsBodyTail);
    EXPECT_EQ("H", *assigned.itsBodyText);
    EXPECT_EQ("\r\nX\n\n", *assigned.itsBodyTail);
    EXPECT_EQ(original->itsBodyStart, assigned.itsBodyStart);

    original.reset();
    // AddBody returns the whole text so far, so H plus i gives Hi after the original is gone. The
    // assigned object below gives Hx and not Hix, so it does not share the copy's text either.
    EXPECT_EQ("Hi", copy->AddBody('i').Std());
    copy.reset();
    EXPECT_EQ("Hx", assigned.AddBody('x').Std());
}

}  // namespace
}  // namespace test
}  // namespace tessaline
