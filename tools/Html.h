// HTML text for the command-line host's pages and message bodies.
#ifndef TESSALINE_TOOLS_HTML_H
#define TESSALINE_TOOLS_HTML_H

#include <string>
#include <string_view>

namespace tool {

// The text with "&", "<", ">" and '"' written as entities, so that it shows as
// typed inside an element or a quoted attribute. With lineBreaks every line end
// (LF, CR LF or a lone CR) also becomes "<br>" and a line end, so that a text
// the user typed keeps its lines in an HTML body.
std::string EscapeHtml(const std::string& text, bool lineBreaks = false);
// The same, appended to html: a page of several megabytes is written without a copy.
void AppendEscapedHtml(std::string& html, std::string_view text, bool lineBreaks = false);

}  // namespace tool

#endif
