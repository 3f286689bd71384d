// Run: build/release/bin/bench_preview
// Reading a message and writing its preview page, for the shapes whose cost once
// grew with something other than the message: a large photo, one picture behind
// thousands of references, deep nesting. The counters give the page's size as a
// multiple of the message's.
#include "preview/MessageReader.h"
#include "preview/PreviewPage.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

std::string Base64Lines(std::size_t bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(7);
    std::string text;
    for (std::size_t i = 0; i < bytes / 3 * 4; ++i) {
        text += kAlphabet[random() & 63];
        if (i % 76 == 75)
            text += "\r\n";
    }
    return text;
}

// One picture of pictureBytes behind references img tags.
std::string RelatedMessage(std::size_t pictureBytes, int references)
{
    std::string html = "<html><body>";
    for (int i = 0; i < references; ++i)
        html += "<img src=\"cid:pic@here\">";
    html += "</body></html>";
    return "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n" + html +
           "\r\n--b\r\nContent-Type: image/jpeg\r\nContent-ID: <pic@here>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64Lines(pictureBytes) + "\r\n--b--\r\n";
}

std::string NestedMessage(int levels)
{
    std::string message;
    for (int i = 0; i < levels; ++i)
        message += "Content-Type: multipart/mixed; boundary=\"level" + std::to_string(i) + "\"\r\n\r\n--level" +
                   std::to_string(i) + "\r\n";
    return message + "Content-Type: text/plain\r\n\r\nat the bottom\r\n";
}

void Preview(benchmark::State& state, const std::string& message)
{
    std::size_t page = 0;
    for (auto _ : state) {
        const std::string html = tool::preview::Page(tool::preview::Read(message));
        page = html.size();
        benchmark::DoNotOptimize(html.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(message.size()));
    state.counters["message_kB"] = static_cast<double>(message.size()) / 1024;
    state.counters["page_per_message"] = static_cast<double>(page) / static_cast<double>(message.size());
}

void LargePhoto(benchmark::State& state) { Preview(state, RelatedMessage(8 << 20, 1)); }
void PictureReferencedManyTimes(benchmark::State& state) { Preview(state, RelatedMessage(300 << 10, 2000)); }
void DeepNesting(benchmark::State& state) { Preview(state, NestedMessage(12000)); }

BENCHMARK(LargePhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(PictureReferencedManyTimes)->Unit(benchmark::kMillisecond);
BENCHMARK(DeepNesting)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
