// What the user sees of a send while the message travels, and Ctrl-C as a cancel.
//
// While an object lives, the first Ctrl-C asks the library to cancel (through the
// progress handler, at its next notification); a second one ends the program the
// usual way. The bar goes to stderr only when stderr is a terminal: bytes, percent,
// rate and time left, redrawn at most ten times a second, on one line.
#ifndef TESSALINE_TOOLS_SENDPROGRESS_H
#define TESSALINE_TOOLS_SENDPROGRESS_H

#include "Console.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace tool {

class SendProgress {
public:
    SendProgress();
    ~SendProgress();   // Done()
    // Ends the bar's line of one mail; the next mail draws a bar of its own.
    void Done();
    SendProgress(const SendProgress&) = delete;
    SendProgress& operator=(const SendProgress&) = delete;

    // PSendMail::ProgressHandler and TraceHandler, with this object as context.
    static bool OnProgress(void* self, std::uint64_t sent, std::uint64_t total);
    static void OnTrace(void* self, const char* line);

    bool Interrupted() const { return tessaline::platform::InterruptRequest::Requested(); }

private:
    void Draw(std::uint64_t sent, std::uint64_t total);
    std::string Line(std::uint64_t sent, std::uint64_t total, int columns);
    void Clear();

    using Clock = std::chrono::steady_clock;
    tessaline::platform::InterruptRequest itsInterrupt;
    bool itsDraws;
    std::size_t itsShown = 0;   // the length of the bar on the current line, 0 for none
    Clock::time_point itsDrawn;
    // Recent (time, bytes) pairs: the rate of the last seconds, not of the whole
    // send, follows a connection that changes speed.
    std::deque<std::pair<Clock::time_point, std::uint64_t>> itsSamples;
};

}  // namespace tool

#endif
