/*
 * Reduces an HTML fragment to plain text and wraps a message's content in a multipart/alternative
 * with such text beside it. TextOfFragment moves one index from left to right: a recognised
 * comment, tag or entity is consumed whole, and whatever matches none of them is copied byte by
 * byte, so unfinished markup survives as text. AddTextAlternative works separately on text passed
 * to it, and must hand the old type and body to the new part before it resets the message's own.
 */
#include "html/TextAlternative.h"

#include "mime/Message.h"
#include "mime/TextEncoding.h"

#include <cctype>
#include <cstdlib>
#include <utility>

namespace tessaline {
namespace html {

namespace {

std::string Lower(std::string_view text)
{
    std::string out(text);
    // Through unsigned char, because std::tolower is undefined for negative values, which bytes
    // above 127 are where char is signed.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The character an entity names (the text between "&" and ";"), appended to out;
// false when it is none this reading knows, or cannot be written in the charset.
bool AppendEntity(std::string& out, std::string_view name, bool utf8)
{
    static const std::pair<const char*, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
    for (const auto& named : kNamed)
        if (name == named.first) {
            out += named.second;
            return true;
        }
    if (name.size() < 2 || name[0] != '#')
        return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string digits(name.substr(hex ? 2 : 1));
    // Eight digits at most keep the value within a 32-bit unsigned long even in hexadecimal.
    // "#x20AC" leaves "20AC", which is 8364.
    if (digits.empty() || digits.size() > 8)
        return false;
    char* end = nullptr;
    const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    if (*end != '\0' || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    if (cp >= 0x80 && !utf8)
        return false;
    mime::AppendUtf8(out, static_cast<char32_t>(cp));
    return true;
}

bool AtLineStart(const std::string& out)
{
    return out.empty() || out.back() == '\n' || out.back() == '\r';
}

// Past one line end (CR LF, LF or CR) at i, if one stands there.
std::size_t SkipLineEnd(std::string_view html, std::size_t i)
{
    // The pair is tested first so that CR LF counts as one line end. i may equal the length, which
    // compare accepts.
    if (html.compare(i, 2, "\r\n") == 0)
        return i + 2;
    if (i < html.size() && (html[i] == '\n' || html[i] == '\r'))
        return i + 1;
    return i;
}

}  // namespace

std::string TextOfFragment(std::string_view html, const std::string& charset)
{
    const bool utf8 = mime::SameCharset(charset, "utf-8");
    std::string out;
    // The output never outgrows the input: even "<p>", three bytes, yields at most two.
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<' && html.compare(i, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", i + 4);
            if (end != std::string_view::npos) {
                i = end + 3;
                continue;
            }
        } else if (c == '<' && i + 1 < html.size() &&
                   (std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/' || html[i + 1] == '!')) {
            const std::size_t end = html.find('>', i + 1);
            if (end != std::string_view::npos) {
                // The name stops at the first character that is no letter or digit, so "<BR/>" and
                // "<br class=x>" both give "br"; "<!DOCTYPE html>" gives an empty name and is just
                // dropped.
                std::size_t nameStart = i + 1 + (html[i + 1] == '/' ? 1 : 0);
                std::size_t nameEnd = nameStart;
                while (nameEnd < end && std::isalnum(static_cast<unsigned char>(html[nameEnd])))
                    ++nameEnd;
                const std::string name = Lower(html.substr(nameStart, nameEnd - nameStart));
                i = end + 1;
                if (name == "br") {
                    out += "\r\n";
                    i = SkipLineEnd(html, i);
                } else if ((name == "p" || name == "div") && !AtLineStart(out)) {
                    // The line start test makes "a</p><p>b" one line break, not two.
                    out += "\r\n";
                }
                continue;
            }
        } else if (c == '&') {
            const std::size_t semicolon = html.find(';', i + 1);
            // A semicolon further than 12 bytes away does not belong to this ampersand, which then
            // stays as text.
            if (semicolon != std::string_view::npos && semicolon - i <= 12 &&
                AppendEntity(out, html.substr(i + 1, semicolon - i - 1), utf8)) {
                i = semicolon + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

void AddTextAlternative(mime::Message& message, std::string text)
{
    static const char* const kEncoding = "Content-Transfer-Encoding";
    mime::Headers& headers = message.GetHeaders();

    auto rich = mime::BodyPart::NewBodyPart();
    rich->GetHeaders().ContentType() = headers.ContentType();
    if (headers.HasField(kEncoding))
        rich->GetHeaders().SetFieldBody(kEncoding, headers.FieldBody(kEncoding));
    rich->GetBody() = std::move(message.GetBody());

    auto plain = mime::BodyPart::NewBodyPart();
    plain->GetHeaders().ContentType().SetTypeStr("Text");
    plain->GetHeaders().ContentType().SetSubtypeStr("Plain");
    plain->GetHeaders().SetFieldBody(kEncoding, "7bit");
    if (!text.empty() && text.back() != '\n')
        text += "\r\n";
    plain->GetBody().FromString(std::move(text));

    mime::Body body;
    // Plain text goes first because readers of a multipart/alternative prefer the last part they
    // can show.
    body.AddBodyPart(std::move(plain));
    body.AddBodyPart(std::move(rich));
    message.GetBody() = std::move(body);

    // The former content went into the part; the field keeps its place.
    mime::MediaType& type = headers.ContentType();
    // Starting from an empty type keeps the old parameters, such as a charset, off the multipart;
    // they went with the HTML part.
    type = mime::MediaType();
    type.SetTypeStr("Multipart");
    type.SetSubtypeStr("Alternative");
    type.CreateBoundary();
}

}  // namespace html
}  // namespace tessaline
