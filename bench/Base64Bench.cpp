// Run: build/release/bin/bench_base64
// The message model's base64 encoder beside Poco's stream encoder, on the sizes a
// photo takes, with the 76-character lines a message part uses.
#include "mime/Message.h"

#include <Poco/Base64Encoder.h>
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <string>

namespace {

// The fixed seed makes each call with the same size return the same bytes, so both encoders work
// on identical input and runs can be compared.
std::string Bytes(std::size_t size)
{
    std::mt19937 random(11);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

void OwnEncoder(benchmark::State& state)
{
    const std::string data = Bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tessaline::mime::EncodeBase64(data, 76).size());
    // Counts the raw bytes going in, not the longer text coming out, as the Poco case does too.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(OwnEncoder)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void PocoStreamEncoder(benchmark::State& state)
{
    const std::string data = Bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::ostringstream text;
        Poco::Base64Encoder encoder(text);
        // Must come before the write, since lines are broken as the bytes pass through.
        encoder.rdbuf()->setLineLength(76);
        encoder.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Writes out the last incomplete group of three: 1048576 bytes leave one over, which
        // becomes two characters and "==".
        encoder.close();
        benchmark::DoNotOptimize(text.str().size());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PocoStreamEncoder)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
