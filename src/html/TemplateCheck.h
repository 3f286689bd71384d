// What a template must be for the editing and the photo mail's rewrite to work on it,
// checked with the same marker recognition they use (TemplateMarkers.h). Internal;
// the exported form is PSendMailHTML::CheckHTMLTemplate.
#ifndef TESSALINE_HTML_TEMPLATECHECK_H
#define TESSALINE_HTML_TEMPLATECHECK_H

#include <string>
#include <vector>

namespace tessaline {
namespace html {

// The problems of the template text, one sentence each, starting "line N: " where a
// line is to blame; empty when the template follows the format.
std::vector<std::string> CheckTemplate(const std::string& text);

}  // namespace html
}  // namespace tessaline

#endif
