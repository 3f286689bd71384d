#include "queue/Courier.h"
#include "queue/RetryPlan.h"

#include <gtest/gtest.h>

namespace tessaline {
namespace queue {
namespace {

TEST(RetryPlan, DelaysGrowThenTheLastRepeats)
{
    RetryPlan plan;
    std::string why;
    ASSERT_TRUE(RetryPlan::Parse(RetryPlan::kDefault, &plan, &why)) << why;
    const std::uint64_t expected[] = {60, 300, 900, 3600, 3600, 3600};
    for (unsigned long tries = 1; tries <= 6; ++tries)
        EXPECT_EQ(plan.DelayAfter(tries), expected[tries - 1]) << tries;
}

TEST(RetryPlan, TheSettingIsWholeMinutesSeparatedByCommas)
{
    struct Case { const char* text; bool valid; std::uint64_t firstDelay; };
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
// front of every message waits, and ends the round.
TEST(Classify, RefusedForGoodIsTheMessagesOwnFiveHundred)
{
    struct Case { const char* reason; Verdict::Kind kind; bool serverWide; };
    const Case cases[] = {
        {"", Verdict::kAccepted, false},
        {"RCPT TO:<b@x.test> refused: 550 5.1.1 no such user", Verdict::kPermanent, false},
        {"RCPT TO:<a@x.test> refused: 450 try later; RCPT TO:<b@x.test> refused: 550 no", Verdict::kPermanent, false},
        {"RCPT TO:<a@x.test> refused: 451 greylisted", Verdict::kTemporary, false},
        {"MAIL FROM:<me@x.test> refused: 553 not yours", Verdict::kPermanent, false},
        {"DATA refused: 554 no", Verdict::kPermanent, false},
        {"end of data refused: 552 too big", Verdict::kPermanent, false},
        {"end of data refused: 451 local error", Verdict::kTemporary, false},
        {"end of data failed: connection closed", Verdict::kTemporary, false},
        {"the message is 3 MB; this server takes at most 1 MB; nothing was sent", Verdict::kPermanent, false},
        {"connection to 127.0.0.1:25 failed: cannot connect: Connection refused", Verdict::kTemporary, true},
        {"connection to 127.0.0.1:25 refused: 554 no service", Verdict::kTemporary, true},
        {"login as ann failed: 535 bad password", Verdict::kTemporary, true},
        {"STARTTLS refused: the server does not offer it; nothing was sent in the clear", Verdict::kTemporary, true},
    };
    for (const Case& c : cases) {
        const Verdict v = Classify(c.reason);
        EXPECT_EQ(v.kind, c.kind) << c.reason;
        EXPECT_EQ(v.serverWide, c.serverWide) << c.reason;
        EXPECT_EQ(v.reason, c.reason);
    }
}

}  // namespace
}  // namespace queue
}  // namespace tessaline
