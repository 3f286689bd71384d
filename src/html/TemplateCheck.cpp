// The template format's rules, each one tied to what the editing or the rewrite does
// with the lines around a marker.
#include "html/TemplateCheck.h"

#include "PSendMailHTML.h"
#include "PlatformFiles.h"
#include "html/TemplateMarkers.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <string_view>

namespace tessaline {
namespace html {
namespace {

// A line ending in an attribute whose value runs to its closing quote: opening (up
// to and with the value's opening quote), any text without a quote, closing, then
// white space only.
struct LineEnd {
    std::string_view opening;
    std::string_view closing;
};

struct MarkerRule {
    std::string_view marker;
    const char* name;
    const LineEnd* nextLine;       // how the line after the marker must end
    const char* nextLineWanted;    // the same, for the user
};

// The photo and the two image decorations: the rewrite replaces the last <img src="
// of the next line up to its end, so the tag's other attributes stand on the lines
// below. The texture: the rewrite replaces background=" to the line's end and closes
// the tag itself.
const LineEnd kBackgroundEnd{"background=\"", "\">"};
const LineEnd kImageEnd{"<img src=\"", "\""};
const MarkerRule kRules[] = {
    {kBackgroundTextureMarker, "Background texture", &kBackgroundEnd, "end with background=\"FILE\">"},
    {kBackgroundImageMarker, "Background image", &kImageEnd, "end with <img src=\"FILE\""},
    {kUserPhotoMarker, "User photo", &kImageEnd, "end with <img src=\"FILE\""},
    {kSignatureIconMarker, "Signature icon", &kImageEnd, "end with <img src=\"FILE\""},
    {kUserTextMarker, "User text", nullptr, nullptr},
};

// Read by hand, not by std::regex: libstdc++ matches recursively, and a line of
// 100,000 characters overflowed the stack (SIGSEGV) where `template check` should
// have named the line.
bool EndsWith(std::string_view line, const LineEnd& end)
{
    const std::size_t last = line.find_last_not_of(" \t\r\n\f\v");
    if (last == std::string_view::npos)
        return false;
    line = line.substr(0, last + 1);
    if (line.size() < end.opening.size() + end.closing.size() ||
        line.substr(line.size() - end.closing.size()) != end.closing)
        return false;
    // The value's opening quote is the last quote before the closing.
    const std::size_t quote = line.rfind('"', line.size() - end.closing.size() - 1);
    return quote != std::string_view::npos && quote + 1 >= end.opening.size() &&
           line.substr(quote + 1 - end.opening.size(), end.opening.size()) == end.opening;
}

// Whether room holds nothing but spaces and width="digits" / height="digits".
bool OnlySizes(std::string_view room)
{
    std::size_t i = 0;
    while (i < room.size()) {
        if (room[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t digits = std::string_view::npos;
        for (std::string_view name : {"width=\"", "height=\""})
            if (room.substr(i, name.size()) == name)
                digits = i + name.size();
        if (digits == std::string_view::npos)
            return false;
        const std::size_t close = room.find_first_not_of("0123456789", digits);
        if (close == std::string_view::npos || room[close] != '"')
            return false;
        i = close + 1;
    }
    return true;
}

// The most the placeholder writing overwrites at the start of its line: 31 characters
// and a height of up to four digits, then ten spaces.
constexpr std::size_t kPlaceholderRoom = 45;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string At(std::size_t index, const std::string& sentence)
{
    return "line " + std::to_string(index + 1) + ": " + sentence;
}

}  // namespace

std::vector<std::string> CheckTemplate(const std::string& text)
{
    std::vector<std::string> problems;
    const std::vector<std::string> lines = Lines(text);
    std::size_t photoAt = std::string::npos, textAt = std::string::npos;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const MarkerRule* rule = nullptr;
        for (const MarkerRule& r : kRules)
            if (BeginsWithMarker(line, r.marker))
                rule = &r;
        if (!rule) {
            if (line.find("TESSALINE TAG") != std::string::npos)
                problems.push_back(At(i, "looks like a marker but is not one exactly (a marker starts the line, "
                                         "with the case and spaces of docs/templates.md)"));
            continue;
        }
        std::size_t& seen = rule->marker == kUserPhotoMarker ? photoAt : textAt;
        if (rule->marker == kUserPhotoMarker || rule->marker == kUserTextMarker) {
            if (seen != std::string::npos) {
                problems.push_back(At(i, std::string("a second ") + rule->name + " marker; only the first counts"));
                continue;
            }
            seen = i;
        }
        if (i + 1 >= lines.size() || (i + 2 == lines.size() && lines[i + 1].empty())) {
            problems.push_back(At(i, std::string("the ") + rule->name + " marker is the last line; a line must follow it"));
            continue;
        }
        if (rule->nextLine && !EndsWith(lines[i + 1], *rule->nextLine))
            problems.push_back(At(i + 1, std::string("the line after the ") + rule->name + " marker must " +
                                             rule->nextLineWanted));
        if (rule->marker == kUserPhotoMarker) {
            const std::string room = i + 2 < lines.size() ? lines[i + 2].substr(0, kPlaceholderRoom) : "";
            if (room.size() < kPlaceholderRoom || !OnlySizes(room))
                problems.push_back(At(i + 2, "the placeholder line must begin with width=\"W\" height=\"H\" and "
                                             "spaces, 45 characters in all, which the editing overwrites"));
        }
    }
    if (textAt == std::string::npos)
        problems.push_back("there is no User text marker: the user's text has nowhere to go");
    if (photoAt != std::string::npos && textAt != std::string::npos && photoAt > textAt)
        problems.push_back(At(photoAt, "the User photo marker must come before the User text marker"));
    return problems;
}

}  // namespace html
}  // namespace tessaline

bool PSendMailHTML::CheckHTMLTemplate(const PMBString& file, PMBString* problems)
{
    const std::string path = tessaline::platform::NativePath(file.Std());
    std::vector<std::string> found;
    std::ifstream in;
    try {
        tessaline::platform::RequireRegularFile(path);   // a FIFO would be waited on for ever
        in.open(path, std::ios::binary);
    } catch (const std::exception& e) {
        found.push_back(std::string("the template cannot be opened: ") + e.what());
    }
    if (found.empty() && !in) {
        found.push_back("the template " + path + " cannot be opened");
    } else if (found.empty()) {
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        found = tessaline::html::CheckTemplate(text);
    }
    if (problems) {
        std::string joined;
        for (const std::string& p : found)
            joined += p + "\n";
        *problems = PMBString(joined);
    }
    return found.empty();
}
