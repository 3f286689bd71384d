/*
 * Checks when a queued message is tried again and which failures end its tries. The first two
 * tests need no server: they parse a list of delays and ask the plan for the wait after a given
 * number of tries. The third sends one message per case to a scripted SMTP server and compares the
 * verdict that comes back. That verdict separates a refusal of this message from trouble that
 * would meet every message.
 */
#include "queue/Courier.h"
#include "queue/RetryPlan.h"
#include "ScriptedSmtpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

namespace tessaline {
namespace queue {
namespace {

TEST(RetryPlan, DelaysGrowThenTheLastRepeats)
{
    RetryPlan plan;
    std::string why;
    ASSERT_TRUE(RetryPlan::Parse(RetryPlan::kDefault, &plan, &why)) << why;
    // Seconds, for delays of 1, 5, 15 and 60 minutes. Tries count from 1, so the first failure
    // waits expected[0]; tries 5 and 6 run past the list and stay at 3600.
    const std::uint64_t expected[] = {60, 300, 900, 3600, 3600, 3600};
    for (unsigned long tries = 1; tries <= 6; ++tries)
        EXPECT_EQ(plan.DelayAfter(tries), expected[tries - 1]) << tries;
}

TEST(RetryPlan, TheSettingIsWholeMinutesSeparatedByCommas)
{
    // The delay is in seconds and is compared just for valid texts; the zeros in the refused rows
    // are placeholders.
    struct Case { const char* text; bool valid; std::uint64_t firstDelay; };
    // An entry may be 1 to 10080 minutes: 10080 * 60 = 604800 seconds is accepted, 10081 is not.
    // Blanks around a number are allowed, as in " 3 ,7", but not between two numbers. One bad
    // entry refuses the whole list, and a number too long for 64 bits must be refused rather than
    // wrap.
    const Case cases[] = {
        {"2", true, 120}, {" 3 ,7", true, 180}, {"10080", true, 604800},
        {"", false, 0}, {"0, 5", false, 0}, {"1,,5", false, 0}, {"1 5", false, 0}, {"1,", false, 0},
        {"-1", false, 0}, {"1.5", false, 0}, {"10081", false, 0}, {"99999999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        RetryPlan plan;
        std::string why;
        EXPECT_EQ(RetryPlan::Parse(c.text, &plan, &why), c.valid) << "'" << c.text << "'";
        if (c.valid)
            EXPECT_EQ(plan.DelayAfter(1), c.firstDelay) << c.text;
        else
            EXPECT_NE(why.find("minutes"), std::string::npos) << why;
    }
}

// Only what the server said about this message is for good; whatever stands in
// front of every message waits, and ends the round. Read from the failure's kind,
// not its words: a 4xx reply that happens to read " refused: 5" still waits.
TEST(Classify, RefusedForGoodIsTheMessagesOwnFiveHundred)
{
    using S = test::ScriptedSmtpServer;
    using Step = S::Step;
    struct Case {
        const char* name;
        std::vector<std::pair<Step, S::Action>> script;
        const char* user;
        Verdict::Kind kind;
        bool serverWide;
        PFailureKind failure;
    };
    // Kind and failure can differ: a 554 greeting is kRefused, yet its verdict is kTemporary and
    // server-wide, because it came before any message was offered. In the size case the server
    // announces a limit of 10 bytes and the message sent below has 21.
    const std::vector<Case> cases = {
        {"accepted", {}, "", Verdict::kAccepted, false, PFailureKind::kNone},
        {"recipient 550", {{Step::Rcpt, S::Reply("550 5.1.1 no such user")}}, "", Verdict::kPermanent, false,
         PFailureKind::kRefused},
        {"recipient 451 reading like a 5xx",
         {{Step::Rcpt, S::Reply("451 4.7.1 greylisted, refused: 5 minutes to go")}}, "", Verdict::kTemporary, false,
         PFailureKind::kTemporary},
        {"sender 553", {{Step::Mail, S::Reply("553 5.7.1 not yours")}}, "", Verdict::kPermanent, false,
         PFailureKind::kRefused},
        {"DATA 554", {{Step::Data, S::Reply("554 5.5.1 no")}}, "", Verdict::kPermanent, false, PFailureKind::kRefused},
        {"end of data 552", {{Step::EndOfData, S::Reply("552 5.3.4 too big")}}, "", Verdict::kPermanent, false,
         PFailureKind::kRefused},
        {"end of data 451", {{Step::EndOfData, S::Reply("451 4.3.0 local error")}}, "", Verdict::kTemporary, false,
         PFailureKind::kTemporary},
        {"dropped during the data", {{Step::EndOfData, S::Drop()}}, "", Verdict::kTemporary, false,
         PFailureKind::kTemporary},
        {"over the stated size", {{Step::Helo, S::Reply("250-x.test\n250 SIZE 10")}}, "", Verdict::kPermanent,
         false, PFailureKind::kRefused},
        {"greeting 554", {{Step::Greeting, S::Reply("554 5.3.2 no service")}}, "", Verdict::kTemporary, true,
         PFailureKind::kRefused},
        {"no login to be had", {{Step::Helo, S::Reply("250-x.test\n250 AUTH PLAIN LOGIN")}}, "me",
         Verdict::kTemporary, true, PFailureKind::kRefused},
        {"EHLO 421", {{Step::Helo, S::Reply("421 4.3.2 closing")}}, "", Verdict::kTemporary, true,
         PFailureKind::kTemporary},
    };
    for (const Case& c : cases) {
        // A new server for each case keeps one case's scripted replies out of the next.
        S server(std::chrono::seconds(10));
        for (const auto& [step, action] : c.script)
            server.On(step, action);
        smtp::Connection connection;
        connection.host = "127.0.0.1";
        connection.port = server.Port();
        connection.timeoutSeconds = 5;
        connection.security = smtp::Security::None;
        connection.user = c.user;
        // The courier is a temporary that lives for this one Send, so the verdict is kept by value
        // for the checks that follow.
        const Verdict v = MakeCourier(connection, {"secret", "", {}, {}})->Send("me@x.test", {"a@x.test"}, "",
                                                                    "Subject: x\r\n\r\nHello\r\n");
        EXPECT_EQ(v.kind, c.kind) << c.name << ": " << v.reason;
        EXPECT_EQ(v.serverWide, c.serverWide) << c.name;
        EXPECT_EQ(v.failure, c.failure) << c.name << ": " << v.reason;
        EXPECT_EQ(v.reason.empty(), c.kind == Verdict::kAccepted) << c.name;
    }
}

}  // namespace
}  // namespace queue
}  // namespace tessaline
