// Run: build/release/bin/bench_photo_mail
#include "NMailServer.h"
#include "PSendTessaline.h"
#include "ScriptedSmtpServer.h"
#include "TestEnv.h"
#include "smtp/DataTransfer.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

using tessaline::test::ScopedTestEnv;

// Only the first four bytes look like a JPEG; the rest is seeded noise, the same on each run. A
// size below four still gives those four bytes.
std::string FakeJpeg(std::size_t size)
{
    std::mt19937 random(7);
    std::string bytes = "\xFF\xD8\xFF\xE0";
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes += static_cast<char>(random());
    return bytes;
}

// A photo mail from the shipped template with a photo of the given size.
struct PhotoMail {
    // The photo has to be on disk before InsertPhoto is given its path.
    explicit PhotoMail(std::size_t photoSize) : env(true)
    {
        const std::string photo = env.Dir() + "/photo.jpg";
        tessaline::test::WriteFile(photo, FakeJpeg(photoSize));
        mail.SetHTMLTemplateId(1, true);
        mail.InsertPhoto(PMBString(photo));
        mail.SetBody("Greetings from the lake");
        mail.SetTo("Ann <ann@example.org>");
        mail.SetFrom("me@example.org");
        mail.SetSubject("Holidays");
    }
    // Declared before the mail, so it is set up first and torn down last, and the mail lives
    // wholly inside the environment.
    ScopedTestEnv env;
    PSendTessaline mail;
};

void BuildPhotoMail(benchmark::State& state)
{
    PhotoMail m(static_cast<std::size_t>(state.range(0)));
    PMBString text;
    for (auto _ : state) {
        m.mail.BuildMessage(&text);
        benchmark::DoNotOptimize(text.Length());
    }
    // The rate is per photo byte, not per byte of the larger message built from it.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BuildPhotoMail)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void EncodeForTheWire(benchmark::State& state)
{
    PhotoMail m(static_cast<std::size_t>(state.range(0)));
    PMBString text;
    // Built once outside the loop, so only EncodeData is timed; the rate below therefore uses the
    // message's size rather than the photo's.
    m.mail.BuildMessage(&text);
    const std::string message = text.Std();
    for (auto _ : state)
        benchmark::DoNotOptimize(tessaline::smtp::EncodeData(message).size());
    state.SetBytesProcessed(state.iterations() * static_cast<long>(message.size()));
}
BENCHMARK(EncodeForTheWire)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// One character as the user types it: the template's tail is rewritten behind it.
void TypeOneCharacter(benchmark::State& state)
{
    PhotoMail m(1024);
    m.mail.StartBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.mail.AddBody('x').Length());
}
// The text grows by one character per iteration and is never reset, so a fixed count makes every
// run end at the same 500 characters.
BENCHMARK(TypeOneCharacter)->Iterations(500)->Unit(benchmark::kMicrosecond);

// The whole delivery, dialogue included, to a server on loopback.
void DeliverOverLoopback(benchmark::State& state)
{
    PhotoMail m(static_cast<std::size_t>(state.range(0)));
    tessaline::test::ScriptedSmtpServer server(std::chrono::minutes(10));
    // The server must be listening first, for its port is stored here, and the list made on the
    // next line has to come after the storing to hold it.
    NMailServer().SetServer("127.0.0.1", server.Port(), 1.0f, 0);
    NMailServer servers;
    for (auto _ : state)
        if (!m.mail.SendMail(&servers))
            state.SkipWithError(m.mail.LastError());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DeliverOverLoopback)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
