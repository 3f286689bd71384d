// Typing and erasing one character in the working HTML file, each measured side by
// side with the floor of such an edit: one open of a file of the same size, one
// positioned write of as many bytes as the template's tail, one close. Every sample
// times a batch of operations and of floors, interleaved, and keeps the ratio of
// their medians; the lines printed give min, median and max of those ratios per case.
//
// Run: build/release/bin/bench_editing       (no arguments; a few seconds)
//
// Templates of 20 and 200 KB are made here: a photo placeholder, the User-text marker
// and filler paragraphs behind it, so the tail rewritten behind the text is nearly
// the whole file. The host's view only: exported classes and a scratch directory.
#include "NTessalineConfig.h"
#include "PSendMailHTML.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 31;

std::string MakeTemplate(std::size_t size)
{
    std::string bytes =
        "<html>\r\n<body>\r\n"
        "<!-- TESSALINE TAG ! User Photo at the begining of the next line -->\r\n"
        "<img src=\"image.jpg\"\r\n"
        "width=\"406\" height=\"350\"                              alt=\"\">\r\n"
        "<!-- TESSALINE TAG ! User text starts the next line -->\r\n"
        "<p>\r\n";
    const std::string filler = "<p>The lake at dawn, the hills behind it, and the boats still asleep.</p>\r\n";
    const std::string end = "</body>\r\n</html>\r\n";
    while (bytes.size() + filler.size() + end.size() <= size)
        bytes += filler;
    return bytes + end;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Native(const PMBString& path)
{
    std::string native = path.Std();
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

template <class Work>
double Seconds(Work& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: what any edit that rewrites the tail must pay at least. Where the
// edit makes the file longer (typing), the floor's write moves on by as much, since
// extending a file costs the file system more than writing inside it. Its bytes
// start at the file position's place within a memory page, the copy's fastest case.
class Floor {
public:
    Floor(std::string path, long offset, std::size_t tailSize, long step)
        : itsPath(std::move(path)), itsOffset(offset), itsBytes(tailSize + 2 * kPage, 'f'), itsSize(tailSize),
          itsStep(step)
    {
    }
    void operator()()
    {
        const auto address = reinterpret_cast<std::uintptr_t>(itsBytes.data());
        const char* tail = itsBytes.data() + (static_cast<std::uintptr_t>(itsOffset) - address) % kPage;
        const int fd = ::open(itsPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::pwrite(fd, tail, itsSize, itsOffset) != static_cast<ssize_t>(itsSize)) {
            std::perror(itsPath.c_str());
            std::exit(1);
        }
        ::close(fd);
        itsOffset += itsStep;
    }

private:
    static constexpr std::uintptr_t kPage = 4096;
    std::string itsPath;
    long itsOffset;
    std::string itsBytes;
    std::size_t itsSize;
    long itsStep;
};

void Report(const std::string& name, std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s: ratio min %.2f median %.2f max %.2f (goal <= 3)\n", name.c_str(), ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
    std::fflush(stdout);
}


double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Times of operations and of the floors taken next to them; the ratio of their
// medians, so that one stall of the machine on either side does not make the sample.
struct Batch {
    std::vector<double> operations, floors;
    void Time(Floor& floor, const std::function<void()>& operation)
    {
        // The order alternates, so that neither side always runs on a warm cache.
        if (operations.size() % 2)
            floors.push_back(Seconds(floor));
        operations.push_back(Seconds(operation));
        if (floors.size() < operations.size())
            floors.push_back(Seconds(floor));
    }
    double Ratio() const { return Median(operations) / Median(floors); }
};

void RunSize(const std::string& appDir, std::size_t size, const std::string& label)
{
    WriteAll(appDir + "/internet/TPLEmail.html", MakeTemplate(size));
    PSendMailHTML mail;
    if (!mail.SetHTMLTemplateId(1, true) || !mail.StartBody()) {
        std::fprintf(stderr, "the %s template could not be prepared\n", label.c_str());
        std::exit(1);
    }
    const std::string working = Native(mail.GetTempHTMLName());
    // The tail as the first character leaves it: everything behind that character.
    const std::string before = ReadAll(working);
    mail.AddBody('x');
    const std::string after = ReadAll(working);
    std::size_t textAt = 0;
    while (textAt < before.size() && before[textAt] == after[textAt])
        ++textAt;
    const std::size_t tailSize = after.size() - textAt - 1;
    const std::string floorFile = fs::path(working).parent_path() / "floor.htm";
    WriteAll(floorFile, after);
    Floor typingFloor(floorFile, static_cast<long>(textAt + 1), tailSize, 1);
    Floor floor(floorFile, static_cast<long>(textAt + 1), tailSize, 0);

    // Typing: one AddBody per character, the text growing as a user's does.
    std::vector<double> typing;
    for (int sample = -2; sample < kSamples; ++sample) {
        Batch batch;
        for (int i = 0; i < 16; ++i)
            batch.Time(typingFloor, [&] { mail.AddBody('a'); });
        if (sample >= 0)
            typing.push_back(batch.Ratio());
    }
    Report("editing_type_" + label, typing);

    // Erasing: from a text of 150 characters in a fresh copy, 100 erases in a row,
    // each an UpdateBody one character shorter; the first and the hundredth are timed.
    const std::string text(150, 'e');
    std::vector<double> first, hundredth;
    for (int sample = -1; sample < kSamples; ++sample) {
        Batch firsts, hundredths;
        for (int round = 0; round < 5; ++round) {
            // A fresh copy, so that no earlier round's left-overs stand behind the text.
            mail.SetHTMLTemplateId(1, true);
            mail.StartBody();
            mail.UpdateBody(PMBString(text));
            for (int erased = 1; erased <= 100; ++erased) {
                auto erase = [&] { mail.UpdateBody(PMBString(text.substr(0, text.size() - erased))); };
                if (erased == 1)
                    firsts.Time(floor, erase);
                else if (erased == 100)
                    hundredths.Time(floor, erase);
                else
                    erase();
            }
        }
        if (sample >= 0) {
            first.push_back(firsts.Ratio());
            hundredth.push_back(hundredths.Ratio());
        }
    }
    Report("editing_erase1_" + label, first);
    Report("editing_erase100_" + label, hundredth);
    mail.StopBody();
}

}  // namespace

int main()
{
    char scratch[] = "/tmp/tessaline-bench-editing-XXXXXX";
    if (!::mkdtemp(scratch)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string appDir = std::string(scratch) + "/app";
    fs::create_directories(appDir + "/internet");
    ::setenv("CORVANE_HOME", appDir.c_str(), 1);
    ::setenv("CORVANE_PREFERENCES", (std::string(scratch) + "/prefs.sqlite3").c_str(), 1);
    NTessalineConfig::ForceUpdate();

    PSendMail::TessalineInitialize();
    RunSize(appDir, 20 << 10, "20KB");
    RunSize(appDir, 200 << 10, "200KB");
    PSendMail::TessalineUnInitialize();

    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return 0;
}
