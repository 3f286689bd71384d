// tessaline send --queue and tessaline queue, as a user runs them: what waits is
// shown, sent, dropped; no kill at any moment loses a mail.
#include "RealSmtpPeer.h"
#include "ScriptedSmtpServer.h"
#include "TestEnv.h"
#include "ToolRun.h"

#include <Poco/Exception.h>
#include <Poco/Process.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tessaline {
namespace test {
namespace {

using ::testing::HasSubstr;
using ::testing::EndsWith;
using ::testing::StartsWith;
using Step = ScriptedSmtpServer::Step;

std::string SampleJpeg()
{
    return std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg";
}

void UseServer(unsigned short port)
{
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", std::to_string(port), "1"}).status, 0);
    ASSERT_EQ(Tessaline({"prefs", "set", "Tessaline/Mail SMTP server", "SMTP timeout", "5", "--integer"}).status, 0);
}

void Queue(const std::string& subject, const std::string& to, bool photo = false)
{
    std::vector<std::string> args = {"send", "--to", to, "--from", "me@here.test", "--subject", subject,
                                     "--text", "Greetings", "--queue"};
    if (photo) {
        args.push_back("--photo");
        args.push_back(SampleJpeg());
    }
    const Outcome r = Tessaline(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(photo ? "queued the photo mail as message " : "queued the plain message as message "));
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
    }
    return parts;
}

// The lines of a listing, each cut into its tab-separated columns.
std::vector<std::vector<std::string>> Rows(const std::string& listing)
{
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : Split(listing, '\n'))
        rows.push_back(Split(line, '\t'));
    return rows;
}

std::string SubjectOf(const std::string& data)
{
    const std::size_t at = data.find("\r\nSubject: ");
    return at == std::string::npos ? "" : data.substr(at + 11, data.find("\r\n", at + 11) - at - 11);
}

// What the user sees at each turn, and the exit status a script acts on.
TEST(QueueTool, ShowsSendsAndDropsWhatWaits)
{
    ScopedTestEnv env(true);
    UseServer(ScriptedSmtpServer().Port());   // nothing listens there any more
    Queue("plain", "Ann <ann@x.test>, bob@y.test");
    Queue("photo", "carl@z.test", true);
    EXPECT_EQ(Tessaline({"send", "--to", "a@x.test", "--from", "me@here.test", "--text", "x", "--queue", "--eml",
                         env.Dir() + "/m.eml"}).status, 64);

    Outcome r = Tessaline({"queue", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<std::string>> rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"ID", "AGE", "RECIPIENTS", "TRIES", "NEXT TRY", "LAST REASON"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"1", rows[1][1], "ann@x.test, bob@y.test", "0", "now", "-"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"2", rows[2][1], "carl@z.test", "0", "now", "-"}));
    EXPECT_THAT(rows[1][1], EndsWith(" s"));

    // No server answers: the mails wait for their next try, so 75 ("it goes later").
    r = Tessaline({"queue", "send"});
    EXPECT_EQ(r.status, 75) << r.err;
    EXPECT_THAT(r.out, HasSubstr("sent 0; 2 waiting for a try; 0 refused for good"));
    EXPECT_THAT(r.out, HasSubstr("'tessaline queue send --all' tries them now"));
    EXPECT_THAT(r.err, HasSubstr("cannot connect"));
    rows = Rows(Tessaline({"queue", "list"}).out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][3], "1");
    EXPECT_THAT(rows[1][4], StartsWith("in "));
    EXPECT_THAT(rows[1][5], StartsWith("connection to 127.0.0.1:"));
    EXPECT_EQ(Tessaline({"queue", "send"}).status, 75);   // nothing due yet: nothing tried
    EXPECT_EQ(Rows(Tessaline({"queue", "list"}).out)[1][3], "1");
    // A server that answers "not now", and one that refuses the session: the
    // server's failure either way, so both mails wait again: 75.
    for (const std::string greeting : {"421 4.3.2 busy, come back later", "554 5.3.2 no service today"}) {
        ScriptedSmtpServer server;
        server.On(Step::Greeting, ScriptedSmtpServer::Reply(greeting));
        UseServer(server.Port());
        r = Tessaline({"queue", "send", "--all"});
        EXPECT_EQ(r.status, 75) << greeting << r.err;
        EXPECT_THAT(r.err, HasSubstr(greeting.substr(0, 9)));
        EXPECT_THAT(r.out, HasSubstr("sent 0; 2 waiting for a try; 0 refused for good"));
    }

    {
        // A recipient refused for good: 69, and the message stays until dropped.
        ScriptedSmtpServer refusing;
        refusing.On(Step::Rcpt, ScriptedSmtpServer::Reply("550 5.1.1 unknown here"));
        UseServer(refusing.Port());
        r = Tessaline({"queue", "send", "--all"});
        EXPECT_EQ(r.status, 69) << r.err;
        EXPECT_THAT(r.out, HasSubstr("sent 0; 0 waiting for a try; 2 refused for good"));
        rows = Rows(Tessaline({"queue", "list"}).out);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[2][3], "4");   // away, busy, closed, refusing
        EXPECT_EQ(rows[2][4], "never (refused for good)");
        EXPECT_EQ(rows[2][5], "RCPT TO:<carl@z.test> refused: 550 5.1.1 unknown here");
        EXPECT_EQ(Tessaline({"queue", "send", "--all"}).status, 69);
        EXPECT_EQ(refusing.Connections(), 4u);   // each run: the probe, then the one try of both
    }
    r = Tessaline({"queue", "drop", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("dropped message 1"));
    r = Tessaline({"queue", "drop", "1"});
    EXPECT_EQ(r.status, 65);
    EXPECT_THAT(r.err, HasSubstr("the queue holds no message 1"));
    EXPECT_EQ(Tessaline({"queue", "drop"}).status, 64);
    EXPECT_EQ(Tessaline({"queue", "drop", "x"}).status, 64);

    // Naming the failed one sends it again.
    AiosmtpdPeer sink;
    UseServer(sink.Port());
    r = Tessaline({"queue", "send", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("sent 1; 0 waiting for a try; 0 refused for good"));
    ASSERT_EQ(sink.Received().size(), 1u);
    EXPECT_EQ(SubjectOf(sink.Received()[0].data), "photo");
    r = Tessaline({"queue", "send"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("nothing waits in the queue"));
    EXPECT_THAT(Tessaline({"queue", "list"}).out, HasSubstr("the queue is empty"));
}

// A store found damaged is repaired by whichever command comes upon it first: that
// command tells what was kept and what was lost, and ends with 66 even when its own
// work succeeded; the next one finds the repaired store and has nothing to tell.
TEST(QueueTool, TheCommandThatRepairsTheQueueTellsWhatWasLost)
{
    // The last row's record header overwritten: SQLite can read the nine others.
    auto damageLastRow = [](std::string& bytes) {
        const std::size_t page = 4096;   // the table's root, page 2: a leaf while the rows are few
        auto at = [&bytes](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
        const std::size_t cells = at(page + 3) << 8 | at(page + 4);
        const std::size_t last = page + (at(page + 8 + 2 * (cells - 1)) << 8 | at(page + 9 + 2 * (cells - 1)));
        bytes.replace(last + 3, 5, 5, '\xff');
    };
    auto cutInHalf = [](std::string& bytes) { bytes.resize(bytes.size() / 2); };
    struct Case {
        const char* what;
        std::vector<std::string> command;
        bool longMails;
        std::function<void(std::string&)> damage;
        const char* says;
        const char* out;
    };
    const Case cases[] = {
        {"a damaged row, sending", {"queue", "send", "--all"}, false, damageLastRow, "9 messages were kept, 1 could",
         "sent 9; 0 waiting"},
        {"a damaged row, listing", {"queue", "list"}, false, damageLastRow, "9 messages were kept, 1 could", "ID\t"},
        {"a damaged row, queuing", {"send", "--to", "b@x.test", "--from", "me@here.test", "--text", "x", "--queue"},
         false, damageLastRow, "9 messages were kept, 1 could", "queued the plain message as message 11"},
        // The rows of long mails stand on pages at the end too: all ten are lost, and
        // counted, the count read from what is left of the file.
        {"a file cut in half, sending", {"queue", "send", "--all"}, true, cutInHalf, "it is cut short: it holds",
         "nothing waits in the queue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestEnv env;
        AiosmtpdPeer sink;
        UseServer(sink.Port());
        std::vector<std::string> args = {"send", "--to", "a@x.test", "--from", "me@here.test", "--queue", "--text",
                                         c.longMails ? std::string(20000, 'l') : std::string("short")};
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(Tessaline(args).status, 0);
        const std::string file = env.Dir() + "/send-queue.sqlite3";
        std::string bytes = ReadFile(file);
        c.damage(bytes);
        WriteFile(file, bytes);

        Outcome r = Tessaline(c.command);
        EXPECT_EQ(r.status, 66) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.out));
        EXPECT_THAT(r.err, HasSubstr("was damaged"));
        EXPECT_THAT(r.err, HasSubstr(c.says));
        // Every message counted: kept, or lost and said so.
        std::smatch counts;
        ASSERT_TRUE(std::regex_search(r.err, counts, std::regex("([0-9]+) messages? w[a-z]+ kept, ([0-9]+) could not")))
            << r.err;
        EXPECT_EQ(std::stoi(counts[1]) + std::stoi(counts[2]), 10) << r.err;

        r = Tessaline(c.command.front() == "queue" ? std::vector<std::string>{"queue", "list"} : c.command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    }
}

// A queue sender started without waiting for it.
class Started {
public:
    explicit Started(const std::vector<std::string>& args)
        : itsHandle(Poco::Process::launch(TESSALINE_CLI, args, nullptr, &itsOut, &itsOut))
    {
    }
    // By its id, not its handle: killing by the handle closes it on Windows, and the
    // process could then not be waited for. One that has ended already is no failure.
    void Kill()
    {
        try {
            Poco::Process::kill(itsHandle.id());
        } catch (const Poco::Exception&) {
        }
    }
    int Wait()
    {
        itsOut.close(Poco::Pipe::CLOSE_WRITE);
        return itsHandle.wait();
    }

private:
    Poco::Pipe itsOut;
    Poco::ProcessHandle itsHandle;
};

// Each received mail by subject: how many copies, and whether the copies are the
// same message byte for byte (Message-ID included).
std::map<std::string, std::vector<std::string>> BySubject(AiosmtpdPeer& sink)
{
    std::map<std::string, std::vector<std::string>> copies;
    for (const ReceivedMail& mail : sink.Received())
        copies[SubjectOf(mail.data)].push_back(mail.data);
    return copies;
}

// SIGKILL at random moments while 20 queued photo mails go out, again and again,
// then a run to the end: every mail has arrived, none is lost, and a mail arrived
// twice only as the one in flight at a kill, as the same message.
TEST(QueueTool, NoKillAtAnyMomentLosesAQueuedMail)
{
#ifdef _WIN32
    // Measured under wine 8.0: about one run in three, a program terminated at a
    // random moment held on to the test's output for minutes after the test had
    // passed, so that ctest timed it out. What is tested here is the store's
    // journal, the same on every system.
    GTEST_SKIP() << "a program killed under wine can outlive its kill by minutes";
#endif
    ScopedTestEnv env(true);
    AiosmtpdPeer sink;
    UseServer(sink.Port());
    constexpr int kMails = 20;
    for (int i = 0; i < kMails; ++i)
        Queue("photo " + std::to_string(i), "ann@x.test", true);

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 400);
    constexpr int kKills = 8;
    for (int k = 0; k < kKills; ++k) {
        Started sender({"queue", "send", "--all"});
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        sender.Kill();
        sender.Wait();
    }
    const Outcome last = Tessaline({"queue", "send", "--all"});
    EXPECT_EQ(last.status, 0) << last.out << last.err;
    EXPECT_THAT(Tessaline({"queue", "list"}).out, HasSubstr("the queue is empty"));

    const auto copies = BySubject(sink);
    std::size_t duplicates = 0;
    for (int i = 0; i < kMails; ++i) {
        const auto it = copies.find("photo " + std::to_string(i));
        ASSERT_NE(it, copies.end()) << "photo " << i << " was lost";
        duplicates += it->second.size() - 1;
        for (const std::string& copy : it->second)
            EXPECT_EQ(copy, it->second.front()) << "a second copy of photo " << i << " differs";
    }
    EXPECT_EQ(copies.size(), static_cast<std::size_t>(kMails));
    EXPECT_LE(duplicates, static_cast<std::size_t>(kKills)) << "at most the one mail in flight at each kill";
}

// Two senders at once: the second finds the queue taken and leaves it to the first,
// so no mail goes out twice.
TEST(QueueTool, TwoSendersAtOnceSendEachMailOnce)
{
    ScopedTestEnv env;
    AiosmtpdPeer sink;
    UseServer(sink.Port());
    constexpr int kMails = 10;
    for (int i = 0; i < kMails; ++i)
        Queue("mail " + std::to_string(i), "ann@x.test");
    Started one({"queue", "send", "--all"}), two({"queue", "send", "--all"});
    const int first = one.Wait(), second = two.Wait();
    EXPECT_TRUE((first == 0 && (second == 0 || second == 75)) || (second == 0 && first == 75))
        << first << " " << second;
    EXPECT_EQ(Tessaline({"queue", "send", "--all"}).status, 0);
    const auto copies = BySubject(sink);
    EXPECT_EQ(copies.size(), static_cast<std::size_t>(kMails));
    for (const auto& [subject, sent] : copies)
        EXPECT_EQ(sent.size(), 1u) << subject;
}

}  // namespace
}  // namespace test
}  // namespace tessaline
