#include "queue/RetryPlan.h"

#include <algorithm>
#include <cctype>

namespace tessaline {
namespace queue {

// The list is collected locally and moved into the plan only at the end, so a refused text leaves
// the plan unchanged.
bool RetryPlan::Parse(const std::string& text, RetryPlan* plan, std::string* why)
{
    std::vector<std::uint64_t> minutes;
    std::size_t i = 0;
    auto skipSpaces = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    for (;;) {
        skipSpaces();
        std::uint64_t value = 0;
        const std::size_t start = i;
        // More than a week between tries is a queue nobody watches any more; the
        // bound also keeps the sum of a time and a delay far from overflowing.
        constexpr std::uint64_t kMostMinutes = 7 * 24 * 60;
        // Stops at the first value past the bound, so a long run of digits cannot overflow.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value <= kMostMinutes)
            value = value * 10 + static_cast<std::uint64_t>(text[i++] - '0');
        // No digit read covers empty text, a sign, "5,,10" and a trailing comma.
        if (i == start || value == 0 || value > kMostMinutes) {
            *why = "'" + text + "' is no list of delays: give whole minutes from 1 to " +
                   std::to_string(kMostMinutes) + ", separated by commas (say " + kDefault + ")";
            return false;
        }
        minutes.push_back(value);
        skipSpaces();
        if (i == text.size())
            break;
        if (text[i++] != ',') {
            *why = "'" + text + "' is no list of delays: separate the minutes by commas (say " + std::string(kDefault) +
                   ")";
            return false;
        }
    }
    plan->itsMinutes = std::move(minutes);
    return true;
}

std::uint64_t RetryPlan::DelayAfter(unsigned long tries) const
{
    if (itsMinutes.empty())
        return 0;
    // The last delay repeats: with 5,15,60, tries 0 and 1 give 300 seconds, 2 gives 900, 3 and up
    // 3600.
    const std::size_t index = tries == 0 ? 0 : std::min<std::size_t>(tries, itsMinutes.size()) - 1;
    return itsMinutes[index] * 60;
}

bool RetryPlan::Due(std::uint64_t nextTry, std::uint64_t now) const
{
    const std::uint64_t longest = itsMinutes.empty() ? 0 : *std::max_element(itsMinutes.begin(), itsMinutes.end()) * 60;
    return nextTry <= now || nextTry - now > longest;
}

}  // namespace queue
}  // namespace tessaline
