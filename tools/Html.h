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
// A short text of someone else's (a subject, a file name) as AppendEscapedHtml
// writes it, with what a reader cannot see made visible: each control character
// (NUL, BEL, ESC, ... and DEL; a tab stays) as its picture from the Control
// Pictures block, each bidirectional control (U+202A-U+202E, U+2066-U+2069,
// U+200E, U+200F, U+061C) as "[U+202E]" and the like, so that
// "photo\u202Egpj.exe" cannot read as "photoexe.jpg". Also fit for a <title>.
void AppendVisibleText(std::string& html, std::string_view text);

}  // namespace tool

#endif
