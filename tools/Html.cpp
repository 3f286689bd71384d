/*
 * Turns plain text into HTML by appending to a string the caller owns. One byte loop does the
 * escaping: the function that returns a string wraps it, and the one for visible text hands it the
 * runs between the characters it replaces. Nothing is kept between calls.
 */
#include "Html.h"

namespace tool {

std::string EscapeHtml(const std::string& text, bool lineBreaks)
{
    std::string html;
    html.reserve(text.size());
    AppendEscapedHtml(html, text, lineBreaks);
    return html;
}

// The text must not be a view into html itself, whose growth could move the bytes being read.
void AppendEscapedHtml(std::string& html, std::string_view text, bool lineBreaks)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        case '\r':
            // In CR LF the CR writes nothing and the LF writes the one break, so "a\r\nb" gets a
            // single "<br>".
            if (!lineBreaks)
                html += c;
            else if (i + 1 >= text.size() || text[i + 1] != '\n')
                html += "<br>\n";
            break;
        case '\n':
            html += lineBreaks ? "<br>\n" : "\n";
            break;
        default: html += c;
        }
    }
}

void AppendVisibleText(std::string& html, std::string_view text)
{
    // The bidirectional controls in UTF-8, with the code point each one shows as.
    static const struct {
        const char* bytes;
        const char* shown;
    } kBidi[] = {
        {"\xE2\x80\xAA", "[U+202A]"}, {"\xE2\x80\xAB", "[U+202B]"}, {"\xE2\x80\xAC", "[U+202C]"},
        {"\xE2\x80\xAD", "[U+202D]"}, {"\xE2\x80\xAE", "[U+202E]"}, {"\xE2\x81\xA6", "[U+2066]"},
        {"\xE2\x81\xA7", "[U+2067]"}, {"\xE2\x81\xA8", "[U+2068]"}, {"\xE2\x81\xA9", "[U+2069]"},
        {"\xE2\x80\x8E", "[U+200E]"}, {"\xE2\x80\x8F", "[U+200F]"}, {"\xD8\x9C", "[U+061C]"},
    };
    std::size_t plain = 0;   // the start of the text not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, since where char is signed a UTF-8 byte such as 0xE2 would be negative and
        // pass for a control below 0x20.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::string shown;
        std::size_t length = 1;
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            // U+2400 + c, U+2421 for DEL: E2 90 80+c (E2 90 A1).
            const unsigned char picture = c == 0x7F ? 0xA1 : static_cast<unsigned char>(0x80 + c);
            shown = std::string("\xE2\x90") + static_cast<char>(picture);
        } else if (c == 0xE2 || c == 0xD8) {
            // Other characters share these lead bytes: the euro sign, E2 82 AC, matches no row and
            // stays in the plain run.
            for (const auto& bidi : kBidi)
                if (text.substr(i, std::char_traits<char>::length(bidi.bytes)) == bidi.bytes) {
                    shown = bidi.shown;
                    length = std::char_traits<char>::length(bidi.bytes);
                    break;
                }
        }
        if (shown.empty())
            continue;
        AppendEscapedHtml(html, text.substr(plain, i - plain));
        html += shown;
        plain = i + length;
        // The loop adds the last step: a match of 3 bytes at 2 sets plain to 5 and i to 4, then 5.
        i += length - 1;
    }
    AppendEscapedHtml(html, text.substr(plain));
}

}  // namespace tool
