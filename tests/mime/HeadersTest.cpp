// Header fields: order, case-insensitive names, media type codes and rendering, and
// the single-line rule on the wire.
#include "mime/Message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessaline::mime;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks that a field takes its place when first written and that later writes, in whatever case,
// find that same field. The names and the assembled text are compared whole, so a field that
// moved, doubled or changed its spelling fails the test.
TEST(Headers, FieldsKeepCreationOrderAndFirstSpelling)
{
    Headers h;
    h.SetFieldBody("Cc", "a@x");
    h.SetFieldBody("Subject", "one");
    // Asking for the content type creates the field, so Content-Type lands between Subject and
    // Bcc. With no subtype set it renders as "Text/".
    h.ContentType().SetTypeStr("Text");
    h.SetFieldBody("SUBJECT", "two");   // replaced in place, spelling of the first write kept
    // An empty text does not remove the field: Cc keeps its first place and goes out as "Cc: ".
    // RemoveField is what takes a field away.
    h.SetFieldBody("cc", "");
    h.SetFieldBody("Bcc", "b@x");

    EXPECT_EQ(h.Names(), (std::vector<std::string>{"Cc", "Subject", "Content-Type", "Bcc"}));
    EXPECT_EQ(h.FieldBody("subject"), "two");
    EXPECT_TRUE(h.HasField("CC"));
    EXPECT_EQ(h.FieldBody("Cc"), "");
    EXPECT_EQ(h.Assemble(), "Cc: \r\nSubject: two\r\nContent-Type: Text/\r\nBcc: b@x\r\n");

    h.RemoveField("subject");
    EXPECT_EQ(h.Names(), (std::vector<std::string>{"Cc", "Content-Type", "Bcc"}));
}

// An absent field reads as "", just like an empty one, so HasField is what tells them apart. The
// Find getters return null here, where ContentType() would have added a field.
TEST(Headers, GettersOfAbsentFieldsCreateNothing)
{
    Headers h;
    EXPECT_EQ(h.FieldBody("Cc"), "");
    EXPECT_EQ(h.FindContentType(), nullptr);
    EXPECT_EQ(h.FindDate(), nullptr);
    EXPECT_FALSE(h.HasContentType());
    EXPECT_TRUE(h.Names().empty());
    EXPECT_EQ(h.Assemble(), "");
}

TEST(Headers, OmittedFieldsAreLeftOutWhateverTheirCase)
{
    Headers h;
    h.SetFieldBody("To", "t@x");
    h.SetFieldBody("Bcc", "hidden@x");
    h.SetFieldBody("From", "f@x");
    // The omission applies to this one assembly. The field itself stays in the headers, as the
    // next line checks.
    EXPECT_EQ(h.Assemble({"BCC"}), "To: t@x\r\nFrom: f@x\r\n");
    EXPECT_EQ(h.FieldBody("Bcc"), "hidden@x");
}

// A CR LF pair becomes one space and a lone CR or LF becomes one each, so "a\r\n\r\nb" goes out
// with two spaces. The replacement is made while assembling, and the getter still returns the
// breaks.
TEST(Headers, LineBreaksInsideATextNeverStartAFieldLine)
{
    struct Case {
        const char* text;
        const char* wire;
    } cases[] = {
        {"Hello\r\nBcc: someone@x", "Hello Bcc: someone@x"},
        {"a\nb\rc", "a b c"},
        {"a\r\n\r\nb", "a  b"},
        {"\r\n", " "},
        {"end\r", "end "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Headers h;
        h.SetFieldBody("Subject", c.text);
        EXPECT_EQ(h.Assemble(), std::string("Subject: ") + c.wire + "\r\n");
        EXPECT_EQ(h.FieldBody("Subject"), c.text);   // stored as given
    }

    // A whole message: neither a plain text nor a parameter value adds a line.
    auto m = Message::NewMessage();
    m->GetHeaders().SetFieldBody("Subject", "Hi\r\nBcc: someone@x\r\n\r\nbody");
    m->GetHeaders().ContentType().SetParameter("name", "x\r\nBcc: other@x");
    m->GetBody().FromString("text\r\n");
    const std::string text = m->Assemble();
    EXPECT_THAT(text, Not(HasSubstr("\r\nBcc:")));
    // find gives the first empty line, which has to be the one before the body: its 4 characters
    // and the 6 of "text\r\n" make 10 from the end. An empty line let through from the subject
    // would be found earlier.
    EXPECT_EQ(text.find("\r\n\r\n"), text.size() - 10) << text;   // the one empty line
}

// Words map to codes without regard to case, "" is 0 and an unlisted word is 1. The word is not
// trimmed, so "Text " with its trailing space counts as unlisted.
TEST(MediaTypeCodes, WordsAndCodesBothWays)
{
    struct Case {
        const char* word;
        int code;
    } types[] = {{"", 0}, {"Unknown", 1}, {"text", 2}, {"TEXT", 2}, {"Multipart", 3},
                 {"message", 4}, {"Application", 5}, {"image", 6}, {"Audio", 7}, {"video", 8},
                 {"Model", 9}, {"font", 1}, {"Text ", 1}},
      subtypes[] = {{"", 0}, {"plain", 2}, {"RichText", 3}, {"enriched", 4}, {"html", 5},
                    {"mixed", 6}, {"alternative", 7}, {"digest", 8}, {"parallel", 9},
                    {"RFC822", 10}, {"partial", 11}, {"external-BODY", 12}, {"postscript", 13},
                    {"octet-stream", 14}, {"JPEG", 15}, {"GIF", 16}, {"Basic", 17}, {"mpeg", 18},
                    {"Signed", 19}, {"encrypted", 20}, {"RFC822-Headers", 21}, {"report", 22},
                    {"Delivery-Status", 23}, {"Related", 24}, {"AppleDouble", 25},
                    {"applefile", 26}, {"png", 1}};
    for (const Case& c : types) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(TypeCodeOf(c.word), c.code);
        MediaType t;
        t.SetTypeStr(c.word);
        EXPECT_EQ(t.Type(), c.code);
        EXPECT_EQ(t.TypeStr(), c.word);   // kept as written
    }
    for (const Case& c : subtypes) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(SubtypeCodeOf(c.word), c.code);
    }

    // One number is set as both type and subtype, although the two lists differ in length: 10 is
    // past the last type, 9, yet names the subtype Rfc822. Numbers outside a list render as
    // "Unknown", and 0 renders as "".
    struct Shown {
        int code;
        const char* type;
        const char* subtype;
    } shown[] = {{0, "", ""}, {1, "Unknown", "Unknown"}, {2, "Text", "Plain"}, {5, "Application", "HTML"},
                 {9, "Model", "Parallel"}, {10, "Unknown", "Rfc822"}, {15, "Unknown", "jpeg"},
                 {26, "Unknown", "applefile"}, {27, "Unknown", "Unknown"}, {-1, "Unknown", "Unknown"}};
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.code);
        MediaType t;
        t.SetType(s.code);
        t.SetSubtype(s.code);
        EXPECT_EQ(t.Type(), s.code);      // codes pass through, even unlisted ones
        EXPECT_EQ(t.Subtype(), s.code);
        EXPECT_EQ(t.TypeStr(), s.type);
        EXPECT_EQ(t.SubtypeStr(), s.subtype);
    }
}

// A value is quoted when it holds a slash, spaces, quotes or nothing at all, and inside the quotes
// a backslash goes before each quote and backslash. The boundary, made of letters, digits and
// underscores, stays bare.
TEST(MediaType, RendersWordsAndParametersQuotedWhereNeeded)
{
    MediaType t;
    t.SetTypeStr("Multipart");
    t.SetSubtypeStr("Related");
    t.SetParameter("boundary", "MIME_boundary_0123456789ABCDEF");
    t.SetParameter("type", "text/html");
    t.SetParameter("title", "say \"hi\" \\ there");
    t.SetParameter("empty", "");
    EXPECT_EQ(t.AsString(),
              "Multipart/Related; boundary=MIME_boundary_0123456789ABCDEF; type=\"text/html\"; "
              "title=\"say \\\"hi\\\" \\\\ there\"; empty=\"\"");

    t.SetParameter("TYPE", "image/jpeg");   // in place, whatever the case of the name
    EXPECT_EQ(t.Parameter("Type"), "image/jpeg");
    // A missing parameter reads as "", the same as the one set to "" above.
    EXPECT_EQ(t.Parameter("missing"), "");
    EXPECT_THAT(t.AsString(), Not(HasSubstr("TYPE")));
}

TEST(MediaType, FreshBoundariesDiffer)
{
    MediaType a, b;
    a.CreateBoundary();
    b.CreateBoundary();
    // rfind with position 0 can match at the start alone, so this is a test for the prefix.
    EXPECT_EQ(a.Boundary().rfind("MIME_boundary_", 0), 0u);
    EXPECT_NE(a.Boundary(), b.Boundary());
    const std::string first = a.Boundary();
    a.CreateBoundary();
    EXPECT_NE(a.Boundary(), first);
    // The "/" is the empty type and subtype on either side of the slash.
    EXPECT_EQ(a.AsString(), "/; boundary=" + a.Boundary());   // replaced, not added
}

// Text given for this field is parsed rather than stored, so reading it back gives a fresh
// rendering: utf-8 loses its quotes because it needs none. The field's name keeps the spelling of
// its first write.
TEST(Headers, ContentTypeWrittenAsTextIsReadIntoItsParts)
{
    Headers h;
    h.SetFieldBody("content-type", "text/html; charset=\"utf-8\"; format=flowed");
    const MediaType* t = h.FindContentType();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Type(), kTypeText);
    EXPECT_EQ(t->Subtype(), kSubtypeHtml);
    EXPECT_EQ(t->SubtypeStr(), "html");
    EXPECT_EQ(t->Parameter("charset"), "utf-8");
    EXPECT_EQ(h.FieldBody("Content-Type"), "text/html; charset=utf-8; format=flowed");
    EXPECT_EQ(h.Names(), std::vector<std::string>{"content-type"});

    // A second text replaces the whole value: the old charset is gone, and a type without a slash
    // leaves the subtype at its null code.
    h.SetFieldBody("Content-Type", "image");
    EXPECT_EQ(h.FindContentType()->Type(), kTypeImage);
    EXPECT_EQ(h.FindContentType()->Subtype(), kSubtypeNull);
    EXPECT_EQ(h.FindContentType()->Parameter("charset"), "");
}
