#include "PhotoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

using namespace phototest;

namespace {

enum Resource { kTex, kBkg, kPhoto, kIcon };
const char* const kSubtype[] = {"gif", "gif", "jpeg", "gif"};
// The names the parts carry: the decorations' own (the default set's, as no template
// was copied) and, with no photo inserted, the outbox copy's.
const char* const kShownName[] = {"TILmail.gif", "ELMmail.gif", "image.jpg", "LOGOmail.gif"};

// A working file with the markers of the chosen resources, in template order.
std::string TemplateWith(const std::vector<Resource>& marked)
{
    const char* const lines[] = {"TEX\n<body background=\"t.gif\">\n", "BKG\n<img src=\"b.gif\"\n>\n",
                                 "PHOTO\n<img src=\"p.jpg\"\nwidth=\"1\">\n", "ICON\n<img src=\"i.gif\"\n>\n"};
    std::string text = "<html>\n";
    for (Resource r : marked)
        text += lines[r];
    return WithMarkers(text + "</html>\n");
}

struct Prepared {
    PhotoProbe mail;
    std::string bytes[4];

    std::string File(Resource r) const
    {
        const std::string files[] = {mail.BkgTexFile(), mail.BkgImgFile(), mail.PhotoFile(), mail.IconFile()};
        return files[r];
    }
    std::string Id(Resource r) const
    {
        const std::string ids[] = {mail.BkgTexId(), mail.BkgImgId(), mail.ImageId(), mail.IconId()};
        return ids[r];
    }
    // Writes the working file and the outbox files of the resources in present.
    Prepared(const std::vector<Resource>& marked, const std::vector<Resource>& present)
    {
        WriteFile(mail.HtmlFile(), TemplateWith(marked));
        for (Resource r : present) {
            bytes[r] = r == kPhoto ? JpegBytes(std::string(5000, 'p')) : GifBytes(std::string(100 + r, 'g'));
            WriteFile(File(r), bytes[r]);
        }
    }
};

std::string Decode(const std::string& base64)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : base64) {
        const std::size_t at = alphabet.find(c);
        if (at == std::string::npos)
            continue;
        value = (value << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace

// Each resource is tried on its own: a decoration that cannot be read leaves out
// its part only. A referenced photo that cannot be read fails the whole message.
TEST(RelatedParts, ChainOfPartsWithMissingFiles)
{
    const std::vector<Resource> all = {kTex, kBkg, kPhoto, kIcon};
    struct Case {
        const char* name;
        std::vector<Resource> marked, present, parts;   // parts after the HTML, in order
        bool result;
    } cases[] = {
        {"all four", all, all, {kTex, kBkg, kIcon, kPhoto}, true},
        {"texture missing", all, {kBkg, kPhoto, kIcon}, {kBkg, kIcon, kPhoto}, true},
        {"icon and background missing", all, {kTex, kPhoto}, {kTex, kPhoto}, true},
        {"only the photo marker", {kPhoto}, all, {kPhoto}, true},
        {"no icon marker", {kTex, kBkg, kPhoto}, all, {kTex, kBkg, kPhoto}, true},
        {"no photo marker, photo missing", {kTex}, {kTex}, {kTex}, true},
        {"referenced photo missing", all, {kTex, kBkg, kIcon}, {kTex, kBkg, kIcon}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoEnv env;
        Prepared s(c.marked, c.present);
        EXPECT_EQ(s.mail.FormatMessage(), c.result);

        tessaline::mime::Body& body = s.mail.Body();
        ASSERT_EQ(body.PartCount(), 1 + c.parts.size());
        EXPECT_EQ(body.Part(0).GetHeaders().FindContentType()->AsString(), "Text/html");
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const Resource r = c.parts[i];
            const tessaline::mime::Headers& h = body.Part(i + 1).GetHeaders();
            EXPECT_EQ(h.Names(), (std::vector<std::string>{"Content-Type", "Content-Id", "Content-Transfer-Encoding",
                                                           "Content-Disposition"}));
            EXPECT_EQ(h.FieldBody("Content-Disposition"), std::string("inline; filename=\"") + kShownName[r] + "\"");
            EXPECT_EQ(h.FindContentType()->AsString(), std::string("Image/") + kSubtype[r]);
            EXPECT_EQ(h.FieldBody("Content-Id"), s.Id(r));
            EXPECT_EQ(h.FieldBody("Content-Transfer-Encoding"), "base64");
            const std::string& encoded = body.Part(i + 1).GetBody().AsString();
            EXPECT_EQ(Decode(encoded), s.bytes[r]);
            std::istringstream lines(encoded);
            for (std::string line; std::getline(lines, line);)
                EXPECT_LE(line.size(), 77u);   // 76 characters and the CR
        }
    }
}

TEST(RelatedParts, HeaderIsRelatedWithTheRootType)
{
    PhotoEnv env;
    PhotoProbe mail;
    ASSERT_TRUE(mail.CreateHeader());
    const tessaline::mime::Headers& h = mail.Message().GetHeaders();
    const tessaline::mime::MediaType& type = *h.FindContentType();
    EXPECT_EQ(type.TypeStr(), "Multipart");
    EXPECT_EQ(type.SubtypeStr(), "Related");
    EXPECT_EQ(type.Subtype(), tessaline::mime::kSubtypeRelated);
    EXPECT_FALSE(type.Boundary().empty());
    EXPECT_EQ(type.Parameter("type"), "text/html");
    EXPECT_EQ(h.FieldBody("MIME-Version"), "1.0");
    EXPECT_FALSE(h.HasField("Content-Transfer-Encoding"));
}

TEST(RelatedParts, FormattingAgainGivesTheSameParts)
{
    PhotoEnv env;
    Prepared s({kTex, kPhoto}, {kTex, kPhoto});
    ASSERT_TRUE(s.mail.FormatMessage());
    ASSERT_TRUE(s.mail.FormatMessage());
    EXPECT_EQ(s.mail.Body().PartCount(), 3u);
}

// Written to a file as it is made, the message is the text BuildMessage hands back,
// byte for byte (Bcc left out as on the wire). Where it cannot be made or written,
// no file is left behind and the reason is kept.
TEST(RelatedParts, WrittenToAFileAsItIsMade)
{
    PhotoEnv env;
    Prepared s({kTex, kPhoto}, {kTex, kPhoto});
    s.mail.SetTo(PMBString("Ann <ann@x.test>"));
    s.mail.SetFrom(PMBString("me@here.test"));
    s.mail.SetBcc(PMBString("eve@y.test"));
    const std::string eml = env.Dir() + "/out.eml";
    ASSERT_TRUE(s.mail.WriteMessage(PMBString(eml))) << s.mail.LastError().Std();
    std::string written = ReadFile(eml);
    const std::string boundary = s.mail.Message().GetHeaders().FindContentType()->Boundary();
    PMBString built;
    ASSERT_TRUE(s.mail.BuildMessage(&built)) << s.mail.LastError().Std();
    std::string expected = built.Std();
    // Each build has a boundary and a Message-ID of its own, and the Date of its moment.
    const std::string rebuilt = s.mail.Message().GetHeaders().FindContentType()->Boundary();
    for (std::size_t at; (at = expected.find(rebuilt)) != std::string::npos;)
        expected.replace(at, rebuilt.size(), boundary);
    for (std::string* text : {&written, &expected})
        for (const char* added : {"Date: ", "Message-ID: "}) {
            const std::size_t at = text->find(std::string("\r\n") + added);
            ASSERT_NE(at, std::string::npos) << added;
            text->erase(at, text->find("\r\n", at + 2) - at);
        }
    EXPECT_EQ(written, expected);
    for (std::size_t at = 0; (at = written.find('\n', at)) != std::string::npos; ++at)
        ASSERT_TRUE(at > 0 && written[at - 1] == '\r') << "a bare line end at " << at;   // as on the wire
    EXPECT_EQ(written.find("eve@y.test"), std::string::npos);
    EXPECT_NE(written.find(tessaline::mime::EncodeBase64(s.bytes[kPhoto])), std::string::npos);

    const std::string nowhere = env.Dir() + "/no such folder/out.eml";
    EXPECT_FALSE(s.mail.WriteMessage(PMBString(nowhere)));
    EXPECT_NE(s.mail.LastError().Std().find("cannot write"), std::string::npos) << s.mail.LastError().Std();

    // A full disk: the device named as the target stays where a file written in
    // part would go.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(s.mail.WriteMessage(PMBString("/dev/full")));
        EXPECT_NE(s.mail.LastError().Std().find("cannot write /dev/full"), std::string::npos) << s.mail.LastError().Std();
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }

    std::remove(s.File(kPhoto).c_str());
    std::remove(eml.c_str());
    EXPECT_FALSE(s.mail.WriteMessage(PMBString(eml)));
    EXPECT_NE(s.mail.LastError().Std().find("photo"), std::string::npos) << s.mail.LastError().Std();
    EXPECT_FALSE(std::filesystem::exists(eml));
}
