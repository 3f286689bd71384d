// The send-later queue against real and scripted servers: what is queued arrives,
// once, whatever the server did in between; what is refused stays with the reason;
// what cannot be stored leaves the queue as it was.
#include "MailReaders.h"
#include "NMailQueue.h"
#include "NMailServer.h"
#include "NTessalineConfig.h"
#include "PSendMail.h"
#include "PlatformFiles.h"
#include "PSendTessaline.h"
#include "RealSmtpPeer.h"
#include "ScriptedSmtpServer.h"
#include "SmallFileSystem.h"
#include "StoredServer.h"
#include "TestEnv.h"
#include "config/Sections.h"

#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace tessaline {
namespace test {
namespace {

namespace fs = std::filesystem;
using Step = ScriptedSmtpServer::Step;
using ::testing::HasSubstr;

std::string SampleJpeg()
{
    return std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg";
}

// A port where nothing listens: a server's, once it is gone.
unsigned short ClosedPort()
{
    return ScriptedSmtpServer().Port();
}

std::unique_ptr<PSendMail> PlainMail(const std::string& subject, const std::string& to = "Ann <ann@x.test>",
                                     const std::string& body = "Hello\r\n")
{
    auto mail = std::make_unique<PSendMail>();
    mail->SetTo(PMBString(to));
    mail->SetFrom(PMBString("Me <me@here.test>"));
    mail->SetSubject(PMBString(subject));
    mail->SetBody(PMBString(body));
    return mail;
}

std::vector<NQueuedMail> Listed(NMailQueue& queue)
{
    std::vector<NQueuedMail> mails;
    EXPECT_TRUE(queue.List(&mails)) << queue.LastError().Std();
    return mails;
}

std::string SubjectOf(const std::string& data)
{
    const std::size_t at = data.find("\r\nSubject: ");
    return at == std::string::npos ? "" : data.substr(at + 11, data.find("\r\n", at + 11) - at - 11);
}

void SetQueueEntry(const char* key, unsigned long value)
{
    config::QueueSection().SetIntegerEntry(PMBString(key), &value);
}

// Mails queued while the server is away (a plain one and a photo mail whose outbox
// is cleaned at once) wait with the reason, keep their delay when it comes back,
// and then arrive once each, as they were when queued.
TEST(Queue, MailQueuedWhileTheServerIsDownArrivesOnceWhenItIsBack)
{
    ScopedTestEnv env(true);
    NMailQueue queue;
    {
        auto plain = PlainMail("Plain one");
        ASSERT_TRUE(queue.Enqueue(*plain, nullptr)) << queue.LastError().Std();
        PSendTessaline photo;
        ASSERT_TRUE(photo.SetHTMLTemplateId(1, true)) << photo.LastError().Std();
        ASSERT_TRUE(photo.InsertPhoto(PMBString(SampleJpeg())));
        photo.SetBody(PMBString("From the lake"));
        photo.SetTo(PMBString("bob@y.test"));
        photo.SetCc(PMBString("carl@z.test"));
        photo.SetFrom(PMBString("me@here.test"));
        photo.SetSubject(PMBString("Photo one"));
        ASSERT_TRUE(queue.Enqueue(photo, nullptr)) << queue.LastError().Std();
    }
    // Both objects counted a user: the outbox copies go now.
    PSendMail::TessalineUnInitialize();
    PSendMail::TessalineUnInitialize();
    EXPECT_TRUE(fs::is_empty(tessaline::platform::NativePath(NTessalineConfig::GetOutboxDirectory().Std())));

    const std::vector<NQueuedMail> queued = Listed(queue);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[1].itsRecipients.Std(), "bob@y.test, carl@z.test");
    EXPECT_NE(queued[0].itsMessageId.Std(), queued[1].itsMessageId.Std());

    StoreServer(ClosedPort(), 5);
    NMailServer down;
    const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_FALSE(queue.SendQueued(&down));
    EXPECT_THAT(queue.LastError().Std(), HasSubstr("cannot connect"));
    EXPECT_EQ(queue.WaitingCount(), 2u);
    for (const NQueuedMail& m : Listed(queue)) {
        EXPECT_EQ(m.itsTries, 1u);
        EXPECT_FALSE(m.itsFailed);
        EXPECT_GE(m.itsNextTry, before + 60);
        EXPECT_THAT(m.itsLastReason.Std(), HasSubstr("cannot connect"));
    }

    AiosmtpdPeer peer;
    StoreServer(peer.Port(), 10);
    NMailServer up;
    EXPECT_TRUE(queue.SendQueued(&up));   // nothing is due before its delay
    EXPECT_EQ(queue.SentCount(), 0u);
    EXPECT_EQ(queue.WaitingCount(), 2u);
    ASSERT_TRUE(queue.SendQueued(&up, true)) << queue.LastError().Std();
    EXPECT_EQ(queue.SentCount(), 2u);
    EXPECT_EQ(queue.WaitingCount(), 0u);
    EXPECT_TRUE(Listed(queue).empty());
    EXPECT_TRUE(queue.SendQueued(&up, true));

    const std::vector<ReceivedMail> received = peer.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].recipients, (std::vector<std::string>{"bob@y.test", "carl@z.test"}));
    for (std::size_t i = 0; i < 2; ++i) {
        const ReadMail read = ReadWithMailReaders(received[i].data);
        EXPECT_EQ(read.python.messageId, queued[i].itsMessageId.Std());
        EXPECT_TRUE(read.defects.empty());
    }
    const ReadMail photo = ReadWithMailReaders(received[1].data);
    EXPECT_EQ(photo.python.subject, "Photo one");
    EXPECT_EQ(photo.python.images.size(), 4u);   // the photo and the three decorations
}

// Each message's own outcome: the one with a recipient refused for good stays as
// failed with the server's words and is not tried again on its own; the others go.
// A greeting refused is the server's failure: one connection, and every message waits.
TEST(Queue, ARecipientRefusedForGoodKeepsThatMessageAndTheRestGo)
{
    ScopedTestEnv env;
    NMailQueue queue;
    for (const char* to : {"a@x.test", "a@x.test, bad@x.test", "a@x.test"})
        ASSERT_TRUE(queue.Enqueue(*PlainMail(std::string("to ") + to, to), nullptr));
    {
        ScriptedSmtpServer refusing;
        refusing.On(Step::Greeting, ScriptedSmtpServer::Reply("554 no service here"));
        StoreServer(refusing.Port(), 5);
        NMailServer server;
        EXPECT_FALSE(queue.SendQueued(&server));
        EXPECT_EQ(queue.LastErrorKind(), PFailureKind::kRefused);
        EXPECT_EQ(refusing.Connections(), 1u);
        EXPECT_EQ(queue.WaitingCount(), 3u);
    }
    for (const NQueuedMail& m : Listed(queue))
        EXPECT_EQ(m.itsTries, 1u);   // the round counted for each, though one was tried

    // One session for the three: the second message's second recipient is refused.
    ScriptedSmtpServer server;
    server.On(Step::Rcpt, {ScriptedSmtpServer::Reply("250 ok"), ScriptedSmtpServer::Reply("250 ok"),
                           ScriptedSmtpServer::Reply("550 5.1.1 no such user"), ScriptedSmtpServer::Reply("250 ok")});
    server.On(Step::Other, ScriptedSmtpServer::Reply("250 reset"));   // the RSET after the refusal
    StoreServer(server.Port(), 5);
    NMailServer list;
    EXPECT_FALSE(queue.SendQueued(&list, true));
    EXPECT_EQ(queue.SentCount(), 2u);
    EXPECT_EQ(queue.FailedCount(), 1u);
    EXPECT_EQ(queue.WaitingCount(), 0u);
    EXPECT_THAT(queue.LastError().Std(), HasSubstr("550 5.1.1 no such user"));
    EXPECT_EQ(queue.LastErrorKind(), PFailureKind::kRefused);
    std::vector<NQueuedMail> left = Listed(queue);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].itsRecipients.Std(), "a@x.test, bad@x.test");
    EXPECT_TRUE(left[0].itsFailed);
    EXPECT_EQ(left[0].itsNextTry, 0u);
    EXPECT_THAT(left[0].itsLastReason.Std(), HasSubstr("RCPT TO:<bad@x.test> refused: 550 5.1.1 no such user"));
    const ScriptedSmtpServer::Session session = server.OnlySession();
    const std::string& data = session.data;
    const std::size_t first = data.find("Subject: to a@x.test\r\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(data.find("Subject: to a@x.test\r\n", first + 1), std::string::npos);
    EXPECT_EQ(data.find("bad@x.test"), std::string::npos);

    // Not tried again, with or without delays, until the host says so.
    EXPECT_TRUE(queue.SendQueued(&list, true));
    EXPECT_EQ(server.Connections(), 1u);
    EXPECT_EQ(queue.FailedCount(), 1u);
    ASSERT_TRUE(queue.SendNow(left[0].itsId));
    EXPECT_TRUE(queue.SendQueued(&list)) << queue.LastError().Std();   // this server now takes both
    EXPECT_EQ(server.Connections(), 2u);
    EXPECT_EQ(queue.SentCount(), 1u);
    EXPECT_TRUE(Listed(queue).empty());
    EXPECT_FALSE(queue.Drop(left[0].itsId));
    EXPECT_THAT(queue.LastError().Std(), HasSubstr("no message " + std::to_string(left[0].itsId)));
    EXPECT_EQ(queue.LastErrorKind(), PFailureKind::kMessage);
    EXPECT_FALSE(queue.SendNow(left[0].itsId));
}

// A temporary refusal waits for the plan's next delay, which the setting sets.
TEST(Queue, ATemporaryRefusalWaitsForTheNextDelayOfThePlan)
{
    ScopedTestEnv env;
    const PMBString delays("3, 10");
    config::QueueSection().SetStringEntry(PMBString("Retry delays (minutes)"), &delays);
    NMailQueue queue;
    ASSERT_TRUE(queue.Enqueue(*PlainMail("later"), nullptr));
    ScriptedSmtpServer server;
    server.On(Step::Rcpt, ScriptedSmtpServer::Reply("451 4.7.1 greylisted, come back later"));
    StoreServer(server.Port(), 5);
    NMailServer list;
    for (std::uint64_t delay : {180, 600, 600}) {
        const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
        EXPECT_FALSE(queue.SendQueued(&list, true));
        EXPECT_EQ(queue.LastErrorKind(), PFailureKind::kTemporary);
        const NQueuedMail m = Listed(queue).at(0);
        EXPECT_FALSE(m.itsFailed);
        EXPECT_GE(m.itsNextTry, before + delay);
        EXPECT_LE(m.itsNextTry, before + delay + 2);
        EXPECT_THAT(m.itsLastReason.Std(), HasSubstr("451 4.7.1 greylisted"));
    }
    EXPECT_EQ(Listed(queue).at(0).itsTries, 3u);

    const PMBString wrong("soon");
    config::QueueSection().SetStringEntry(PMBString("Retry delays (minutes)"), &wrong);
    EXPECT_FALSE(queue.SendQueued(&list, true));
    EXPECT_THAT(queue.LastError().Std(), HasSubstr("\"Retry delays (minutes)\" holds 'soon'"));
    EXPECT_EQ(queue.LastErrorKind(), PFailureKind::kSettings);
    EXPECT_EQ(server.Connections(), 3u);
}

// Next tries set under a wrong clock, written into the store as such a clock left
// them: one further ahead than the longest delay (60 minutes) is due now, one
// within it waits as planned.
TEST(Queue, ANextTryBeyondTheLongestDelayIsDueNow)
{
    ScopedTestEnv env;
    struct Case { const char* what; std::int64_t ahead; bool due; };
    const Case cases[] = {
        {"queued while the clock was a year ahead", 365 * 86400, true},
        {"a 1-minute retry after the clock went back a day", 86400 + 60, true},
        {"just past the longest delay", 3600 + 120, true},
        {"the longest delay itself", 3600 - 60, false},
        {"a 5-minute retry", 300, false},
    };
    NMailQueue queue;
    for (const Case& c : cases)
        ASSERT_TRUE(queue.Enqueue(*PlainMail(c.what, "a@x.test"), nullptr)) << queue.LastError().Std();
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(NMailQueue::StoreFile().Std().c_str(), &db), SQLITE_OK);
        for (const Case& c : cases) {
            sqlite3_stmt* s = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE queued SET next_try = ?1 WHERE message_id IN"
                                             " (SELECT message_id FROM queued ORDER BY id LIMIT 1 OFFSET ?2)",
                                         -1, &s, nullptr), SQLITE_OK);
            sqlite3_bind_int64(s, 1, now + c.ahead);
            sqlite3_bind_int64(s, 2, &c - cases);
            EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
    }
    const std::vector<NQueuedMail> listed = Listed(queue);
    ASSERT_EQ(listed.size(), std::size(cases));
    AiosmtpdPeer peer;
    StoreServer(peer.Port(), 10);
    NMailServer list;
    EXPECT_TRUE(queue.SendQueued(&list)) << queue.LastError().Std();
    std::set<std::string> sent;
    for (const ReceivedMail& r : peer.Received())
        sent.insert(SubjectOf(r.data));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(sent.count(cases[i].what), cases[i].due ? 1u : 0u);
        // The listing says the same: "now" for those due.
        EXPECT_EQ(listed[i].itsNextTry <= static_cast<std::uint64_t>(now) + 1, cases[i].due) << listed[i].itsNextTry;
    }
}

// A message over the size limit, or one the disk has no room for, is refused with
// the reason, and the queue holds what it held before, usable as before.
TEST(Queue, AMessageThatDoesNotFitIsRefusedAndTheQueueStaysAsItWas)
{
    ScopedTestEnv env;
    SetQueueEntry("Queue size limit (KB)", 64);
    NMailQueue queue;
    const std::string body(40 * 1024, 'a');
    ASSERT_TRUE(queue.Enqueue(*PlainMail("first", "a@x.test", body), nullptr)) << queue.LastError().Std();
    EXPECT_FALSE(queue.Enqueue(*PlainMail("second", "a@x.test", body), nullptr));
    EXPECT_THAT(queue.LastError().Std(), HasSubstr("does not fit into the send queue"));
    EXPECT_THAT(queue.LastError().Std(), HasSubstr("\"Queue size limit (KB)\""));
    ASSERT_EQ(Listed(queue).size(), 1u);

    // The tree and the queue on a small disk, most of it taken.
    const std::string disk = env.Dir() + "/small";
    const ScopedTmpfs small(disk, 256);
    if (!small.Error().empty())
        GTEST_SKIP() << small.Error();
    env.Set("CORVANE_PREFERENCES", disk + "/prefs.sqlite3");
    ASSERT_TRUE(queue.Enqueue(*PlainMail("kept", "a@x.test", std::string(20 * 1024, 'k')), nullptr));
    {
        std::ofstream filler(disk + "/filler", std::ios::binary);
        filler << std::string(160 * 1024, 'f');
        ASSERT_TRUE(filler.flush());
    }
    const std::vector<NQueuedMail> before = Listed(queue);
    EXPECT_FALSE(queue.Enqueue(*PlainMail("too big", "a@x.test", std::string(200 * 1024, 'b')), nullptr));
    EXPECT_THAT(queue.LastError().Std(), HasSubstr("full"));
    EXPECT_EQ(queue.LastErrorKind(), PFailureKind::kFile);
    const std::vector<NQueuedMail> after = Listed(queue);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].itsId, before[0].itsId);
    EXPECT_EQ(after[0].itsMessageId.Std(), before[0].itsMessageId.Std());
    EXPECT_EQ(queue.LastError().Std(), "");   // nothing to repair: it is whole
    fs::remove(disk + "/filler");
    AiosmtpdPeer peer;
    StoreServer(peer.Port(), 10);
    NMailServer list;
    ASSERT_TRUE(queue.SendQueued(&list, true)) << queue.LastError().Std();
    ASSERT_EQ(peer.Received().size(), 1u);
    EXPECT_EQ(SubjectOf(peer.Received()[0].data), "kept");
}

// A disk the queue itself has filled, to the last byte: sending, which only
// removes messages, still works (it once failed every round with "database or disk
// is full" until about twice the largest message was free), and then the queue
// takes mail again.
TEST(Queue, SendingWorksOnADiskTheQueueFilled)
{
    ScopedTestEnv env;
    const std::string disk = env.Dir() + "/small";
    const ScopedTmpfs small(disk, 640);
    if (!small.Error().empty())
        GTEST_SKIP() << small.Error();
    env.Set("CORVANE_PREFERENCES", disk + "/prefs.sqlite3");
    AiosmtpdPeer peer;
    StoreServer(peer.Port(), 10);   // while there is room for it
    NMailQueue queue;
    int queued = 0;
    while (queue.Enqueue(*PlainMail("number " + std::to_string(queued), "a@x.test", std::string(60 * 1024, 'q')),
                         nullptr))
        ASSERT_LT(++queued, 20) << "the disk never filled";
    ASSERT_THAT(queue.LastError().Std(), HasSubstr("full"));
    ASSERT_GE(queued, 5);
    {
        // What the failed Enqueue left free, taken too.
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(512, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    NMailServer list;
    EXPECT_TRUE(queue.SendQueued(&list, true)) << queue.LastError().Std();
    EXPECT_EQ(peer.Received().size(), static_cast<std::size_t>(queued));
    EXPECT_TRUE(Listed(queue).empty());
    fs::remove(disk + "/filler");
    EXPECT_TRUE(queue.Enqueue(*PlainMail("after"), nullptr)) << queue.LastError().Std();
}

#ifndef _WIN32
// A queue file others may read or write (made by hand, or by a program with umask
// 0) showed them the user's mail and was left so: it is made private at the next
// operation that writes it, and what it holds stays.
TEST(Queue, AQueueFileOpenToOthersIsMadePrivate)
{
    ScopedTestEnv env;
    NMailQueue queue;
    ASSERT_TRUE(queue.Enqueue(*PlainMail("first"), nullptr)) << queue.LastError().Std();
    const std::string file = NMailQueue::StoreFile().Std();
    for (const fs::perms open : {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
                                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read}) {
        fs::permissions(file, open);
        ASSERT_TRUE(queue.Enqueue(*PlainMail("next"), nullptr)) << queue.LastError().Std();
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(Listed(queue).size(), 3u);
}
#endif

// Bytes overwritten in the store: a page of one message (SQLite finds it), a few
// letters of one message's text (only the message's checksum tells), the file's
// header. The damage is reported, a damaged message is never sent, the others are.
TEST(Queue, ADamagedStoreIsReportedAndWhatCanBeReadIsKept)
{
    struct Case { const char* damage; std::size_t offset, length; std::size_t sentAfter; bool keptAsFailed; };
    const Case cases[] = {
        {"a page of message 2", 0, 4096, 2, false},
        {"letters of message 2", 300, 20, 2, true},
        {"the file's header", 0, 4096, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        ScopedTestEnv env;
        NMailQueue queue;
        // Bodies of short lines, which travel as they are: one message's bytes fill
        // pages of the file that hold nothing else.
        auto lines = [](char c) {
            std::string body;
            for (int i = 0; i < 500; ++i)
                body += std::string(70, c) + "\r\n";
            return body;
        };
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(queue.Enqueue(*PlainMail("number " + std::to_string(i), "a@x.test",
                                                 lines(static_cast<char>('0' + i))),
                                      nullptr));
        const std::string file = NMailQueue::StoreFile().Std();
        {
            std::string bytes = ReadFile(file);
            std::size_t at = 0;
            if (c.sentAfter != 0) {
                const std::size_t first = bytes.find("\r\n" + std::string(70, '2'));
                ASSERT_NE(first, std::string::npos);
                at = (first / 4096 + 3) * 4096 + c.offset;
                ASSERT_LT(bytes.find(std::string(70, '2'), at), at + 4096) << "a page of message 2 only";
            }
            ASSERT_LT(at + 4096, bytes.size());
            bytes.replace(at, c.length, std::string(c.length, '\xA5'));
            WriteFile(file, bytes);
        }
        AiosmtpdPeer peer;
        StoreServer(peer.Port(), 10);
        NMailServer list;
        queue.SendQueued(&list, true);
        EXPECT_THAT(queue.LastError().Std(), HasSubstr("damaged"));
        std::vector<ReceivedMail> received = c.sentAfter ? peer.Received() : std::vector<ReceivedMail>();
        ASSERT_EQ(received.size(), c.sentAfter);
        for (const ReceivedMail& r : received)
            EXPECT_NE(SubjectOf(r.data), "number 2");
        const std::vector<NQueuedMail> left = Listed(queue);
        ASSERT_EQ(left.size(), c.keptAsFailed ? 1u : 0u);
        if (c.keptAsFailed) {
            EXPECT_TRUE(left[0].itsFailed);
            EXPECT_THAT(left[0].itsLastReason.Std(), HasSubstr("no longer match"));
            ASSERT_TRUE(queue.Drop(left[0].itsId));
        }
        // Nothing damaged is left to be sent, and the queue takes mail again.
        EXPECT_TRUE(queue.SendQueued(&list, true));
        unsigned long long id = 0;
        ASSERT_TRUE(queue.Enqueue(*PlainMail("after"), nullptr, &id)) << queue.LastError().Std();
        if (c.sentAfter != 0) {
            EXPECT_EQ(id, 4u) << "a number given before the damage is not given again";
        }
        ASSERT_TRUE(queue.SendQueued(&list, true)) << queue.LastError().Std();
        EXPECT_EQ(SubjectOf(peer.Received().back().data), "after");
        bool keptAside = false;
        for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
            keptAside |= entry.path().filename().string().find("send-queue.sqlite3.damaged-") == 0;
        if (c.sentAfter == 0) {
            EXPECT_TRUE(keptAside) << "the damaged file is kept where it was replaced";
        }
    }
}

// The store's layout is counted (its user_version): a file from before the count
// is brought up to this version with what it holds; a file of a later version is
// refused with the reason, and left as it is.
TEST(Queue, AStoreOfAnEarlierLayoutIsMigratedAndOneOfALaterIsRefused)
{
    ScopedTestEnv env;
    NMailQueue queue;
    ASSERT_TRUE(queue.Enqueue(*PlainMail("kept"), nullptr));
    const std::string file = NMailQueue::StoreFile().Std();
    auto layout = [&file](int set) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        if (set >= 0) {
            const std::string pragma = "PRAGMA user_version = " + std::to_string(set);
            EXPECT_EQ(sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr), SQLITE_OK);
        const int version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        sqlite3_close(db);
        return version;
    };
    EXPECT_EQ(layout(-1), 2);
    layout(0);
    std::vector<NQueuedMail> mails = Listed(queue);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(layout(-1), 2);

    layout(7);
    const std::string before = ReadFile(file);
    EXPECT_FALSE(queue.List(&mails));
    EXPECT_THAT(queue.LastError().Std(), HasSubstr("the layout of a later version (7; this one knows up to 2)"));
    EXPECT_EQ(queue.LastErrorKind(), PFailureKind::kFile);
    EXPECT_FALSE(queue.Enqueue(*PlainMail("not stored"), nullptr));
    EXPECT_EQ(ReadFile(file), before);
}

// While one sender works through the queue, a second one sends nothing.
TEST(QueueThreads, OneSenderAtATime)
{
    ScopedTestEnv env;
    NMailQueue first, second;
    ASSERT_TRUE(first.Enqueue(*PlainMail("slow", "a@x.test", std::string(512 * 1024, 's')), nullptr));
    ScriptedSmtpServer server;
    server.ReadDataInSteps(16 * 1024, std::chrono::milliseconds(50));
    StoreServer(server.Port(), 10);
    NMailServer list;
    std::atomic<bool> sent{false};
    std::thread sender([&] { sent = first.SendQueued(&list, true); });
    while (server.Connections() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    NMailServer other;
    EXPECT_FALSE(second.SendQueued(&other, true));
    EXPECT_THAT(second.LastError().Std(), HasSubstr("another sender"));
    EXPECT_EQ(second.WaitingCount(), 1u);
    sender.join();
    EXPECT_TRUE(sent) << first.LastError().Std();
    EXPECT_EQ(server.Connections(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace tessaline
