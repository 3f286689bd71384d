/*
 * Draws a one-line progress bar on stderr and turns an interrupt request into a cancel. Each
 * notification enters through OnProgress, which draws only on a terminal and returns false once an
 * interrupt was requested. Draw records a sample, limits the redraw rate and prints what Line
 * builds from the samples. The width now on screen, itsShown, ties drawing, clearing and ending
 * the line together.
 */
#include "SendProgress.h"

#include "Util.h"

#include <algorithm>
#include <cstdio>

namespace tool {

namespace {

std::string Duration(double seconds)
{
    // Rounds to the nearest second: 59.6 becomes 60 and prints as 1:00.
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

SendProgress::SendProgress() : itsDraws(tessaline::platform::StderrIsTerminal())
{
}

SendProgress::~SendProgress()
{
    Done();
}

void SendProgress::Done()
{
    if (itsShown)
        std::fputs("\n", stderr);
    // With the width at 0 a repeated call prints no second newline; dropping the samples keeps
    // this mail's byte counts out of the next rate.
    itsShown = 0;
    itsSamples.clear();
}

// Spaces over the bar rather than an erase sequence, which not every console knows.
void SendProgress::Clear()
{
    if (itsShown)
        std::fprintf(stderr, "\r%s\r", std::string(itsShown, ' ').c_str());
    itsShown = 0;
}

bool SendProgress::OnProgress(void* self, std::uint64_t sent, std::uint64_t total)
{
    auto* p = static_cast<SendProgress*>(self);
    if (p->itsDraws)
        p->Draw(sent, total);
    return !p->Interrupted();
}

void SendProgress::OnTrace(void* self, const char* line)
{
    auto* p = static_cast<SendProgress*>(self);
    // The trace line takes the bar's place; the next notification draws it anew.
    p->Clear();
    std::fprintf(stderr, "%s\n", line);
}

void SendProgress::Draw(std::uint64_t sent, std::uint64_t total)
{
    const Clock::time_point now = Clock::now();
    itsSamples.emplace_back(now, sent);
    // Samples older than five seconds go, but the newest two stay so that Line has a span to
    // measure.
    while (itsSamples.size() > 2 && now - itsSamples.front().first > std::chrono::seconds(5))
        itsSamples.pop_front();
    const bool last = sent >= total;
    if (itsShown && !last && now - itsDrawn < std::chrono::milliseconds(100))
        return;
    itsDrawn = now;
    // The line never fills the last column, where a console would wrap.
    std::string line = Line(sent, total, tessaline::platform::TerminalColumns() - 1);
    const std::size_t length = line.size();
    // Spaces cover the tail of a longer previous line: 60 characters after 64 get 4.
    if (length < itsShown)
        line += std::string(itsShown - length, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    itsShown = length;
}

// "[#########-----------]  45%  13.1 MB of 29.2 MB  1.8 MB/s  0:09 left"
std::string SendProgress::Line(std::uint64_t sent, std::uint64_t total, int columns)
{
    using tessaline::platform::ReadableSize;
    const double fraction = total ? static_cast<double>(sent) / static_cast<double>(total) : 1.0;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100.0));
    std::string text = std::string(percent) + "  " + ReadableSize(sent) + " of " + ReadableSize(total);
    const double span = std::chrono::duration<double>(itsSamples.back().first - itsSamples.front().first).count();
    // A single sample spans 0 seconds, so this also guards the division below.
    if (span > 0.2) {
        const double rate = static_cast<double>(itsSamples.back().second - itsSamples.front().second) / span;
        text += "  " + ReadableSize(static_cast<std::uint64_t>(rate)) + "/s";
        if (sent < total)
            text += rate > 0 ? "  " + Duration(static_cast<double>(total - sent) / rate) + " left" : "  stalled";
    }
    // Brackets and the space take three of the 4: 79 columns with 50 characters of text leave 25
    // cells.
    const int width = std::max(10, std::min(40, columns - static_cast<int>(text.size()) - 4));
    const int filled = static_cast<int>(fraction * width);
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] " + text;
}

}  // namespace tool
