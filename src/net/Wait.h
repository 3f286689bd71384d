// How long a step of a connection may wait, and whether the host has called it off.
//
// Every wait below the protocols (connecting, a proxy's answer, a handshake, a
// reply) ends at its deadline; where a cancel function is given it is asked at
// least every kCancelPoll, and true ends the wait at once. A signal the host
// handles interrupts a socket call with a limit even under SA_RESTART: such a call
// is made again (Retrying), never reported.
#ifndef TESSALINE_NET_WAIT_H
#define TESSALINE_NET_WAIT_H

#include <Poco/Exception.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/SocketDefs.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace tessaline {
namespace net {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kCancelPoll{250};

// One step's limit and its way out; an empty cancel is never asked.
struct Wait {
    Clock::time_point deadline;
    std::function<bool()> cancel;
};

// The host called the step off (Wait::cancel said true).
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("cancelled") {}
};

Poco::Timespan Seconds(unsigned s);
// What is left until the deadline; throws Poco::TimeoutException when nothing is.
Poco::Timespan Until(Clock::time_point deadline);
// The end of the next slice of a wait: the deadline, or kCancelPoll from now where
// cancel is to be asked before.
Clock::time_point SliceEnd(const Wait& wait);
// Throws Cancelled when the host says so.
void CheckCancel(const Wait& wait);

// Makes a socket call again for as long as a signal interrupts it.
template <class Call>
int Retrying(Call call)
{
    for (;;) {
        try {
            return call();
        } catch (const Poco::IOException& e) {
            if (e.code() != POCO_EINTR)
                throw;
        }
    }
}

}  // namespace net
}  // namespace tessaline

#endif
