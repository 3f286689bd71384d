// Lanczos-3, as the resizers that score best against a reference use it: the
// kernel widened by the scale factor when scaling down, the taps that fall outside
// the picture left out and the rest renormalised, so the edges do not darken.
//
// The vertical pass, where most of the work is, runs in fixed point (weights in
// 1/16384, int16, summed in int32: 255 * 16384 times the kernel's absolute sum,
// < 1.3, stays inside it); its row goes to the horizontal pass in float, whose
// range then needs no care for the overshoot of the lobes.
#include "imaging/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>

namespace tessaline {
namespace imaging {
namespace {

constexpr int kWeightBits = 14;
// Output rows are shared out among at most this many threads, each taking a band
// of rows of its own (the rows never overlap, so they share nothing written); a
// small picture stays on the calling thread, where starting threads would cost
// more than they save.
constexpr unsigned kMaxThreads = 4;
constexpr std::size_t kPixelsPerThread = 256 * 1024;
constexpr double kLobes = 3.0;
constexpr double kPi = 3.14159265358979323846;

double Lanczos3(double x)
{
    x = std::fabs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= kLobes)
        return 0.0;
    const double pix = kPi * x;
    return kLobes * std::sin(pix) * std::sin(pix / kLobes) / (pix * pix);
}

// The taps of one axis: output i reads count source samples from first[i], with
// weights[i * width .. + count[i]].
struct Taps {
    unsigned width = 0;   // the most taps any output has
    std::vector<unsigned> first;
    std::vector<unsigned> count;
    std::vector<std::int16_t> weights;
    std::vector<float> real;   // the same weights as float
};

Taps MakeTaps(unsigned from, unsigned to, double span)
{
    Taps t;
    const double scale = (span > 0 ? span : from) / to;
    const double stretch = std::max(1.0, scale);
    const double support = kLobes * stretch;
    t.width = static_cast<unsigned>(std::ceil(2 * support)) + 1;
    t.first.resize(to);
    t.count.resize(to);
    t.weights.assign(static_cast<std::size_t>(to) * t.width, 0);
    t.real.assign(static_cast<std::size_t>(to) * t.width, 0.0f);
    std::vector<double> w(t.width);
    for (unsigned i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        const long lo = std::max(0L, static_cast<long>(std::ceil(centre - support)));
        const long hi = std::min(static_cast<long>(from) - 1, static_cast<long>(std::floor(centre + support)));
        unsigned n = 0;
        double sum = 0;
        for (long j = lo; j <= hi && n < t.width; ++j, ++n) {
            w[n] = Lanczos3((j - centre) / stretch);
            sum += w[n];
        }
        // Fixed point that sums to exactly 1: the rounding error goes to the largest tap.
        std::int16_t* out = &t.weights[static_cast<std::size_t>(i) * t.width];
        int total = 0;
        unsigned largest = 0;
        for (unsigned k = 0; k < n; ++k) {
            out[k] = static_cast<std::int16_t>(std::lround(w[k] / sum * (1 << kWeightBits)));
            total += out[k];
            if (out[k] > out[largest])
                largest = k;
        }
        out[largest] = static_cast<std::int16_t>(out[largest] + (1 << kWeightBits) - total);
        for (unsigned k = 0; k < n; ++k)
            t.real[static_cast<std::size_t>(i) * t.width + k] = static_cast<float>(w[k] / sum);
        t.first[i] = static_cast<unsigned>(lo);
        t.count[i] = n;
    }
    return t;
}

// One output row's source rows weighed together.
void VerticalPass(const std::vector<unsigned char>& src, std::size_t rowBytes, const Taps& t, unsigned y,
                  std::vector<std::int32_t>& sum, std::vector<float>& row)
{
    std::fill(sum.begin(), sum.end(), 0);
    const std::int16_t* w = &t.weights[static_cast<std::size_t>(y) * t.width];
    for (unsigned k = 0; k < t.count[y]; ++k) {
        const unsigned char* in = &src[(t.first[y] + k) * rowBytes];
        const std::int32_t weight = w[k];
        std::int32_t* acc = sum.data();
        for (std::size_t x = 0; x < rowBytes; ++x)
            acc[x] += weight * in[x];
    }
    constexpr float unit = 1.0f / (1 << kWeightBits);
    for (std::size_t x = 0; x < rowBytes; ++x)
        row[x] = static_cast<float>(sum[x]) * unit;
}

template <unsigned C>
void HorizontalPass(const std::vector<float>& row, const Taps& t, unsigned tw, unsigned char* out)
{
    for (unsigned x = 0; x < tw; ++x) {
        const float* w = &t.real[static_cast<std::size_t>(x) * t.width];
        const float* in = &row[static_cast<std::size_t>(t.first[x]) * C];
        float acc[C] = {};
        for (unsigned k = 0; k < t.count[x]; ++k)
            for (unsigned c = 0; c < C; ++c)
                acc[c] += w[k] * in[k * C + c];
        for (unsigned c = 0; c < C; ++c)
            out[x * C + c] = static_cast<unsigned char>(std::clamp(acc[c] + 0.5f, 0.0f, 255.0f));
    }
}

}  // namespace

std::vector<unsigned char> Resample(const std::vector<unsigned char>& src, unsigned w, unsigned h,
                                    unsigned channels, unsigned tw, unsigned th, double spanW, double spanH)
{
    if (w == tw && h == th)
        return src;
    const Taps across = MakeTaps(w, tw, spanW), down = MakeTaps(h, th, spanH);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * channels;
    std::vector<unsigned char> out(static_cast<std::size_t>(tw) * th * channels);
    auto band = [&](unsigned from, unsigned to) {
        std::vector<std::int32_t> sum(rowBytes);
        std::vector<float> row(rowBytes);
        for (unsigned y = from; y < to; ++y) {
            VerticalPass(src, rowBytes, down, y, sum, row);
            unsigned char* target = &out[static_cast<std::size_t>(y) * tw * channels];
            switch (channels) {
            case 1: HorizontalPass<1>(row, across, tw, target); break;
            case 2: HorizontalPass<2>(row, across, tw, target); break;
            case 3: HorizontalPass<3>(row, across, tw, target); break;
            default: HorizontalPass<4>(row, across, tw, target); break;
            }
        }
    };
    const std::size_t pixels = static_cast<std::size_t>(tw) * th;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned bands = static_cast<unsigned>(
        std::min<std::size_t>({kMaxThreads, cores, std::max<std::size_t>(1, pixels / kPixelsPerThread), th}));
    std::vector<std::thread> helpers;
    unsigned done = 0;   // rows handed out so far
    for (unsigned b = 1; b < bands; ++b) {
        const unsigned next = static_cast<unsigned>(static_cast<std::uint64_t>(th) * b / bands);
        try {
            helpers.emplace_back(band, done, next);
        } catch (const std::system_error&) {
            break;   // no thread to be had: the calling thread does the rest
        }
        done = next;
    }
    band(done, th);
    for (std::thread& t : helpers)
        t.join();
    return out;
}

}  // namespace imaging
}  // namespace tessaline
