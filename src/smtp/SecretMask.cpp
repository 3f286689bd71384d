/*
 * Finds a secret in a text by collecting spans to hide, then rewriting the text once. Add prepares
 * the forms to look for: the secret itself, and the base64 letters it fixes at each of three byte
 * offsets. Apply searches the text as it stands and with its =XX sequences decoded, maps every
 * match back to positions in the original text, and merges the spans before replacing them. The
 * stored forms stay in memory until Clear overwrites them.
 */
#include "smtp/SecretMask.h"

#include "Util.h"
#include "mime/Message.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <utility>

namespace tessaline {
namespace smtp {

namespace {

constexpr std::size_t kShortestBase64 = 4;

bool IsBase64Letter(char c)
{
    // "=" counts as a letter, so that the padding at the end of a run is hidden with it.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool SameLetter(char a, char b)
{
    // tolower is undefined for negative values, so bytes from 0x80 up go through unsigned char.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Where each occurrence of needle (ignoring case) starts and ends in haystack.
void FindAll(const std::string& haystack, const std::string& needle, std::vector<std::pair<std::size_t, std::size_t>>& out)
{
    if (needle.empty() || needle.size() > haystack.size())
        return;
    // Moving on by one byte also finds overlapping matches: "aa" in "aaa" gives 0 to 2 and 1 to 3,
    // which Apply merges.
    for (std::size_t at = 0; at + needle.size() <= haystack.size(); ++at)
        if (std::equal(needle.begin(), needle.end(), haystack.begin() + static_cast<std::ptrdiff_t>(at), SameLetter))
            out.emplace_back(at, at + needle.size());
}

}  // namespace

void SecretMask::Add(const std::string& secret)
{
    if (secret.empty())
        return;
    itsPlain.push_back(secret);
    // The secret at byte offset k of a longer base64 text: the letters that hold its
    // bits only run from ceil(8k/6) to floor(8(k+n)/6), whatever surrounds it.
    for (std::size_t k = 0; k < 3; ++k) {
        // Base64 turns 3 bytes into 4 letters, so only the offset modulo 3 matters. The zero bytes
        // stand for unknown neighbours; their value does not reach the letters cut out below.
        std::string padded(k, '\0');
        padded += secret;
        padded += std::string(2, '\0');
        std::string encoded = mime::EncodeBase64(padded, 0);
        // For a secret of 6 bytes at offset 1, first is 13 / 6 = 2 and last is 56 / 6 = 9, so 7
        // letters are kept.
        const std::size_t first = (8 * k + 5) / 6;
        const std::size_t last = 8 * (k + secret.size()) / 6;
        if (last > first && last - first >= kShortestBase64)
            itsBase64.push_back(encoded.substr(first, last - first));
        platform::Wipe(encoded);
        platform::Wipe(padded);
    }
}

void SecretMask::Apply(std::string& text) const
{
    if (itsPlain.empty() || text.empty())
        return;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    // The text with each =XX read as its byte, and where each byte came from, so
    // that a secret written partly or wholly as quoted-printable is found too.
    std::string decoded;
    std::vector<std::size_t> from;
    for (std::size_t i = 0; i < text.size();) {
        const int high = text[i] == '=' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        // One entry for each decoded byte: "a=73b" decodes to "asb" with from 0, 1, 4, and the
        // entry added after the loop makes 5. A match on "s", 1 to 2, thus maps back to 1 to 4.
        from.push_back(i);
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            decoded += text[i];
            ++i;
        }
    }
    // A match that reaches the end of decoded looks up this entry as its end.
    from.push_back(text.size());
    for (const std::string& secret : itsPlain) {
        // The raw text is searched too, because a secret that itself contains something like "=41"
        // is changed by the decoding.
        FindAll(text, secret, spans);
        std::vector<std::pair<std::size_t, std::size_t>> inDecoded;
        FindAll(decoded, secret, inDecoded);
        for (const auto& [begin, end] : inDecoded)
            spans.emplace_back(from[begin], from[end]);
    }
    for (const std::string& letters : itsBase64) {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        FindAll(text, letters, found);
        for (auto [begin, end] : found) {
            while (begin > 0 && IsBase64Letter(text[begin - 1]))
                --begin;
            while (end < text.size() && IsBase64Letter(text[end]))
                ++end;
            spans.emplace_back(begin, end);
        }
    }
    if (spans.empty())
        return;
    std::sort(spans.begin(), spans.end());
    std::string masked;
    std::size_t done = 0;
    for (std::size_t i = 0; i < spans.size();) {
        const std::size_t begin = spans[i].first;
        std::size_t end = spans[i].second;
        // Spans that overlap or touch become one: 2 to 8, 5 to 10 and 10 to 12 give a single
        // "[hidden]" for 2 to 12. Sorting and merging keep done at or before the next begin, so
        // begin - done cannot wrap around.
        for (++i; i < spans.size() && spans[i].first <= end; ++i)
            end = std::max(end, spans[i].second);
        masked.append(text, done, begin - done);
        masked += "[hidden]";
        done = end;
    }
    masked.append(text, done, std::string::npos);
    // The old text still holds the secret, so it is overwritten before it is replaced.
    platform::Wipe(text);
    text = std::move(masked);
}

void SecretMask::Clear()
{
    // clear() alone would only drop the strings, not overwrite their bytes, so wiping comes first.
    for (std::string& s : itsPlain)
        platform::Wipe(s);
    for (std::string& s : itsBase64)
        platform::Wipe(s);
    itsPlain.clear();
    itsBase64.clear();
}

}  // namespace smtp
}  // namespace tessaline
