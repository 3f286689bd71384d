// The plain message's accessors: stored texts, fields kept in the message, dates,
// content-type operations, the plain message kind, and copies.
#include "PSendMail.h"

#include "PSendMailInspector.h"
#include "ScopedZone.h"
#include "mime/Message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using tessaline::test::ScopedZone;

namespace {

// Opens the protected operations of the plain message to the tests.
class PlainProbe : public PSendMail {
public:
    using PSendMail::AutomaticHeader;
    using PSendMail::CreateHeader;
    using PSendMail::FormatMessage;
    using PSendMail::SetCteStr;
    using PSendMail::SetSubtype;
    using PSendMail::SetSubtypeStr;
    using PSendMail::SetType;
    using PSendMail::SetTypeStr;
    using PSendMail::Subtype;
    using PSendMail::SubtypeStr;
    using PSendMail::Type;
    using PSendMail::TypeStr;

    // Reads the inner message past the getters. Those return an empty text both for a field that
    // is empty and for one that was never made; the list of names tells the two apart.
    std::vector<std::string> Fields() const { return itsMessage->GetHeaders().Names(); }
    std::string Field(const char* name) const { return itsMessage->GetHeaders().FieldBody(name); }
    std::string Assemble() { return itsMessage->Assemble(); }
};

// Every construction counts as a library user; the count goes back afterwards.
class PSendMailFields : public ::testing::Test {
protected:
    // Taken before the test makes a mail. Destroying a mail does not lower the count again, so
    // TearDown has to write the old value back.
    void SetUp() override { itsCount = PSendMailInspector::Count(); }
    void TearDown() override { PSendMailInspector::Restore(itsCount); }

private:
    long itsCount = 0;
};

}  // namespace

// The getters run before the list of fields is checked, so one that created its field on reading
// would be caught there. A date with all bits set means none, and code 0 means there is no content
// type. With no field and no body, only the blank line that ends the header is left.
TEST_F(PSendMailFields, NewObjectIsEmptyAndGettersCreateNoField)
{
    PlainProbe mail;
    EXPECT_EQ(mail.To().Std(), "");
    EXPECT_EQ(mail.From().Std(), "");
    EXPECT_EQ(mail.Subject().Std(), "");
    EXPECT_EQ(mail.Cc().Std(), "");
    EXPECT_EQ(mail.Bcc().Std(), "");
    EXPECT_EQ(mail.DateString().Std(), "");
    EXPECT_EQ(mail.Date(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(mail.Body().Std(), "");
    EXPECT_EQ(mail.Type(), 0);
    EXPECT_EQ(mail.Subtype(), 0);
    EXPECT_EQ(mail.TypeStr().Std(), "");
    EXPECT_EQ(mail.SubtypeStr().Std(), "");
    EXPECT_EQ(mail.LastError().Std(), "");
    EXPECT_TRUE(mail.Fields().empty());
    EXPECT_EQ(mail.Assemble(), "\r\n");
}

// These three are held beside the message, whereas the setters of Cc, Bcc and Date write their
// field at once. CreateHeader does not bring them in either, as the list of fields at the end of
// the copy test shows.
TEST_F(PSendMailFields, StoredTextsStayOutOfTheMessage)
{
    PlainProbe mail;
    mail.SetTo("Ann <ann@x>, Bob <bob@x>");
    mail.SetFrom("Me <me@x>");
    mail.SetSubject("Hello");
    EXPECT_EQ(mail.To().Std(), "Ann <ann@x>, Bob <bob@x>");
    EXPECT_EQ(mail.From().Std(), "Me <me@x>");
    EXPECT_EQ(mail.Subject().Std(), "Hello");
    EXPECT_TRUE(mail.Fields().empty());
}

// A field keeps the place of its first writing. Cc was first set to an empty text, so it stays
// ahead of Date and Bcc when its value is replaced later.
TEST_F(PSendMailFields, PlainMessageTextFollowsTheOrderOfFirstWriting)
{
    // The date is written with the offset of the local zone, so the zone is fixed to make the
    // expected +0000 hold on any machine.
    ScopedZone zone("UTC");
    PlainProbe mail;
    mail.SetCc("");                 // an empty field still goes out
    mail.SetDate(1797948000u);
    mail.SetBcc("hidden@x");
    mail.SetCc("cc@x");             // in place
    mail.SetBody("line one\nline two\r\n");
    EXPECT_EQ(mail.Cc().Std(), "cc@x");
    EXPECT_TRUE(mail.CreateHeader());
    EXPECT_TRUE(mail.FormatMessage());
    EXPECT_TRUE(mail.CreateHeader());   // a second run replaces, adds nothing

    // Assemble leaves the bare LF after "line one" alone; the message from BuildMessage has CR LF
    // there.
    EXPECT_EQ(mail.Assemble(),
              "Cc: cc@x\r\n"
              "Date: Tue, 22 Dec 2026 14:00:00 +0000\r\n"
              "Bcc: hidden@x\r\n"
              "Content-Type: Text/Plain\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "MIME-Version: 1.0\r\n"
              "\r\n"
              "line one\nline two\r\n");
    EXPECT_EQ(mail.Body().Std(), "line one\nline two\r\n");
    EXPECT_EQ(mail.Type(), 2);
    EXPECT_EQ(mail.Subtype(), 2);
    EXPECT_EQ(mail.TypeStr().Std(), "Text");
    EXPECT_EQ(mail.SubtypeStr().Std(), "Plain");
}

TEST_F(PSendMailFields, EmptyCcMakesAnEmptyLine)
{
    PlainProbe mail;
    mail.SetCc("");
    EXPECT_EQ(mail.Cc().Std(), "");
    EXPECT_EQ(mail.Fields(), std::vector<std::string>{"Cc"});
    EXPECT_EQ(mail.Assemble(), "Cc: \r\n\r\n");
}

// Only the low 32 bits of the value count. instant + 2^32 therefore reads back as instant, and
// 0xABCD00000000, whose low 32 bits are all 0, becomes the start of 1970, which is 01:00 in
// Berlin.
TEST_F(PSendMailFields, DateKeepsTheInstantWhateverTheZone)
{
    const std::uint64_t instant = 1782907200u;   // 1 Jul 2026 12:00 UTC
    struct Case {
        const char* zone;
        std::uint64_t set;
        const char* text;
    } cases[] = {
        {"Europe/Berlin", instant, "Wed, 1 Jul 2026 14:00:00 +0200"},
        {"America/New_York", instant, "Wed, 1 Jul 2026 08:00:00 -0400"},
        {"UTC", instant + (std::uint64_t(1) << 32), "Wed, 1 Jul 2026 12:00:00 +0000"},   // high bits dropped
        {"Europe/Berlin", 0xABCD00000000ull, "Thu, 1 Jan 1970 01:00:00 +0100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        PlainProbe mail;
        {
            // This zone is in force only while the date is set, and assembly runs under Tokyo's.
            // The text must still show the first zone, for example 14:00 +0200 for 12:00 UTC, so
            // the offset has to be fixed in SetDate.
            ScopedZone zone(c.zone);
            EXPECT_TRUE(mail.SetDate(c.set));
        }
        ScopedZone other("Asia/Tokyo");
        EXPECT_EQ(mail.Date(), c.set & 0xFFFFFFFFu);
        EXPECT_EQ(mail.DateString().Std(), "");   // the text comes with assembly
        mail.Assemble();
        EXPECT_EQ(mail.DateString().Std(), c.text);
        mail.SetDate(0);
        // Date follows the setter at once, but DateString returns the text made by the last
        // assembly, so for a while the two disagree.
        EXPECT_EQ(mail.DateString().Std(), c.text);   // until the next assembly
        EXPECT_EQ(mail.Date(), 0u);
    }
}

// Code 0 stands for an empty word, 1 for a word that is not in the list of known ones, and higher
// codes for known words. The word itself is kept as it was written: "text" gives code 2 but is not
// turned into "Text".
TEST_F(PSendMailFields, ContentTypeWordsAndCodes)
{
    PlainProbe mail;
    mail.SetTypeStr("text");
    EXPECT_EQ(mail.Type(), 2);
    EXPECT_EQ(mail.TypeStr().Std(), "text");
    EXPECT_EQ(mail.Subtype(), 0);        // the field exists, its subtype is still empty
    mail.SetSubtypeStr("x-unlisted");
    EXPECT_EQ(mail.Subtype(), 1);
    EXPECT_EQ(mail.SubtypeStr().Std(), "x-unlisted");
    mail.SetTypeStr("chemical");
    EXPECT_EQ(mail.Type(), 1);

    // Setting a code writes the word that belongs to it into the field.
    mail.SetType(6);
    mail.SetSubtype(15);
    EXPECT_EQ(mail.TypeStr().Std(), "Image");
    EXPECT_EQ(mail.SubtypeStr().Std(), "jpeg");
    // A code without a word is kept and read back as 42, while the field says "Unknown". The
    // subtype set before is not touched.
    mail.SetType(42);
    EXPECT_EQ(mail.Type(), 42);
    EXPECT_EQ(mail.TypeStr().Std(), "Unknown");
    EXPECT_EQ(mail.Field("Content-Type"), "Unknown/jpeg");

    mail.SetCteStr("base64");
    // Adds MIME-Version behind the two fields that are already there.
    mail.AutomaticHeader();
    EXPECT_EQ(mail.Fields(), (std::vector<std::string>{"Content-Type", "Content-Transfer-Encoding", "MIME-Version"}));
    EXPECT_EQ(mail.Field("MIME-Version"), "1.0");
}

TEST_F(PSendMailFields, CopiesOutliveTheirSourceAndDoNotCountAsUsers)
{
    // On the heap, so that the source can be destroyed before the copies are read. A copy that
    // shared its message with the source would fail below.
    auto source = std::make_unique<PlainProbe>();
    source->SetTo("To <to@x>");
    source->SetFrom("from@x");
    source->SetSubject("S");
    source->SetCc("cc@x");
    source->SetBody("body");
    source->CreateHeader();
    const std::string sourceText = source->Assemble();

    // Read after the source was constructed, so only what the copy constructor does can change it.
    const long count = PSendMailInspector::Count();
    PlainProbe copy(*source);
    EXPECT_EQ(PSendMailInspector::Count(), count);
    copy.SetCc("other@x");
    copy.SetBcc("b@x");
    copy.SetBody("changed");
    // The copy's Cc, Bcc and body have changed by now; the source must still assemble to the same
    // text.
    EXPECT_EQ(source->Assemble(), sourceText);

    PlainProbe assigned;
    // Assignment replaces the whole message and does not merge fields, so this Bcc must be gone
    // afterwards.
    assigned.SetBcc("lost@x");
    assigned = *source;
    assigned = assigned;   // self-assignment keeps everything
    source.reset();

    EXPECT_EQ(assigned.Assemble(), sourceText);
    EXPECT_EQ(assigned.To().Std(), "To <to@x>");
    EXPECT_EQ(assigned.Subject().Std(), "S");
    EXPECT_EQ(assigned.Bcc().Std(), "");
    EXPECT_EQ(copy.To().Std(), "To <to@x>");
    EXPECT_EQ(copy.From().Std(), "from@x");
    EXPECT_EQ(copy.Cc().Std(), "other@x");
    EXPECT_EQ(copy.Body().Std(), "changed");
    // Cc was changed in place, while Bcc was first written after CreateHeader had run on the
    // source, so it comes behind the three content fields.
    EXPECT_EQ(copy.Fields(),
              (std::vector<std::string>{"Cc", "Content-Type", "Content-Transfer-Encoding", "MIME-Version", "Bcc"}));
}
