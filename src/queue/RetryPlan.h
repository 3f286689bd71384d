// When a message that met a temporary failure is tried again: after the first
// failed try the first delay, after the second the second, and so on; the last
// delay repeats for as long as the message waits. A refusal for good is never
// tried again on its own.
#ifndef TESSALINE_QUEUE_RETRYPLAN_H
#define TESSALINE_QUEUE_RETRYPLAN_H

#include <cstdint>
#include <string>
#include <vector>

namespace tessaline {
namespace queue {

class RetryPlan {
public:
    // 1, 5, 15 and 60 minutes: a network that comes back within the hour is used
    // within minutes, one that stays away costs a try an hour.
    static constexpr const char* kDefault = "1, 5, 15, 60";

    // The plan from its setting's text: whole minutes, at least 1 each, separated by
    // commas (spaces around them allowed), as many as one likes. False, with *why
    // saying what is wrong, for anything else (an empty text included).
    static bool Parse(const std::string& text, RetryPlan* plan, std::string* why);

    // Seconds to wait after the try numbered tries (1 for the first) failed.
    std::uint64_t DelayAfter(unsigned long tries) const;

    // Whether a message whose next try is at nextTry is due at now (both seconds
    // since 1970). No delay of the plan reaches further ahead than its longest one:
    // a next try beyond that was set under a clock that ran ahead, or the clock has
    // gone back since, and waiting for it would hold the mail for as long as the
    // clock was wrong. Such a message is due now.
    bool Due(std::uint64_t nextTry, std::uint64_t now) const;

private:
    std::vector<std::uint64_t> itsMinutes;
};

}  // namespace queue
}  // namespace tessaline

#endif
