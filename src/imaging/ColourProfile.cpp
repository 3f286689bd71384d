// Written here rather than by a colour library: the profile is nine small tags
// (about 2.3 KB with its 1,024-entry curve), and no library we link writes ICC.
#include "imaging/ColourProfile.h"

#include <cmath>
#include <cstdint>

namespace tessaline {
namespace imaging {
namespace {

using Matrix = double[3][3];
using Vector = double[3];

// The profile connection space's white, as ICC.1 gives it.
const Vector kD50{0.9642, 1.0, 0.8249};
// The Bradford cone response: white points are adapted in this space.
const Matrix kBradford{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
constexpr unsigned kCurveEntries = 1024;

void Multiply(const Matrix& a, const Matrix& b, Matrix& out)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void Apply(const Matrix& m, const Vector& v, Vector& out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

void Invert(const Matrix& m, Matrix& out)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The cofactor of m[j][i], from the cyclic neighbours of row j and column i.
            const int r1 = (j + 1) % 3, r2 = (j + 2) % 3, c1 = (i + 1) % 3, c2 = (i + 2) % 3;
            out[i][j] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
}

void Xyz(Chromaticity c, Vector& out)
{
    out[0] = c.x / c.y;
    out[1] = 1.0;
    out[2] = (1.0 - c.x - c.y) / c.y;
}

// RGB to XYZ under the source's white, then Bradford-adapted to D50: the columns
// are the red, green and blue colorants of the profile.
void Colorants(const Primaries& p, Matrix& out)
{
    Vector r, g, b, w;
    Xyz(p.red, r);
    Xyz(p.green, g);
    Xyz(p.blue, b);
    Xyz(p.white, w);
    const Matrix primaries{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}};
    Matrix inverse;
    Invert(primaries, inverse);
    Vector scale;
    Apply(inverse, w, scale);
    Matrix toXyz;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            toXyz[i][j] = primaries[i][j] * scale[j];
    Vector source, target;
    Apply(kBradford, w, source);
    Apply(kBradford, kD50, target);
    const Matrix gain{{target[0] / source[0], 0, 0}, {0, target[1] / source[1], 0}, {0, 0, target[2] / source[2]}};
    Matrix back, step, adapt;
    Invert(kBradford, back);
    Multiply(gain, kBradford, step);
    Multiply(back, step, adapt);
    Multiply(adapt, toXyz, out);
}

double Light(ToneCurve curve, double v)
{
    switch (curve) {
    case ToneCurve::Srgb: return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    case ToneCurve::Bt709: return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
    case ToneCurve::Gamma22: return std::pow(v, 2.2);
    case ToneCurve::Gamma28: return std::pow(v, 2.8);
    case ToneCurve::Linear: break;
    }
    return v;
}

void Put32(std::string& s, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((v >> shift) & 0xFF);
}

void Put16(std::string& s, unsigned v)
{
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}

void PutFixed(std::string& s, double v)
{
    Put32(s, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0))));
}

std::string XyzTag(double x, double y, double z)
{
    std::string t = "XYZ ";
    Put32(t, 0);
    PutFixed(t, x);
    PutFixed(t, y);
    PutFixed(t, z);
    return t;
}

std::string CurveTag(ToneCurve curve)
{
    std::string t = "curv";
    Put32(t, 0);
    Put32(t, kCurveEntries);
    for (unsigned i = 0; i < kCurveEntries; ++i)
        Put16(t, static_cast<unsigned>(std::lround(Light(curve, i / double(kCurveEntries - 1)) * 65535.0)));
    return t;
}

// textDescriptionType: the ASCII name, then empty Unicode and ScriptCode names.
std::string DescriptionTag(const std::string& name)
{
    std::string t = "desc";
    Put32(t, 0);
    Put32(t, static_cast<std::uint32_t>(name.size() + 1));
    t += name;
    t += '\0';
    Put32(t, 0);
    Put32(t, 0);
    Put16(t, 0);
    t += '\0';
    t += std::string(67, '\0');
    return t;
}

std::string TextTag(const std::string& text)
{
    std::string t = "text";
    Put32(t, 0);
    return t + text + '\0';
}

}  // namespace

std::string MatrixProfile(const Primaries& primaries, ToneCurve curve, const std::string& description)
{
    Matrix m;
    Colorants(primaries, m);
    Vector white;
    Xyz(primaries.white, white);
    const std::string curveTag = CurveTag(curve);
    const struct {
        const char* signature;
        std::string data;
    } tags[] = {
        {"desc", DescriptionTag(description)},
        {"cprt", TextTag("No copyright, use freely")},
        {"wtpt", XyzTag(white[0], white[1], white[2])},
        {"rXYZ", XyzTag(m[0][0], m[1][0], m[2][0])},
        {"gXYZ", XyzTag(m[0][1], m[1][1], m[2][1])},
        {"bXYZ", XyzTag(m[0][2], m[1][2], m[2][2])},
        {"rTRC", curveTag},
    };
    const std::size_t count = sizeof tags / sizeof tags[0] + 2;   // gTRC and bTRC share rTRC's data
    std::string table, data;
    std::size_t offset = 128 + 4 + 12 * count, curveOffset = 0;
    for (const auto& tag : tags) {
        table += tag.signature;
        Put32(table, static_cast<std::uint32_t>(offset + data.size()));
        Put32(table, static_cast<std::uint32_t>(tag.data.size()));
        if (tag.data.compare(0, 4, "curv") == 0)
            curveOffset = offset + data.size();
        data += tag.data;
        data.append((4 - data.size() % 4) % 4, '\0');
    }
    for (const char* shared : {"gTRC", "bTRC"}) {
        table += shared;
        Put32(table, static_cast<std::uint32_t>(curveOffset));
        Put32(table, static_cast<std::uint32_t>(curveTag.size()));
    }
    std::string header;
    Put32(header, static_cast<std::uint32_t>(offset + data.size()));
    Put32(header, 0);            // no preferred colour management module
    Put32(header, 0x02100000);   // version 2.1
    header += "mntrRGB XYZ ";
    for (unsigned v : {2024u, 1u, 1u, 0u, 0u, 0u})   // a fixed date: the same pixels, the same bytes
        Put16(header, v);
    header += "acsp";
    header.append(24, '\0');     // platform, flags, maker, model, attributes
    Put32(header, 0);            // perceptual
    PutFixed(header, kD50[0]);
    PutFixed(header, kD50[1]);
    PutFixed(header, kD50[2]);
    header.append(48, '\0');     // creator, profile id (reserved in version 2), reserved
    std::string out = header;
    Put32(out, static_cast<std::uint32_t>(count));
    return out + table + data;
}

}  // namespace imaging
}  // namespace tessaline
