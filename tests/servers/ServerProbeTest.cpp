#include "NMailServer.h"
#include "NMailServerInspector.h"
#include "NPrefSection.h"
#include "ScriptedSmtpServer.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <vector>

using tessaline::test::ScopedTestEnv;
using tessaline::test::ScriptedSmtpServer;
using Step = ScriptedSmtpServer::Step;

namespace {

std::vector<std::string> Commands(ScriptedSmtpServer& server)
{
    std::vector<ScriptedSmtpServer::Session> sessions = server.Sessions();
    return sessions.empty() ? std::vector<std::string>() : sessions[0].commands;
}

}  // namespace

// Only a 2xx greeting is a server that takes mail; every greeting gets its QUIT, and
// a server that says nothing or hangs up gets none.
TEST(ServerProbe, TestSmtpWantsAPositiveGreeting)
{
    struct Case {
        const char* name;
        ScriptedSmtpServer::Action greeting;
        bool accepted;
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases = {
        {"220", ScriptedSmtpServer::Reply("220 ready"), true, {"QUIT"}},
        {"multi-line 220", ScriptedSmtpServer::Reply("220-hello\n220-there\n220 ready"), true, {"QUIT"}},
        {"421", ScriptedSmtpServer::Reply("421 busy, try later"), false, {"QUIT"}},
        {"554", ScriptedSmtpServer::Reply("554 no service here"), false, {"QUIT"}},
        {"drop", ScriptedSmtpServer::Drop(), false, {}},
        {"silence", ScriptedSmtpServer::Silent(), false, {}},
    };
    for (const Case& c : cases) {
        ScriptedSmtpServer server;
        server.On(Step::Greeting, c.greeting);
        std::unique_ptr<SMTPServer> record(NMailServerInspector::Local(server.Port(), 1.0f));
        EXPECT_EQ(NMailServer::TestSMTP(record.get()), c.accepted) << c.name;
        EXPECT_EQ(Commands(server), c.commands) << c.name;
    }
}

TEST(ServerProbe, NothingToProbe)
{
    ScopedTestEnv env;
    EXPECT_FALSE(NMailServer::TestSMTP(nullptr));
    NMailServer empty;
    EXPECT_FALSE(empty.FindServer());
}

// The walk goes down the priorities: a record without address is passed over without
// a connection, a silent server and one that refuses service are not chosen.
TEST(ServerProbe, FindServerChoosesTheFirstThatTakesMail)
{
    ScopedTestEnv env;
    ScriptedSmtpServer silent, refusing, good;
    silent.On(Step::Greeting, ScriptedSmtpServer::Silent());
    refusing.On(Step::Greeting, ScriptedSmtpServer::Reply("554 5.3.2 not accepting mail"));

    NMailServer list;
    NMailServerInspector::Insert(list, NMailServerInspector::Local(good.Port(), 1.0f));
    NMailServerInspector::Insert(list, NMailServerInspector::Local(refusing.Port(), 2.0f));
    NMailServerInspector::Insert(list, NMailServerInspector::Local(silent.Port(), 3.0f));
    NMailServerInspector::Insert(list, NMailServerInspector::Local(25, 4.0f, ""));
    ASSERT_EQ(list.GetAddress().Std(), "");

    EXPECT_TRUE(list.FindServer());
    EXPECT_EQ(NMailServerInspector::Current(list), 3u);
    EXPECT_EQ(list.GetAddress().Std(), "127.0.0.1");
    EXPECT_EQ(list.GetPort(), good.Port());
    EXPECT_EQ(silent.Connections(), 1u);
    EXPECT_EQ(Commands(refusing), std::vector<std::string>{"QUIT"});
    EXPECT_EQ(Commands(good), std::vector<std::string>{"QUIT"});
}

// A failed walk keeps the cursor and says, record by record, why each failed.
TEST(ServerProbe, FailedFindKeepsTheCursorAndNamesEachReason)
{
    ScopedTestEnv env;
    ScriptedSmtpServer refusing, silent;
    refusing.On(Step::Greeting, ScriptedSmtpServer::Reply("421 closing"));
    silent.On(Step::Greeting, ScriptedSmtpServer::Silent());
    NMailServer list;
    NMailServerInspector::Insert(list, NMailServerInspector::Local(silent.Port(), 1.0f));
    NMailServerInspector::Insert(list, NMailServerInspector::Local(refusing.Port(), 2.0f));
    NMailServerInspector::Insert(list, NMailServerInspector::Local(25, 3.0f, ""));
    EXPECT_FALSE(list.FindServer());
    EXPECT_EQ(NMailServerInspector::Current(list), 0u);
    EXPECT_EQ(list.GetAddress().Std(), "");
    const std::string at = "connection to 127.0.0.1:";
    EXPECT_EQ(list.LastError().Std(), at + std::to_string(refusing.Port()) + " refused: 421 closing; " + at +
                                          std::to_string(silent.Port()) + " failed: time-out waiting for a reply");
    // The kind is the first record's: a 421 greeting is worth another try later.
    EXPECT_EQ(list.LastErrorKind(), PFailureKind::kTemporary);
    EXPECT_EQ(NMailServer(list).LastError().Std(), list.LastError().Std());
    EXPECT_EQ(NMailServer(list).LastErrorKind(), PFailureKind::kTemporary);

    NMailServer empty;
    EXPECT_FALSE(empty.FindServer());
    EXPECT_EQ(empty.LastError().Std(), "no SMTP server is stored");
    EXPECT_EQ(empty.LastErrorKind(), PFailureKind::kSettings);
}

// Only the low 16 bits of a stored port reach the network: 65536 + p probes p.
TEST(ServerProbe, StoredPortAboveSixteenBitsProbesItsLowBits)
{
    ScopedTestEnv env;
    ScriptedSmtpServer server;
    const unsigned long stored = 65536ul + server.Port();
    ASSERT_TRUE(NMailServer().SetServer(PMBString("127.0.0.1"), stored, 1.0f, 0));
    NMailServer list;
    EXPECT_EQ(list.GetPort(), stored);
    EXPECT_TRUE(list.FindServer());
    EXPECT_EQ(server.Connections(), 1u);
}
