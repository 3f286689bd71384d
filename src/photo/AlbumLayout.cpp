#include "photo/AlbumLayout.h"

#include <cctype>
#include <cstdint>

namespace tessaline {
namespace photo {

namespace {

// Where the digits of the attribute's value begin and end (the value in double
// quotes after name="), or npos when the line has none.
std::pair<std::size_t, std::size_t> AttributeValue(const std::string& line, const std::string& name)
{
    const std::string key = name + "=\"";
    for (std::size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
        // "height" must not be found inside "data-height", nor "width" in "max-width".
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(line[at - 1])) || line[at - 1] == '-'))
            continue;
        const std::size_t begin = at + key.size();
        const std::size_t end = line.find('"', begin);
        if (end == std::string::npos)
            return {std::string::npos, std::string::npos};
        return {begin, end};
    }
    return {std::string::npos, std::string::npos};
}

unsigned long NumberIn(const std::string& text)
{
    if (text.empty() || text.size() > 6)
        return 0;
    unsigned long value = 0;
    for (unsigned char c : text) {
        if (!std::isdigit(c))
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The attribute line with its height="" made the photo's proportions at its width.
std::string Sized(std::string line, const PhotoCopy& copy)
{
    if (copy.width == 0 || copy.height == 0)
        return line;
    const auto width = AttributeValue(line, "width");
    const auto height = AttributeValue(line, "height");
    if (width.first == std::string::npos || height.first == std::string::npos)
        return line;
    const unsigned long shown = NumberIn(line.substr(width.first, width.second - width.first));
    if (shown == 0)
        return line;
    const std::uint64_t scaled =
        (static_cast<std::uint64_t>(shown) * copy.height + copy.width / 2) / copy.width;
    line.replace(height.first, height.second - height.first, std::to_string(scaled == 0 ? 1 : scaled));
    return line;
}

// Where the tag the attribute line continues ends: behind its first ">" outside a
// quoted value; npos when the line does not end it.
std::size_t TagEnd(const std::string& line)
{
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string::npos;
}

}  // namespace

std::string ImageLineWithReference(const std::string& line, const std::string& reference)
{
    return line.substr(0, line.rfind("<img src=\"")) + " <img src=\"cid:" + reference + "\"";
}

std::string RepeatPhotoBlock(const std::string& imageLine, const std::string& attributeLine,
                             const std::vector<PhotoCopy>& copies)
{
    const std::size_t end = TagEnd(attributeLine);
    const std::string tag = end == std::string::npos ? attributeLine : attributeLine.substr(0, end);
    std::string block;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const bool last = i + 1 == copies.size();
        block += ImageLineWithReference(imageLine, copies[i].reference);
        block += '\n';
        block += Sized(last ? attributeLine : tag, copies[i]);
        if (!last)
            block += end == std::string::npos ? "><br>" : "<br>";
        block += '\n';
    }
    return block;
}

std::string AlbumCopyName(const std::string& first, unsigned number)
{
    const std::size_t dot = first.rfind('.');
    const std::size_t slash = first.find_last_of("/\\");
    const std::string suffix = "-" + std::to_string(number);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0)
        return first + suffix;
    return first.substr(0, dot) + suffix + first.substr(dot);
}

std::string AlbumContentId(const std::string& first, unsigned number)
{
    const std::size_t at = first.rfind('@');
    const std::string mark = "." + std::to_string(number);
    if (at == std::string::npos)
        return first.size() >= 2 ? first.substr(0, first.size() - 1) + mark + ">" : "<" + mark.substr(1) + ">";
    return first.substr(0, at) + mark + first.substr(at);
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace photo
}  // namespace tessaline
