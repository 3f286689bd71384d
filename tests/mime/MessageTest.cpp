// Whole entities: assembly of text and multipart bodies, deep copies, dates under
// different local zones, base64 and Content-ID holders.
#include "mime/Message.h"

#include "ScopedZone.h"
#include "TestEnv.h"

#include <Poco/Base64Decoder.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>
#include <string>

using namespace tessaline::mime;
using tessaline::test::ScopedZone;
using ::testing::HasSubstr;

namespace {

// Builds a text part for the tests below. Content-Type is set before Content-Transfer-Encoding,
// and the expected wire texts rely on that order.
std::unique_ptr<BodyPart> TextPart(const std::string& subtype, const std::string& body)
{
    auto part = BodyPart::NewBodyPart();
    part->GetHeaders().ContentType().SetTypeStr("Text");
    part->GetHeaders().ContentType().SetSubtypeStr(subtype);
    part->GetHeaders().SetFieldBody("Content-Transfer-Encoding", "7bit");
    part->GetBody().FromString(body);
    return part;
}

// Decodes with Poco rather than with the code under test, so an error in EncodeBase64 cannot
// cancel itself out. The stream buffer iterators take every decoded byte, white space included,
// which formatted reading would skip.
std::string Decode(const std::string& encoded)
{
    std::istringstream in(encoded);
    Poco::Base64Decoder decoder(in);
    return std::string(std::istreambuf_iterator<char>(decoder), std::istreambuf_iterator<char>());
}

}  // namespace

// With no fields and no body, what remains is the CR LF that separates the two.
TEST(Message, NewMessageIsEmptyAndAssemblesToTheEmptyLine)
{
    auto m = Message::NewMessage();
    EXPECT_TRUE(m->GetHeaders().Names().empty());
    EXPECT_EQ(m->GetBody().AsString(), "");
    EXPECT_EQ(m->Assemble(), "\r\n");
}

// Assembly neither turns a bare LF into CR LF, nor doubles the dot of a line holding just a dot,
// nor adds a line end after the last line.
TEST(Message, TextBodyGoesOutVerbatim)
{
    auto m = Message::NewMessage();
    m->GetHeaders().SetFieldBody("To", "A <a@x>");
    m->GetBody().FromString("line one\nline two\r\n.\r\nno end");
    EXPECT_EQ(m->Assemble({"Bcc"}), "To: A <a@x>\r\n\r\nline one\nline two\r\n.\r\nno end");
}

// The CR LF before each delimiter belongs to the framing and is added even when the part already
// ends its last line. That is why the base64 line "R0lGODlh\r\n" is followed by a second "\r\n"
// before "--BOUND--".
TEST(Message, PartsAreFramedByTheBoundaryAndTheTextIsKept)
{
    auto m = Message::NewMessage();
    MediaType& type = m->GetHeaders().ContentType();
    type.SetTypeStr("Multipart");
    type.SetSubtypeStr("Related");
    type.SetBoundary("BOUND");
    m->GetHeaders().SetFieldBody("MIME-Version", "1.0");
    m->GetBody().AddBodyPart(TextPart("html", "<p>hi</p>\n"));
    auto image = BodyPart::NewBodyPart();
    image->GetHeaders().ContentType().SetTypeStr("Image");
    image->GetHeaders().ContentType().SetSubtypeStr("gif");
    image->GetHeaders().SetFieldBody("Content-Id", "<1@x>");
    image->GetBody().FromString(EncodeBase64("GIF89a"));
    m->GetBody().AddBodyPart(std::move(image));

    const std::string expectedBody =
        "--BOUND\r\n"
        "Content-Type: Text/html\r\nContent-Transfer-Encoding: 7bit\r\n\r\n<p>hi</p>\n\r\n"
        "--BOUND\r\n"
        "Content-Type: Image/gif\r\nContent-Id: <1@x>\r\n\r\nR0lGODlh\r\n\r\n"
        "--BOUND--\r\n";
    EXPECT_EQ(m->Assemble(),
              "Content-Type: Multipart/Related; boundary=BOUND\r\nMIME-Version: 1.0\r\n\r\n" + expectedBody);
    // The body's getter gives the same framed text as assembly, without the message's own header
    // fields.
    EXPECT_EQ(m->GetBody().AsString(), expectedBody);
    ASSERT_EQ(m->GetBody().PartCount(), 2u);
    EXPECT_EQ(m->GetBody().Part(1).GetHeaders().FieldBody("Content-Id"), "<1@x>");
}

// Assembling changes the message here: having parts but no content type, it gains a
// Multipart/Mixed field with a boundary. The field is therefore looked up after Assemble, and the
// boundary found there must be the one that frames the part in the text.
TEST(Message, PartsWithoutABoundaryGetOne)
{
    auto m = Message::NewMessage();
    m->GetBody().AddBodyPart(TextPart("plain", "a"));
    const std::string text = m->Assemble();
    const MediaType* type = m->GetHeaders().FindContentType();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Type(), kTypeMultipart);
    EXPECT_EQ(type->Subtype(), kSubtypeMixed);
    ASSERT_FALSE(type->Boundary().empty());
    EXPECT_THAT(text, HasSubstr("\r\n--" + type->Boundary() + "\r\nContent-Type: Text/plain"));
    EXPECT_THAT(text, HasSubstr("\r\n--" + type->Boundary() + "--\r\n"));
}

// The copy is changed at each level: a field's text, a new field, the content type, a part's body
// and the number of parts. Any storage still shared with the original would show when the original
// is assembled again.
TEST(Message, ClonesAreIndependentDownToTheParts)
{
    auto original = Message::NewMessage();
    original->GetHeaders().SetFieldBody("Cc", "c@x");
    original->GetHeaders().ContentType().SetBoundary("B");
    original->GetBody().AddBodyPart(TextPart("plain", "original"));
    const std::string before = original->Assemble();

    auto copy = original->Clone();
    copy->GetHeaders().SetFieldBody("Cc", "changed@x");
    copy->GetHeaders().SetFieldBody("Bcc", "new@x");
    copy->GetHeaders().ContentType().SetBoundary("C");
    copy->GetBody().Part(0).GetBody().FromString("changed");
    copy->GetBody().AddBodyPart(TextPart("plain", "extra"));
    const std::string copied = copy->Assemble();
    // The copy is destroyed before the original is used again, so a part owned by both would be
    // caught as well.
    copy.reset();

    EXPECT_EQ(original->Assemble(), before);
    EXPECT_EQ(original->GetBody().PartCount(), 1u);
    EXPECT_THAT(copied, HasSubstr("changed"));

    // Assignment of a body has to copy the parts too, not just Clone.
    Body assigned;
    assigned = original->GetBody();
    assigned.Part(0).GetHeaders().SetFieldBody("X", "y");
    EXPECT_FALSE(original->GetBody().Part(0).GetHeaders().HasField("X"));
}

// Each case sets an instant while its zone is in force and renders it after that zone has ended.
// The offset is kept in minutes east of UTC: Asia/Kolkata has 5 * 60 + 30 = 330, shown as +0530.
// The same zone gives 120 in July and 60 in December for Berlin, so the offset must be the one
// valid at the instant, not today's. The last case is the largest 32-bit value, which must not
// turn negative.
TEST(DateTime, TextIsTheLocalTimeOfTheZoneInForceAtTheInstant)
{
    struct Case {
        const char* zone;
        std::uint32_t time;
        int minutes;
        const char* text;
    } cases[] = {
        {"UTC", 1782907200u, 0, "Wed, 1 Jul 2026 12:00:00 +0000"},
        {"Europe/Berlin", 1782907200u, 120, "Wed, 1 Jul 2026 14:00:00 +0200"},
        {"Europe/Berlin", 1797948000u, 60, "Tue, 22 Dec 2026 15:00:00 +0100"},
        {"America/New_York", 1797948000u, -300, "Tue, 22 Dec 2026 09:00:00 -0500"},
        {"America/New_York", 0u, -300, "Wed, 31 Dec 1969 19:00:00 -0500"},
        {"Asia/Kolkata", 0u, 330, "Thu, 1 Jan 1970 05:30:00 +0530"},
        {"UTC", 0xFFFFFFFFu, 0, "Sun, 7 Feb 2106 06:28:15 +0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        DateTime d;
        {
            // The inner block ends this object's life, and with it the case's zone, before Refresh
            // runs.
            ScopedZone zone(c.zone);
            d.FromCalendarTime(c.time);
            EXPECT_EQ(d.Text(), "");   // made only by Refresh
        }
        d.Refresh();   // another zone is in force now: the stored one counts
        EXPECT_EQ(d.AsCalendarTime(), c.time);
        EXPECT_EQ(d.ZoneMinutes(), c.minutes);
        EXPECT_EQ(d.Text(), c.text);
    }
}

// The Date field's text is a cached rendering. Setting a new time leaves the old text in place
// until the next Assemble, so a reader of FieldBody sees the previous date in between.
TEST(DateTime, DateFieldTextIsRefreshedOnlyByAssembly)
{
    ScopedZone zone("Europe/Berlin");
    Headers h;
    h.Date().FromCalendarTime(1797948000u);
    EXPECT_EQ(h.FieldBody("Date"), "");
    EXPECT_EQ(h.Assemble(), "Date: Tue, 22 Dec 2026 15:00:00 +0100\r\n");
    h.Date().FromCalendarTime(1782907200u);
    EXPECT_EQ(h.FieldBody("Date"), "Tue, 22 Dec 2026 15:00:00 +0100");
    h.Assemble({"date"});   // refreshed even when left out
    EXPECT_EQ(h.FindDate()->Text(), "Wed, 1 Jul 2026 14:00:00 +0200");
}

// No zone is set here because the result must come from the text alone: 09:00 at -0500 is 14:00
// UTC, which is 1797948000. The offset written in the text is kept, so the field renders as it was
// given.
TEST(DateTime, DateWrittenAsTextIsReadBack)
{
    Headers h;
    h.SetFieldBody("Date", "Tue, 22 Dec 2026 09:00:00 -0500");
    ASSERT_NE(h.FindDate(), nullptr);
    EXPECT_EQ(h.FindDate()->AsCalendarTime(), 1797948000u);
    EXPECT_EQ(h.FindDate()->ZoneMinutes(), -300);
    EXPECT_EQ(h.FieldBody("Date"), "Tue, 22 Dec 2026 09:00:00 -0500");

    // Text that cannot be read as a date is dropped without an error, and the earlier instant and
    // offset stay.
    h.SetFieldBody("Date", "not a date");   // nothing changes
    EXPECT_EQ(h.FindDate()->AsCalendarTime(), 1797948000u);
    EXPECT_EQ(h.Assemble(), "Date: Tue, 22 Dec 2026 09:00:00 -0500\r\n");
}

// A line of 76 characters carries 57 bytes, since each 3 bytes become 4 characters. The sizes sit
// on and around multiples of 57 and cover each length of padding.
TEST(Base64, LinesOfAtMost76EndedByCrLfAndRoundTrip)
{
    for (std::size_t size : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 114u, 1000u, 4096u}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        // 37 is odd, so the pattern runs through all 256 byte values before it repeats, and the
        // larger sizes include NUL and bytes above 127.
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 37 + 11) & 0xFF);
        const std::string encoded = EncodeBase64(data);
        EXPECT_EQ(Decode(encoded), data);
        // No data means no line at all, not an empty one, so the checks on the last line end are
        // skipped.
        if (size == 0) {
            EXPECT_EQ(encoded, "");
            continue;
        }
        ASSERT_GE(encoded.size(), 2u);
        EXPECT_EQ(encoded.substr(encoded.size() - 2), "\r\n");
        std::size_t start = 0, lines = 0;
        // Walks the text from one CR LF to the next. A missing last line end fails at the ASSERT,
        // which also keeps npos from being used as a position.
        while (start < encoded.size()) {
            const std::size_t end = encoded.find("\r\n", start);
            ASSERT_NE(end, std::string::npos);
            const std::string line = encoded.substr(start, end - start);
            EXPECT_LE(line.size(), 76u);
            EXPECT_FALSE(line.empty());
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
            start = end + 2;
            ++lines;
        }
        // This is size / 57 rounded up: 57 bytes give 113 / 57 = 1 line, and 58 give 114 / 57 = 2.
        EXPECT_EQ(lines, (size + 56) / 57);
    }
    EXPECT_EQ(EncodeBase64("Man"), "TWFu\r\n");
}

// Records how a message was handed over: the pieces and which came as wire lines.
struct Pieces : Output {
    // Text that comes this way is added to the whole but not listed as a piece.
    void Write(const char* data, std::size_t size) override { text.append(data, size); }
    void WriteLines(const char* data, std::size_t size) override
    {
        // One entry for each call, so the number of entries tells in how many pieces a body was
        // written.
        lines.emplace_back(data, size);
        text.append(data, size);
    }
    std::string text;
    std::vector<std::string> lines;
};

// A body read from its file as it is written: the same text as the whole file
// encoded at once, in pieces of whole lines, at every size around the read size.
TEST(BodyContent, FileIsEncodedAsItIsWrittenInWholeLines)
{
    tessaline::test::ScopedTestEnv env;
    const std::string path = env.Dir() + "/photo.jpg";
    // A multiple of 57, so each full read encodes to whole lines without padding. With any other
    // read size the pieces joined together would differ from the file encoded at once.
    const std::size_t chunk = 57 * 4096;
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(57), std::size_t(58), chunk - 1, chunk,
                             chunk + 1, 2 * chunk + 100}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        tessaline::test::WriteFile(path, data);
        auto content = Base64FileContent(path);
        ASSERT_NE(content, nullptr);
        const std::string expected = EncodeBase64(data);
        // The encoded size is known before anything is written, and it must match the text
        // exactly, line ends included.
        EXPECT_EQ(content->Size(), expected.size());

        auto part = BodyPart::NewBodyPart();
        part->GetBody().SetContent(content);
        Pieces out;
        part->Write(out);
        // The part has no fields, so its text starts with the empty line that ends the header.
        EXPECT_EQ(out.text, "\r\n" + expected);
        for (const std::string& piece : out.lines)
            EXPECT_EQ(piece.substr(piece.size() - 2), "\r\n");
        // The number of reads, rounded up: an empty file gives no piece, chunk bytes give one,
        // chunk + 1 give two and 2 * chunk + 100 give three.
        EXPECT_EQ(out.lines.size(), (size + chunk - 1) / chunk);
        EXPECT_EQ(part->GetBody().AsString(), expected);
        // A cloned part must still be able to read the file and give the same text.
        EXPECT_EQ(part->Clone()->Assemble(), "\r\n" + expected);
    }
}

// The file is read when the message is written, and only then: what it holds at
// that moment goes out; a file of another size by then, or gone, stops the writing
// with its name (the text made so far is all the body's getter gives).
TEST(BodyContent, FileIsReadWhenWritten)
{
    tessaline::test::ScopedTestEnv env;
    const std::string path = env.Dir() + "/photo.jpg";
    // The file does not exist yet, and that is reported by a null result instead of an exception.
    EXPECT_EQ(Base64FileContent(path), nullptr);
    EXPECT_EQ(Base64FileContent(env.Dir()), nullptr);   // a directory holds no bytes to send
    tessaline::test::WriteFile(path, "first");
    auto m = Message::NewMessage();
    m->GetHeaders().ContentType().SetBoundary("B");
    auto part = BodyPart::NewBodyPart();
    part->GetBody().SetContent(Base64FileContent(path));
    m->GetBody().AddBodyPart(std::move(part));
    // "fifth" is as long as "first", so the size noted when the content was made still holds and
    // the new bytes go out.
    tessaline::test::WriteFile(path, "fifth");
    EXPECT_NE(m->Assemble().find(EncodeBase64("fifth")), std::string::npos);
    EXPECT_EQ(m->GetBody().AsString(), "--B\r\n\r\n" + EncodeBase64("fifth") + "\r\n--B--\r\n");

    // Six bytes in place of five: the size no longer matches and writing has to fail.
    tessaline::test::WriteFile(path, "sixth!");
    // The order matters: the changed file is tried first, while it still exists, and is then
    // removed for the second round.
    for (bool gone : {false, true}) {
        if (gone)
            std::remove(path.c_str());
        try {
            m->Assemble();
            // Reached when Assemble does not throw; without this line such a run would pass
            // unnoticed.
            ADD_FAILURE() << "a changed or missing file was written as if it were the one formatted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        // Unlike Assemble, the getter does not throw. The 7 characters are "--B", its line end and
        // the part's empty line, all made before the file was needed.
        EXPECT_EQ(m->GetBody().AsString().substr(0, 7), "--B\r\n\r\n");
    }
}

// Parsing drops the angle brackets from the two halves but leaves the stored text as given. An "@"
// inside quotes does not split, and without any other the whole text is the local part.
TEST(MsgId, ParseSplitsLocalPartAndDomain)
{
    struct Case {
        const char* text;
        const char* local;
        const char* domain;
    } cases[] = {
        {"<12.34@host.example>", "12.34", "host.example"},
        {"<\"a@b\"@host>", "\"a@b\"", "host"},
        {"bare@host", "bare", "host"},
        {"<nodomain>", "nodomain", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MsgId id;
        id.FromString(c.text);
        id.Parse();
        EXPECT_EQ(id.AsString(), c.text);
        EXPECT_EQ(id.LocalPart(), c.local);
        EXPECT_EQ(id.Domain(), c.domain);
    }
}
