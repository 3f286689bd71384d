// Every step of a delivery against every way a server can fail it: one table. Each
// failure is reported as one (false, with its reason); a reply that never completed
// is never quoted as the server's refusal; QUIT goes out where the connection is
// still usable; nothing waits beyond the time limit; no descriptor is left open.
#include "SendMailFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <winternl.h>

#include <ostream>
#include <string>
#endif

using namespace tessaline::test;
using S = ScriptedSmtpServer;

namespace {

#ifdef _WIN32
// Windows has no descriptor list to read. What the library can leave open there,
// files and sockets, are handles of the type "File" (a socket is one of the
// network's driver), so those are counted, and of them the sockets, which
// getsockopt answers for. Not every handle: the threads and events that the C++
// runtime keeps for the test's own threads once it has used them (winpthreads:
// the main thread's handle and an event after the first std::thread, semaphores
// after the first timed wait; four in all over this table) are none of ours. Nor
// GetProcessHandleCount: under wine it succeeds and says 0 whatever is open.
// Every handle value is asked for. Values are multiples of 4, and a value is
// given again once freed, so they stay below 4 times the most handles ever open
// at once; one near the end of the range fails the count rather than let handles
// beyond it pass unseen.
struct Descriptors {
    std::size_t files = 0;
    std::size_t sockets = 0;
    bool operator==(const Descriptors& o) const { return files == o.files && sockets == o.sockets; }
};

std::ostream& operator<<(std::ostream& out, const Descriptors& d)
{
    return out << d.files << " files and sockets, " << d.sockets << " of them sockets";
}

bool IsFile(HANDLE handle)
{
    union {
        PUBLIC_OBJECT_TYPE_INFORMATION type;
        char room[512];
    } info;
    ULONG size = 0;
    if (NtQueryObject(handle, ObjectTypeInformation, &info, sizeof info, &size) != 0)
        return false;
    return std::wstring(info.type.TypeName.Buffer, info.type.TypeName.Length / sizeof(wchar_t)) == L"File";
}

Descriptors OpenDescriptors()
{
    const ULONG_PTR end = 0x10000;
    Descriptors open;
    ULONG_PTR highest = 0;
    for (ULONG_PTR value = 4; value < end; value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags))
            continue;
        highest = value;
        if (!IsFile(handle))
            continue;
        ++open.files;
        int type = 0;
        int size = sizeof type;
        if (getsockopt(static_cast<SOCKET>(value), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0)
            ++open.sockets;
    }
    EXPECT_LT(highest, end / 2) << "handle values reach the end of the range counted";
    return open;
}
#else
std::size_t OpenDescriptors()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}
#endif

struct Fault {
    const char* name;
    // The action that replaces the step's reply, given the reply it would have had.
    std::function<S::Action(const std::string& normal)> action;
    const char* reason;   // part of LastError
    bool complete;        // a whole reply came, which LastError may quote as a refusal
    bool quit;            // the connection stays usable, so QUIT follows
    const char* alsoReason = nullptr;   // as honest, where the system cannot tell them apart
};

// A reset fails the client's next receive: ECONNRESET on Linux, WSAECONNRESET as
// Windows documents it. Wine (8.0) reports it as an orderly end instead (recv
// returns 0), which is as true a reason: the server did close, and no reply came.
#ifdef _WIN32
const char* const kResetUnderWine = "connection closed by the server";
#else
const char* const kResetUnderWine = nullptr;
#endif

}  // namespace

TEST(FaultMatrix, EveryStepAgainstEveryFault)
{
    struct StepCase {
        Step step;
        const char* name;
        std::string normal;   // the reply it gets when all is well
    };
    const StepCase steps[] = {
        {Step::Greeting, "greeting", "220 scripted.test ESMTP ready"},
        {Step::Helo, "HELO", "250 scripted.test"},
        {Step::Mail, "MAIL", "250 2.1.0 Ok"},
        {Step::Rcpt, "RCPT", "250 2.1.5 Ok"},
        {Step::Data, "DATA", "354 End data with <CR><LF>.<CR><LF>"},
        {Step::EndOfData, "end of data", "250 2.0.0 Ok: queued"},
        {Step::Quit, "QUIT", "221 2.0.0 Bye"},
    };
    const Fault faults[] = {
        {"drop", [](const std::string&) { return S::Drop(); }, "connection closed by the server", false, false},
        {"reset", [](const std::string&) { return S::Reset(); }, "Connection reset by peer", false, false,
         kResetUnderWine},
        {"4xx", [](const std::string&) { return S::Reply("451 4.3.0 try later"); }, "451 4.3.0 try later", true, true},
        {"5xx", [](const std::string&) { return S::Reply("554 5.0.0 not here"); }, "554 5.0.0 not here", true, true},
        {"silence", [](const std::string&) { return S::Silent(); }, "time-out", false, false},
        {"half a line", [](const std::string& n) { return S::RawThenDrop(n.substr(0, 5)); },
         "in the middle of a reply", false, false},
        {"multi-line cut", [](const std::string& n) { return S::RawThenDrop(n.substr(0, 3) + "-first line\r\n"); },
         "in the middle of a reply (\"", false, false},
        {"unsolicited 421", [](const std::string&) { return S::RawThenDrop("421 4.4.2 closing: idle\r\n"); },
         "421 4.4.2 closing", true, false},
        {"non-numeric code", [](const std::string&) { return S::Reply("OK fine"); }, "malformed reply", false, false},
        {"1 MB line", [](const std::string&) { return S::Reply(std::string(1 << 20, 'x')); },
         "a reply line longer than 4096 bytes", false, false},
        {"early reply", [](const std::string& n) { return S::Reply(n + "\n554 5.7.1 the real answer"); },
         "not asked for (\"554 5.7.1 the real answer\")", false, false},
    };
    const auto descriptors = OpenDescriptors();
    for (const auto& [step, stepName, normal] : steps) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(stepName) + ", " + fault.name);
            ScopedTestEnv env;
            ScriptedSmtpServer server(std::chrono::seconds(10));
            server.On(step, fault.action(normal));
            StoreServer(server.Port(), 1);
            PSendMail mail;
            mail.SetTo(PMBString("<a@x.test>"));
            mail.SetFrom(PMBString("me@here.test"));
            mail.SetBody(PMBString("Hello\r\n"));
            NMailServer list;
            const auto start = std::chrono::steady_clock::now();
            const bool sent = mail.SendMail(&list);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
            const std::vector<S::Session> sessions = server.Sessions();
            ASSERT_EQ(sessions.size(), 1u);
            const Commands& commands = sessions[0].commands;
            const bool quit = std::find(commands.begin(), commands.end(), "QUIT") != commands.end();
            const std::string error = mail.LastError().Std();
            if (step == Step::Quit) {
                // The message was taken before QUIT: what QUIT meets changes nothing.
                EXPECT_TRUE(sent) << error;
                EXPECT_TRUE(quit);
                continue;
            }
            EXPECT_FALSE(sent);
            EXPECT_TRUE(error.find(fault.reason) != std::string::npos ||
                        (fault.alsoReason && error.find(fault.alsoReason) != std::string::npos))
                << error;
            if (!fault.complete) {
                EXPECT_EQ(error.find("refused"), std::string::npos) << error;
            }
            EXPECT_EQ(quit, fault.quit) << error;
        }
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A server that fails while the message comes in, long before its end: the
// delivery fails at the data, nothing is quoted as a refusal, no QUIT follows, the
// server never sees the end of the data, and nothing is left open.
TEST(FaultMatrix, ServerFailingInTheMiddleOfTheData)
{
    const struct {
        const char* name;
        S::Action action;
    } cases[] = {{"drop", S::Drop()}, {"reset", S::Reset()}};
    // Far more than the buffers on both sides hold, so the client is still writing.
    std::string body;
    while (body.size() < 8 * 1024 * 1024)
        body += std::string(76, 'x') + "\r\n";
    const auto descriptors = OpenDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTestEnv env;
        ScriptedSmtpServer server(std::chrono::seconds(10));
        server.EndDataAfter(256 * 1024, c.action);
        StoreServer(server.Port(), 1);
        PSendMail mail;
        mail.SetTo(PMBString("<a@x.test>"));
        mail.SetFrom(PMBString("me@here.test"));
        mail.SetBody(PMBString(body));
        NMailServer list;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(mail.SendMail(&list));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        const std::string error = mail.LastError().Std();
        EXPECT_EQ(error.find("end of data failed: "), 0u) << error;
        EXPECT_EQ(error.find("refused"), std::string::npos) << error;
        const S::Session session = server.OnlySession();
        EXPECT_EQ(std::count(session.commands.begin(), session.commands.end(), "QUIT"), 0) << error;
        EXPECT_GE(session.data.size(), 256u * 1024);
        EXPECT_LT(session.data.size(), body.size());
        EXPECT_EQ(session.data.find("\r\n.\r\n"), std::string::npos);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
}
