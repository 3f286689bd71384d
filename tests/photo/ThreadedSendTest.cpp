// Mail composed and sent from several threads at once, each with objects of its own,
// as a host sends from worker threads while its window thread composes the next
// mail. Every construction is balanced as a host balances it, so the use count
// falls to 0 (and the clean-up runs) again and again while other threads compose.
// The suite is named *Threads so that the ThreadSanitizer build picks it.
#include "NMailServer.h"
#include "PMailSession.h"
#include "PSendMailHTML.h"
#include "PSendTessaline.h"
#include "PhotoTestSupport.h"
#include "RealSmtpPeer.h"
#include "StoredServer.h"
#include "TestCertificates.h"

#include <Poco/DigestStream.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/MD5Engine.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace phototest;
using tessaline::test::AiosmtpdPeer;
using tessaline::test::RunPeerScript;
using tessaline::test::StoreServer;
using tessaline::test::TestCertificates;
namespace fs = std::filesystem;

namespace {

const std::string kSamplePhoto = std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg";

// The sample photo with a comment segment of its own right after the start of image:
// a valid JPEG whose bytes differ from every other mail's.
std::string OwnPhoto(const std::string& dir, const std::string& tag)
{
    const std::string sample = ReadFile(kSamplePhoto);
    const std::string comment = "photo " + tag;
    const std::size_t length = comment.size() + 2;
    std::string bytes = sample.substr(0, 2) + "\xFF\xFE" + static_cast<char>(length >> 8) +
                        static_cast<char>(length & 0xFF) + comment + sample.substr(2);
    const std::string path = dir + "/" + tag + ".jpg";
    WriteFile(path, bytes);
    return path;
}

std::string Md5(const std::string& bytes)
{
    Poco::MD5Engine md5;
    md5.update(bytes);
    return Poco::DigestEngine::digestToHex(md5.digest());
}

// What one mail must arrive as.
struct Expected {
    std::string text;    // the user's text, found once in the message's text
    std::string photo;   // MD5 of the photo; "" for a mail without one
};

// The expectations of every thread, filled as they go.
class Ledger {
public:
    void Sent(const std::string& subject, Expected expected)
    {
        std::lock_guard<std::mutex> hold(itsLock);
        itsMails[subject] = std::move(expected);
    }
    void Failed(const std::string& what)
    {
        std::lock_guard<std::mutex> hold(itsLock);
        itsFailures.push_back(what);
    }
    std::map<std::string, Expected> Mails() const { return itsMails; }
    std::vector<std::string> Failures() const { return itsFailures; }

private:
    mutable std::mutex itsLock;
    std::map<std::string, Expected> itsMails;
    std::vector<std::string> itsFailures;
};

void Address(PSendMail& mail, const std::string& subject)
{
    mail.SetTo("Anna <anna@example.test>");
    mail.SetFrom("Ben <ben@example.test>");
    mail.SetSubject(PMBString(subject));
}

// Sends mail and balances its construction, as the README's host does.
void Send(PSendMail& mail, const std::string& subject, Expected expected, Ledger& ledger)
{
    NMailServer server;
    if (mail.SendMail(&server))
        ledger.Sent(subject, std::move(expected));
    else
        ledger.Failed(subject + ": " + mail.LastError().Std());
}

// balanceFirst: the README's order, the construction balanced while the object
// still lives; otherwise after it is gone.
void PhotoMail(const std::string& dir, const std::string& tag, bool balanceFirst, Ledger& ledger)
{
    const std::string photo = OwnPhoto(dir, tag);
    const std::string text = "The text of mail " + tag + ".";
    {
        PSendTessaline mail;
        if (!mail.SetHTMLTemplateId(1, true) || !mail.InsertPhoto(PMBString(photo))) {
            ledger.Failed(tag + ": " + mail.LastError().Std());
        } else {
            mail.SetBody(PMBString(text));
            Address(mail, tag);
            Send(mail, tag, {text, Md5(ReadFile(photo))}, ledger);
        }
        if (balanceFirst)
            PSendMail::TessalineUnInitialize();
    }
    if (!balanceFirst)
        PSendMail::TessalineUnInitialize();
}

void PlainMail(const std::string& tag, Ledger& ledger)
{
    const std::string text = "The text of mail " + tag + ".";
    {
        PSendMail mail;
        mail.SetBody(PMBString(text));
        Address(mail, tag);
        Send(mail, tag, {text, ""}, ledger);
    }
    PSendMail::TessalineUnInitialize();
}

void HtmlMail(const std::string& tag, Ledger& ledger)
{
    const std::string text = "The text of mail " + tag + ".";
    {
        PSendMailHTML mail;
        if (!mail.SetHTMLTemplateFile(NTessalineConfig::GetHTMLMailTemplate())) {
            ledger.Failed(tag + ": " + mail.LastError().Std());
        } else {
            mail.SetBody(PMBString(text));
            Address(mail, tag);
            Send(mail, tag, {text, ""}, ledger);
        }
    }
    PSendMail::TessalineUnInitialize();
}

// Objects made, copied, filled and dropped without a send: their folders are taken
// and given back while other threads' clean-ups run.
void ComposeOnly(const std::string& dir, const std::string& tag)
{
    {
        PSendTessaline mail;
        mail.SetHTMLTemplateId(1, true);
        mail.InsertPhoto(PMBString(OwnPhoto(dir, tag)));
        mail.SetBody("never sent");
        PSendTessaline copy(mail);
        PSendMailHTML html;
        html.SetHTMLTemplateFile(NTessalineConfig::GetHTMLMailTemplate());
    }
    PSendMail::TessalineUnInitialize();
    PSendMail::TessalineUnInitialize();
}

}  // namespace

// 8 threads x 25 photo mails; two of them also send plain and HTML mails, two also
// compose mails they never send; half balance each construction before the object
// goes. Every mail arrives once, whole and as its own.
TEST(PhotoThreads, EveryMailOfEveryThreadArrivesOnceAndWhole)
{
    PhotoEnv env(true);
    AiosmtpdPeer peer;
    StoreServer(peer.Port());
    const long countBefore = PSendMailInspector::Count();
    const std::string outbox = env.OutboxDir();

    constexpr int kThreads = 8;
    constexpr int kPhotoMails = 25;
    Ledger ledger;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPhotoMails; ++i) {
                const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                PhotoMail(env.Dir(), tag, t % 2 == 1, ledger);
                if (t >= 6 && i % 5 == 0) {
                    PlainMail("plain " + tag, ledger);
                    HtmlMail("html " + tag, ledger);
                }
                if (t == 4 || t == 5)
                    ComposeOnly(env.Dir(), "unsent " + tag);
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    for (const std::string& failure : ledger.Failures())
        ADD_FAILURE() << "SendMail failed: " << failure;
    const auto mails = ledger.Mails();
    EXPECT_EQ(mails.size(), std::size_t(kThreads * kPhotoMails + 2 * 2 * 5));

    // Read by Python's email, one run for all of them.
    const auto received = peer.Received();
    std::vector<std::string> files;
    for (std::size_t i = 0; i < received.size(); ++i) {
        files.push_back(env.Dir() + "/received-" + std::to_string(i) + ".eml");
        WriteFile(files.back(), received[i].data);
    }
    int exitCode = -1;
    const std::string json = RunPeerScript("mail_digests.py", files, "", &exitCode);
    ASSERT_EQ(exitCode, 0);
    auto views = Poco::JSON::Parser().parse(json).extract<Poco::JSON::Array::Ptr>();
    ASSERT_EQ(views->size(), received.size());

    std::map<std::string, int> arrivals;
    for (std::size_t i = 0; i < views->size(); ++i) {
        auto view = views->getObject(static_cast<unsigned>(i));
        const std::string subject = view->getValue<std::string>("subject");
        SCOPED_TRACE(subject);
        ++arrivals[subject];
        auto expected = mails.find(subject);
        if (expected == mails.end()) {
            ADD_FAILURE() << "a mail arrived that no thread sent";
            continue;
        }
        EXPECT_EQ(view->getValue<int>("defects"), 0);
        // The user's text once, and no other mail's.
        std::string texts;
        auto parts = view->getArray("texts");
        for (std::size_t p = 0; p < parts->size(); ++p)
            texts += parts->getElement<std::string>(static_cast<unsigned>(p));
        const std::size_t at = texts.find(expected->second.text);
        EXPECT_NE(at, std::string::npos) << texts.substr(0, 500);
        if (at != std::string::npos) {
            EXPECT_EQ(texts.find("The text of mail ", at + 1), std::string::npos) << "another mail's text";
        }
        // The photo byte for byte, and no other mail's.
        auto images = view->getArray("images");
        int photos = 0;
        for (std::size_t p = 0; p < images->size(); ++p) {
            auto image = images->getArray(static_cast<unsigned>(p));
            if (image->getElement<std::string>(0) != "image/jpeg")
                continue;
            ++photos;
            EXPECT_EQ(image->getElement<std::string>(1), expected->second.photo);
        }
        EXPECT_EQ(photos, expected->second.photo.empty() ? 0 : 1);
    }
    for (const auto& [subject, expected] : mails)
        EXPECT_EQ(arrivals[subject], 1) << subject;

    // Every construction was balanced: the last clean-up left the outbox empty.
    EXPECT_EQ(PSendMailInspector::Count(), countBefore);
    EXPECT_EQ(PSendMailInspector::FileCount(), 0u);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(outbox))
        left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << left.size() << " entries left, the first " << left.front();
}

// Without the template set every thread's mails fail, each with its own reason,
// while the count and the clean-up go on around them (this once crashed).
TEST(PhotoThreads, AMissingTemplateSetFailsEveryMailWithItsReason)
{
    PhotoEnv env(false);
    const long countBefore = PSendMailInspector::Count();
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    Ledger ledger;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                {
                    PSendTessaline mail;
                    if (mail.SetHTMLTemplateId(1, true))
                        ledger.Failed(tag + ": a missing template was chosen");
                    else if (mail.LastError().Std().find("is not installed") == std::string::npos)
                        ledger.Failed(tag + ": " + mail.LastError().Std());
                    PMBString text;
                    mail.SetTo("anna@example.test");
                    mail.SetFrom("ben@example.test");
                    if (mail.BuildMessage(&text))
                        ledger.Failed(tag + ": a mail without its template was built");
                    else
                        ++refused;
                }
                PSendMail::TessalineUnInitialize();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& failure : ledger.Failures())
        ADD_FAILURE() << failure;
    EXPECT_EQ(refused, 8 * 20);
    EXPECT_EQ(PSendMailInspector::Count(), countBefore);
    EXPECT_EQ(PSendMailInspector::FileCount(), 0u);
}

// The TLS set-up and the probe, from several threads at once: each thread finds the
// server and delivers through STARTTLS with a server object of its own; the odd
// threads send their mails over one session each.
TEST(MailThreads, EveryThreadProbesAndDeliversThroughTls)
{
    PhotoEnv env;
    TestCertificates certs;
    AiosmtpdPeer peer({"--cert", certs.ServerCert(), "--key", certs.ServerKey(), "--require-starttls"});
    StoreServer(peer.Port(), 10, "starttls", "", certs.CaFile());
    const long countBefore = PSendMailInspector::Count();
    Ledger ledger;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            PMailSession session;
            for (int i = 0; i < 4; ++i) {
                const std::string tag = "tls " + std::to_string(t) + "-" + std::to_string(i);
                NMailServer servers;
                if (!servers.FindServer()) {
                    ledger.Failed(tag + ": " + servers.LastError().Std());
                    continue;
                }
                if (t % 2 == 1 && i == 0 && !session.Open(&servers))
                    ledger.Failed(tag + ": " + session.LastError().Std());
                {
                    PSendMail mail;
                    mail.SetBody(PMBString("The text of mail " + tag + "."));
                    Address(mail, tag);
                    if (t % 2 == 1 ? session.Send(mail) : mail.SendMail(&servers))
                        ledger.Sent(tag, {});
                    else
                        ledger.Failed(tag + ": " + mail.LastError().Std());
                }
                PSendMail::TessalineUnInitialize();
            }
            session.Close();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& failure : ledger.Failures())
        ADD_FAILURE() << failure;
    std::map<std::string, int> arrivals;
    for (const auto& mail : peer.Received()) {
        const std::size_t at = mail.data.find("\r\nSubject: ");
        if (at != std::string::npos)
            ++arrivals[mail.data.substr(at + 11, mail.data.find("\r\n", at + 2) - at - 11)];
    }
    for (const auto& [subject, expected] : ledger.Mails())
        EXPECT_EQ(arrivals[subject], 1) << subject;
    EXPECT_EQ(ledger.Mails().size(), 24u);
    EXPECT_EQ(PSendMailInspector::Count(), countBefore);
}
