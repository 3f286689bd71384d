/*
 * Turns a step's deadline and cancel callback into time spans and exceptions for the loops that
 * wait.
 */
#include "net/Wait.h"

#include <algorithm>

namespace tessaline {
namespace net {

Poco::Timespan Seconds(unsigned s)
{
    return Poco::Timespan(static_cast<long>(s), 0);
}

Poco::Timespan Until(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // A socket takes a zero time-out as no limit, so a spent deadline, or less than a microsecond
    // left, throws instead.
    if (left.count() <= 0)
        throw Poco::TimeoutException();
    return Poco::Timespan(left.count());
}

Clock::time_point SliceEnd(const Wait& wait)
{
    return wait.cancel ? std::min(wait.deadline, Clock::now() + kCancelPoll) : wait.deadline;
}

void CheckCancel(const Wait& wait)
{
    if (wait.cancel && wait.cancel())
        throw Cancelled();
}

}  // namespace net
}  // namespace tessaline
