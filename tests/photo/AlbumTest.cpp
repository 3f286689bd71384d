// An album: several photos in one photo mail, each its own part, the template's
// photo block once per photo; and its split into mails that each fit a limit.
#include "PhotoTestSupport.h"

#include "MailReaders.h"
#include "NMailServer.h"
#include "PMailSession.h"
#include "RealSmtpPeer.h"
#include "ScriptedSmtpServer.h"
#include "StoredServer.h"
#include "config/Sections.h"
#include "photo/AlbumLayout.h"

#include <Poco/JSON/Parser.h>
#include <Poco/MD5Engine.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace phototest;
using tessaline::test::AiosmtpdPeer;
using tessaline::test::ReadWithMailReaders;
using tessaline::test::RunPeerScript;
using tessaline::test::StoreServer;
using ::testing::HasSubstr;

namespace {

// The shipped template's photo lines, as UpdatePlaceHolder leaves them.
const std::string kImageLine = "<img src=\"image.jpg\"";
const std::string kAttributeLine = "width=\"350\" height=\"263\"          alt=\"\" border=\"0\"></td>";

TEST(AlbumLayout, ThePhotoBlockComesOncePerPhotoEachSizedToItsPhoto)
{
    using tessaline::photo::PhotoCopy;
    using tessaline::photo::RepeatPhotoBlock;
    struct Case {
        const char* name;
        std::string attributes;
        std::vector<PhotoCopy> copies;
        std::string expected;
    };
    const Case cases[] = {
        {"the cell's end follows the last copy only; a portrait photo is taller", kAttributeLine,
         {{"A", 800, 600}, {"B", 600, 900}},
         " <img src=\"cid:A\"\nwidth=\"350\" height=\"263\"          alt=\"\" border=\"0\"><br>\n"
         " <img src=\"cid:B\"\nwidth=\"350\" height=\"525\"          alt=\"\" border=\"0\"></td>\n"},
        {"a photo of unknown size keeps the template's", kAttributeLine, {{"A", 0, 0}, {"B", 1000, 100}},
         " <img src=\"cid:A\"\nwidth=\"350\" height=\"263\"          alt=\"\" border=\"0\"><br>\n"
         " <img src=\"cid:B\"\nwidth=\"350\" height=\"35\"          alt=\"\" border=\"0\"></td>\n"},
        {"a tag that goes on past the line is closed for every copy but the last", "width=\"100\" height=\"1\"",
         {{"A", 100, 50}, {"B", 50, 100}},
         " <img src=\"cid:A\"\nwidth=\"100\" height=\"50\"><br>\n <img src=\"cid:B\"\nwidth=\"100\" height=\"200\"\n"},
        {"only the attributes themselves are sized, a quoted \">\" ends no tag",
         "data-height=\"7\" width=\"10\" height=\"7\" alt=\"a>b\">x", {{"A", 10, 20}, {"B", 20, 10}},
         " <img src=\"cid:A\"\ndata-height=\"7\" width=\"10\" height=\"20\" alt=\"a>b\"><br>\n"
         " <img src=\"cid:B\"\ndata-height=\"7\" width=\"10\" height=\"5\" alt=\"a>b\">x\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RepeatPhotoBlock(kImageLine, c.attributes, c.copies), c.expected) << c.name;
}

TEST(AlbumLayout, FurtherPhotosGetNamesAndContentIdsOfTheirOwn)
{
    using tessaline::photo::AlbumContentId;
    using tessaline::photo::AlbumCopyName;
    EXPECT_EQ(AlbumCopyName("image.jpg", 2), "image-2.jpg");
    EXPECT_EQ(AlbumCopyName("dir.d/image", 12), "dir.d/image-12");
    EXPECT_EQ(AlbumCopyName(".jpg", 3), ".jpg-3");
    EXPECT_EQ(AlbumContentId("<6B3B9B6A.21271@vm>", 2), "<6B3B9B6A.21271.2@vm>");
    EXPECT_EQ(AlbumContentId("<x>", 10), "<x.10>");
}

// Stand-ins for photos of size bytes, each of its own content.
std::string PhotoBytes(const std::string& tag, std::size_t size)
{
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(tag)));
    std::string bytes = JpegBytes(tag);
    while (bytes.size() < size)
        bytes.push_back(static_cast<char>(random()));
    return bytes;
}

std::string Md5(const std::string& bytes)
{
    Poco::MD5Engine md5;
    md5.update(bytes);
    return Poco::DigestEngine::digestToHex(md5.digest());
}

// Photo mails from the shipped template with photos of the sizes given, named
// p1.jpg, p2.jpg, ... in the test's directory; their contents' MD5 in order.
std::vector<std::string> MakeAlbum(PhotoEnv& env, PSendTessaline& mail, const std::vector<std::size_t>& sizes)
{
    std::vector<std::string> digests;
    EXPECT_TRUE(mail.SetHTMLTemplateId(1, false)) << mail.LastError().Std();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = "p" + std::to_string(i + 1) + ".jpg";
        const std::string bytes = PhotoBytes(name, sizes[i]);
        WriteFile(env.Dir() + "/" + name, bytes);
        digests.push_back(Md5(bytes));
        const PMBString path(env.Dir() + "/" + name);
        EXPECT_TRUE(i == 0 ? mail.InsertPhoto(path) : mail.AddPhoto(path)) << mail.LastError().Std();
    }
    mail.SetPlainTextAlternative(true);
    mail.SetBody("A day at the lake");
    mail.SetTo("ann@example.test");
    mail.SetFrom("ben@example.test");
    mail.SetSubject("Lake");
    return digests;
}

// What Python's email reads in each message: subject, texts, and the MD5 of every
// JPEG part in order.
struct Digested {
    std::string subject;
    std::vector<std::string> texts;
    std::vector<std::string> photos;
};

std::vector<Digested> Digest(PhotoEnv& env, const std::vector<std::string>& messages)
{
    std::vector<std::string> files;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        files.push_back(env.Dir() + "/mail" + std::to_string(i) + ".eml");
        WriteFile(files.back(), messages[i]);
    }
    int exitCode = -1;
    const std::string json = RunPeerScript("mail_digests.py", files, "", &exitCode);
    EXPECT_EQ(exitCode, 0) << json;
    auto views = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Array::Ptr>();
    std::vector<Digested> out;
    for (std::size_t i = 0; i < views->size(); ++i) {
        auto view = views->getObject(static_cast<unsigned>(i));
        Digested d;
        d.subject = view->getValue<std::string>("subject");
        EXPECT_EQ(view->getValue<int>("defects"), 0) << d.subject;
        auto texts = view->getArray("texts");
        for (std::size_t t = 0; t < texts->size(); ++t)
            d.texts.push_back(texts->getElement<std::string>(static_cast<unsigned>(t)));
        auto images = view->getArray("images");
        for (std::size_t m = 0; m < images->size(); ++m) {
            auto image = images->getArray(static_cast<unsigned>(m));
            if (image->getElement<std::string>(0) == "image/jpeg")
                d.photos.push_back(image->getElement<std::string>(1));
        }
        out.push_back(d);
    }
    return out;
}

// The Content-IDs the message's parts carry, in order, without their brackets.
std::vector<std::string> PartIds(const std::string& message)
{
    std::vector<std::string> ids;
    const std::string field = "Content-Id: <";
    for (std::size_t at = message.find(field); at != std::string::npos; at = message.find(field, at + 1))
        ids.push_back(message.substr(at + field.size(), message.find('>', at) - at - field.size()));
    return ids;
}

std::size_t Occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Album, EveryPhotoTravelsAsItsOwnPartInOrderReferencedOnce)
{
    PhotoEnv env(true);
    PSendTessaline mail;
    const std::vector<std::string> digests = MakeAlbum(env, mail, {3000, 5000, 4000});
    ASSERT_EQ(mail.PhotoCount(), 3u);
    EXPECT_EQ(mail.GetTempImageName(0).Std(), mail.GetTempImageName().Std());
    EXPECT_NE(mail.GetTempImageName(1).Std(), mail.GetTempImageName(2).Std());
    EXPECT_EQ(mail.GetTempImageName(3).Std(), "");

    PMBString message;
    ASSERT_TRUE(mail.BuildMessage(&message)) << mail.LastError().Std();
    const std::string& text = message.Std();
    // Three decorations, then the photos; every part's cid is named once in the
    // HTML, and the photos' in the order of their parts.
    const std::vector<std::string> ids = PartIds(text);
    ASSERT_EQ(ids.size(), 6u);
    std::size_t last = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(Occurrences(text, "cid:" + ids[i]), 1u) << ids[i];
        if (i >= 3) {
            EXPECT_GT(text.find("cid:" + ids[i]), last) << "photo " << i - 2 << " out of order";
            last = text.find("cid:" + ids[i]);
        }
    }
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());

    const Digested read = Digest(env, {text})[0];
    EXPECT_EQ(read.photos, digests);
    ASSERT_EQ(read.texts.size(), 2u);
    EXPECT_EQ(tessaline::test::WithLfLineEnds(read.texts[0]), "A day at the lake\n\nPhotos:\np1.jpg\np2.jpg\np3.jpg\n");

    // GMime names them as Python does, in the same order.
    const auto readers = ReadWithMailReaders(text);
    for (const auto* view : {&readers.python, &readers.gmime}) {
        ASSERT_EQ(view->images.size(), 6u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(view->images[3 + i], (std::vector<std::string>{"image/jpeg", "p" + std::to_string(i + 1) + ".jpg",
                                                                       "inline"}));
    }
}

TEST(Album, TheOnePhotoCallsStandForTheFirstPhoto)
{
    PhotoEnv env(true);
    PSendTessaline mail;
    MakeAlbum(env, mail, {1000, 2000});
    const std::string second = ReadFile(Native(mail.GetTempImageName(1)));
    const std::string replacement = PhotoBytes("new", 1500);
    WriteFile(env.Dir() + "/new.jpg", replacement);
    ASSERT_TRUE(mail.InsertPhoto(PMBString(env.Dir() + "/new.jpg"))) << mail.LastError().Std();
    EXPECT_EQ(mail.PhotoCount(), 2u);
    EXPECT_EQ(ReadFile(Native(mail.GetTempImageName())), replacement);
    EXPECT_EQ(ReadFile(Native(mail.GetTempImageName(1))), second);
    // A photo that cannot be added leaves the album as it was.
    EXPECT_FALSE(mail.AddPhoto(PMBString(env.Dir() + "/missing.jpg")));
    EXPECT_EQ(mail.PhotoCount(), 2u);
}

TEST(AlbumSplit, EveryMailFitsCarriesEachPhotoOnceAndIsNumbered)
{
    PhotoEnv env(true);
    PSendTessaline mail;
    const std::vector<std::string> digests = MakeAlbum(env, mail, {20000, 30000, 10000, 25000, 5000, 20000});
    std::uint64_t whole = 0;
    ASSERT_TRUE(mail.MessageSize(&whole)) << mail.LastError().Std();
    PMBString built;
    ASSERT_TRUE(mail.BuildMessage(&built));
    EXPECT_EQ(whole, built.Std().size()) << "the size measured is the size built";

    const std::uint64_t limit = whole / 2;
    unsigned long mails = 0;
    ASSERT_TRUE(mail.SplitAlbum(limit, &mails)) << mail.LastError().Std();
    ASSERT_GE(mails, 3u);
    EXPECT_EQ(mail.AlbumMailCount(), mails);
    std::vector<std::string> messages;
    for (unsigned long number = 1; number <= mails; ++number) {
        ASSERT_TRUE(mail.SelectAlbumMail(number));
        std::uint64_t size = 0;
        ASSERT_TRUE(mail.MessageSize(&size));
        PMBString text;
        ASSERT_TRUE(mail.BuildMessage(&text));
        EXPECT_EQ(size, text.Std().size());
        EXPECT_LE(size, limit) << "mail " << number;
        messages.push_back(text.Std());
    }
    EXPECT_FALSE(mail.SelectAlbumMail(mails + 1));

    std::vector<std::string> arrived;
    const std::vector<Digested> read = Digest(env, messages);
    for (unsigned long number = 1; number <= mails; ++number) {
        const Digested& d = read[number - 1];
        EXPECT_EQ(d.subject, "Lake (" + std::to_string(number) + "/" + std::to_string(mails) + ")");
        ASSERT_FALSE(d.photos.empty());
        ASSERT_EQ(d.texts.size(), 2u);
        EXPECT_THAT(d.texts[0], HasSubstr("A day at the lake"));
        arrived.insert(arrived.end(), d.photos.begin(), d.photos.end());
    }
    EXPECT_EQ(arrived, digests) << "every photo once, in order";

    // The whole album again, unnumbered; a change of the photos undoes the split.
    ASSERT_TRUE(mail.SelectAlbumMail(0));
    PMBString again;
    ASSERT_TRUE(mail.BuildMessage(&again));
    EXPECT_THAT(again.Std(), HasSubstr("Subject: Lake\r\n"));
    WriteFile(env.Dir() + "/p7.jpg", PhotoBytes("p7", 100));
    ASSERT_TRUE(mail.AddPhoto(PMBString(env.Dir() + "/p7.jpg")));
    EXPECT_EQ(mail.AlbumMailCount(), 1u);
}

TEST(AlbumSplit, APhotoOverTheLimitOnItsOwnIsRefusedNamingItAndBothSizes)
{
    PhotoEnv env(true);
    struct Case {
        std::vector<std::size_t> sizes;
        std::string photo;
    };
    for (const Case& c : {Case{{60000}, "p1.jpg"}, Case{{5000, 60000, 5000}, "p2.jpg"}}) {
        PSendTessaline mail;
        MakeAlbum(env, mail, c.sizes);
        unsigned long mails = 7;
        EXPECT_FALSE(mail.SplitAlbum(50000, &mails));
        EXPECT_EQ(mails, 1u);
        EXPECT_THAT(mail.LastError().Std(), HasSubstr("the photo " + c.photo + " makes a mail of "));
        EXPECT_THAT(mail.LastError().Std(), HasSubstr("more than the limit of 50000 bytes"));
        EXPECT_EQ(mail.LastErrorKind(), PFailureKind::kMessage);
        EXPECT_EQ(mail.AlbumMailCount(), 1u);
        EXPECT_TRUE(mail.SplitAlbum(0, &mails)) << "no limit: one mail";
        EXPECT_EQ(mails, 1u);
    }
}

// aiosmtpd stating SIZE: the album goes as mails under it, in one connection;
// the record's own limit, when smaller, rules.
TEST(AlbumSplit, SendAlbumKeepsEveryMailUnderTheSmallerLimit)
{
    struct Case {
        const char* name;
        unsigned long statedSize;   // aiosmtpd's data_size_limit, offered as SIZE
        unsigned long recordKb;     // "Maximum mail size (KB)"
    };
    for (const Case& c : {Case{"SIZE rules", 60000, 0}, Case{"the record rules", 500000, 55}}) {
        SCOPED_TRACE(c.name);
        PhotoEnv env(true);
        AiosmtpdPeer peer({"--size", std::to_string(c.statedSize)});
        StoreServer(peer.Port(), 0, "none");   // EHLO, which learns SIZE (the plain dialogue is HELO)
        unsigned long kb = c.recordKb;
        tessaline::config::ServerSection().SetIntegerEntry(PMBString("Maximum mail size (KB)"), &kb);
        PSendTessaline mail;
        const std::vector<std::string> digests = MakeAlbum(env, mail, {20000, 30000, 10000, 25000, 5000, 20000});
        struct Seen {
            std::uint64_t last = 0, total = 0;
            bool rising = true;
        } seen;
        mail.SetProgressHandler(
            [](void* context, std::uint64_t sent, std::uint64_t total) {
                auto* s = static_cast<Seen*>(context);
                s->rising = s->rising && sent >= s->last && (s->total == 0 || total == s->total);
                s->last = sent;
                s->total = total;
                return true;
            },
            &seen);
        NMailServer server;
        ASSERT_TRUE(mail.SendAlbum(&server)) << mail.LastError().Std();
        const auto received = peer.Received();
        ASSERT_GE(received.size(), 2u);
        EXPECT_EQ(mail.AlbumMailCount(), received.size());
        std::vector<std::string> messages;
        std::uint64_t wire = 0;
        for (const auto& r : received) {
            EXPECT_LE(r.data.size(), c.recordKb ? c.recordKb * 1024 : c.statedSize);
            messages.push_back(r.data);
            wire += r.data.size() + 3;
        }
        std::vector<std::string> arrived;
        const auto read = Digest(env, messages);
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].subject, "Lake (" + std::to_string(i + 1) + "/" + std::to_string(read.size()) + ")");
            arrived.insert(arrived.end(), read[i].photos.begin(), read[i].photos.end());
        }
        EXPECT_EQ(arrived, digests);
        // The progress counts the album as one send.
        EXPECT_TRUE(seen.rising);
        EXPECT_EQ(seen.last, seen.total);
        EXPECT_GE(seen.total, wire);
    }
}

TEST(AlbumSplit, APhotoOverTheRecordsLimitIsRefusedBeforeAnyConnection)
{
    PhotoEnv env(true);
    tessaline::test::ScriptedSmtpServer server;
    StoreServer(server.Port());
    unsigned long kb = 20;
    tessaline::config::ServerSection().SetIntegerEntry(PMBString("Maximum mail size (KB)"), &kb);
    PSendTessaline mail;
    MakeAlbum(env, mail, {5000, 40000});
    NMailServer servers;
    EXPECT_FALSE(mail.SendAlbum(&servers));
    EXPECT_THAT(mail.LastError().Std(), HasSubstr("the photo p2.jpg makes a mail of "));
    EXPECT_EQ(server.Connections(), 0u);
}

}  // namespace
