// The C status of every failure, read from its data: each step with each kind once.
// The reason's words take no part, so a reason reworded changes no status.
#include "capi/Handle.h"
#include "capi/Status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaline {
namespace capi {
namespace {

using K = PFailureKind;
using S = PFailureStep;

struct StepRow {
    S step;
    tessaline_status status;   // where the kind leaves it to the step
};

// Every step, as a host reads it in tessaline.h.
const std::vector<StepRow> kSteps = {
    {S::kNone, TESSALINE_E_FAILED},
    {S::kResolve, TESSALINE_E_CONNECT},
    {S::kConnect, TESSALINE_E_CONNECT},
    {S::kGreeting, TESSALINE_E_CONNECT},
    {S::kEhlo, TESSALINE_E_GREETING},
    {S::kStartTls, TESSALINE_E_TLS},
    {S::kTls, TESSALINE_E_TLS},
    {S::kCertificate, TESSALINE_E_TLS},
    {S::kLogin, TESSALINE_E_LOGIN},
    {S::kMail, TESSALINE_E_SENDER},
    {S::kRcpt, TESSALINE_E_RECIPIENT},
    {S::kData, TESSALINE_E_DATA},
    {S::kEndOfData, TESSALINE_E_DATA},
    {S::kSize, TESSALINE_E_DATA},
    {S::kProxy, TESSALINE_E_CONNECT},
    {S::kProxyLogin, TESSALINE_E_LOGIN},
    {S::kSettings, TESSALINE_E_SETTINGS},
    {S::kNoServer, TESSALINE_E_NO_SERVER},
    {S::kAddress, TESSALINE_E_ADDRESS},
    {S::kTemplate, TESSALINE_E_TEMPLATE},
    {S::kPhoto, TESSALINE_E_PHOTO},
    {S::kFile, TESSALINE_E_FILE},
    {S::kMessage, TESSALINE_E_MESSAGE},
};

struct KindRow {
    K kind;
    bool decides;              // the kind alone gives the status, whatever the step
    tessaline_status status;   // that status
};

const std::vector<KindRow> kKinds = {
    {K::kNone, true, TESSALINE_OK},
    {K::kMessage, false, TESSALINE_OK},
    {K::kFile, false, TESSALINE_OK},
    {K::kSettings, false, TESSALINE_OK},
    {K::kNoServer, false, TESSALINE_OK},
    {K::kRefused, false, TESSALINE_OK},
    {K::kTemporary, false, TESSALINE_OK},
    {K::kLogin, true, TESSALINE_E_LOGIN},
    {K::kCertificate, true, TESSALINE_E_TLS},
    {K::kCancelled, true, TESSALINE_E_CANCELLED},
    {K::kInternal, false, TESSALINE_OK},
};

TEST(StatusTable, EveryStepWithEveryKindHasItsStatus)
{
    for (const KindRow& k : kKinds)
        for (const StepRow& s : kSteps) {
            const tessaline_status expected = k.decides ? k.status : s.status;
            EXPECT_EQ(StatusOf(k.kind, s.step), expected)
                << "kind " << static_cast<int>(k.kind) << ", step " << static_cast<int>(s.step);
        }
}

// What a C call reports for a failure of the classes: the status of its data
// whatever the words say, the call's own where the data names no step, and the
// words kept for the person.
TEST(StatusTable, TheWordsOfAReasonChangeNoStatus)
{
    const std::vector<std::string> reasons = {
        "RCPT TO:<ann@x.test> refused: 550 5.1.1 no such user",
        "connection to mail.x.test:465 failed: certificate rejected: certificate has expired",
        "the template 1 is not installed",
        "something worded in a way nobody has seen before",
    };
    for (const KindRow& k : kKinds) {
        if (k.kind == K::kNone)
            continue;   // a false result is a failure whatever the class kept
        for (const StepRow& s : kSteps) {
            const tessaline_status fromData = StatusOf(k.kind, s.step);
            const tessaline_status expected = fromData == TESSALINE_E_FAILED ? TESSALINE_E_DATA : fromData;
            for (const std::string& reason : reasons) {
                const Outcome o = Failed(reason, k.kind, s.step, TESSALINE_E_DATA, "general");
                EXPECT_EQ(o.status, expected) << reason << " (step " << static_cast<int>(s.step) << ")";
                EXPECT_EQ(o.reason, reason);
                EXPECT_EQ(o.kind, k.kind);
            }
        }
    }
    // A class that gave no words: the general reason, and still a failure.
    const Outcome none = Failed("", K::kNone, S::kNone, TESSALINE_E_PHOTO, "the photo was not inserted");
    EXPECT_EQ(none.status, TESSALINE_E_PHOTO);
    EXPECT_EQ(none.reason, "the photo was not inserted");
    EXPECT_EQ(none.kind, K::kInternal);
}

}  // namespace
}  // namespace capi
}  // namespace tessaline
