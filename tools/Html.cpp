/*
 * Escapes text for HTML in one pass over its characters; EscapeHtml only supplies the string that
 * AppendEscapedHtml fills.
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

void AppendEscapedHtml(std::string& html, std::string_view text, bool lineBreaks)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        // With lineBreaks a CR before an LF writes nothing, because the LF then writes the break:
        // "a\r\nb" gets one break, "a\r\rb" two.
        case '\r':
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

}  // namespace tool
