// libidn2 rather than a punycode of our own: the IDNA 2008 rules (which characters
// a label may hold, contextual and bidirectional rules, the UTS #46 mapping) are
// tables of the Unicode version, not an algorithm to write again.
#include "address/InternationalAddress.h"

#include "PlatformFiles.h"
#include "mime/TextEncoding.h"

#include <idn2.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tessaline {
namespace address {

namespace {

// text in charset as code points; false when charset is not known or text holds
// bytes that are no characters of it.
bool CodePoints(const std::string& text, const std::string& charset, std::u32string* points)
{
    if (!platform::DecodeText(text, charset, points))
        return false;
    for (char32_t c : *points)
        if (c == 0xFFFD || c == 0)
            return false;
    return true;
}

std::string Utf8(const std::u32string& points)
{
    std::string out;
    for (char32_t c : points)
        mime::AppendUtf8(out, c);
    return out;
}

}  // namespace

WireAddress ToWire(const std::string& address, const std::string& charset)
{
    WireAddress wire;
    if (mime::IsAscii(address)) {
        wire.text = address;
        return wire;
    }
    // A quoted local part may hold an "@"; a domain never does.
    const std::size_t at = address.rfind('@');
    const std::string local = at == std::string::npos ? address : address.substr(0, at);
    const std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
    std::u32string points;
    std::string wireLocal = local;
    if (!mime::IsAscii(local)) {
        if (!CodePoints(local, charset, &points)) {
            wire.problem = "address '" + address + "' is not valid " + charset + " text";
            return wire;
        }
        wireLocal = Utf8(points);
        wire.needsUtf8 = true;
    }
    std::string wireDomain = domain;
    if (!mime::IsAscii(domain)) {
        if (!CodePoints(domain, charset, &points)) {
            wire.problem = "address '" + address + "' is not valid " + charset + " text";
            return wire;
        }
        std::vector<std::uint32_t> input(points.begin(), points.end());
        input.push_back(0);
        char* ascii = nullptr;
        const int rc = idn2_to_ascii_4z(input.data(), &ascii, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
        std::unique_ptr<char, void (*)(void*)> owned(ascii, &idn2_free);
        if (rc != IDN2_OK) {
            wire.problem = "the domain of address '" + address + "' cannot be written in ASCII (IDNA 2008): " +
                           idn2_strerror(rc);
            return wire;
        }
        wireDomain = ascii;
    }
    wire.text = at == std::string::npos ? wireLocal : wireLocal + "@" + wireDomain;
    return wire;
}

}  // namespace address
}  // namespace tessaline
