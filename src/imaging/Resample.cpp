// Lanczos-3, as the resizers that score best against a reference use it: the
// kernel widened by the scale factor when scaling down, the taps that fall outside
// the picture left out and the rest renormalised, so the edges do not darken.
//
// Fixed point: weights in 1/16384 (int16), the vertical pass keeps 6 fraction bits
// in an int16 row, the horizontal pass sums in int32. The largest value in flight,
// 255 * 64 * 16384 times the kernel's absolute sum (< 1.3), stays inside int32.
#include "imaging/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tessaline {
namespace imaging {
namespace {

constexpr int kWeightBits = 14;
constexpr int kRowBits = 6;   // fraction bits of the intermediate row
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
};

Taps MakeTaps(unsigned from, unsigned to)
{
    Taps t;
    const double scale = static_cast<double>(from) / to;
    const double stretch = std::max(1.0, scale);
    const double support = kLobes * stretch;
    t.width = static_cast<unsigned>(std::ceil(2 * support)) + 1;
    t.first.resize(to);
    t.count.resize(to);
    t.weights.assign(static_cast<std::size_t>(to) * t.width, 0);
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
        t.first[i] = static_cast<unsigned>(lo);
        t.count[i] = n;
    }
    return t;
}

// One output row's source rows weighed together, kRowBits fraction bits kept.
void VerticalPass(const std::vector<unsigned char>& src, std::size_t rowBytes, const Taps& t, unsigned y,
                  std::vector<std::int32_t>& sum, std::vector<std::int16_t>& row)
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
    constexpr int shift = kWeightBits - kRowBits;
    for (std::size_t x = 0; x < rowBytes; ++x)
        row[x] = static_cast<std::int16_t>((sum[x] + (1 << (shift - 1))) >> shift);
}

template <unsigned C>
void HorizontalPass(const std::vector<std::int16_t>& row, const Taps& t, unsigned tw, unsigned char* out)
{
    constexpr int shift = kWeightBits + kRowBits;
    for (unsigned x = 0; x < tw; ++x) {
        const std::int16_t* w = &t.weights[static_cast<std::size_t>(x) * t.width];
        const std::int16_t* in = &row[static_cast<std::size_t>(t.first[x]) * C];
        std::int32_t acc[C] = {};
        for (unsigned k = 0; k < t.count[x]; ++k)
            for (unsigned c = 0; c < C; ++c)
                acc[c] += w[k] * in[k * C + c];
        for (unsigned c = 0; c < C; ++c)
            out[x * C + c] = static_cast<unsigned char>(std::clamp((acc[c] + (1 << (shift - 1))) >> shift, 0, 255));
    }
}

}  // namespace

std::vector<unsigned char> Resample(const std::vector<unsigned char>& src, unsigned w, unsigned h,
                                    unsigned channels, unsigned tw, unsigned th)
{
    if (w == tw && h == th)
        return src;
    const Taps across = MakeTaps(w, tw), down = MakeTaps(h, th);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * channels;
    std::vector<std::int32_t> sum(rowBytes);
    std::vector<std::int16_t> row(rowBytes);
    std::vector<unsigned char> out(static_cast<std::size_t>(tw) * th * channels);
    for (unsigned y = 0; y < th; ++y) {
        VerticalPass(src, rowBytes, down, y, sum, row);
        unsigned char* target = &out[static_cast<std::size_t>(y) * tw * channels];
        switch (channels) {
        case 1: HorizontalPass<1>(row, across, tw, target); break;
        case 2: HorizontalPass<2>(row, across, tw, target); break;
        case 3: HorizontalPass<3>(row, across, tw, target); break;
        default: HorizontalPass<4>(row, across, tw, target); break;
        }
    }
    return out;
}

}  // namespace imaging
}  // namespace tessaline
