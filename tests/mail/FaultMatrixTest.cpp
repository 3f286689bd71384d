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

using namespace tessaline::test;
using S = ScriptedSmtpServer;

namespace {

std::size_t OpenDescriptors()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

struct Fault {
    const char* name;
    // The action that replaces the step's reply, given the reply it would have had.
    std::function<S::Action(const std::string& normal)> action;
    const char* reason;   // part of LastError
    bool complete;        // a whole reply came, which LastError may quote as a refusal
    bool quit;            // the connection stays usable, so QUIT follows
};

}  // namespace

TEST(FaultMatrix, EveryStepAgainstEveryFault)
{
#ifdef _WIN32
    GTEST_SKIP() << "some socket faults (drops, resets) reach the client differently through wine's sockets; not analysed yet";
#endif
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
    const std::size_t descriptors = OpenDescriptors();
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
            EXPECT_NE(error.find(fault.reason), std::string::npos) << error;
            if (!fault.complete) {
                EXPECT_EQ(error.find("refused"), std::string::npos) << error;
            }
            EXPECT_EQ(quit, fault.quit) << error;
        }
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
}
