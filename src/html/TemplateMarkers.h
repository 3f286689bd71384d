// The marker comments of an HTML template and how a line is recognised as one.
//
// Shared by the body editing of the HTML mail and by the photo mail's rewrite, so
// that both read a template the same way. Internal; not installed.
#ifndef TESSALINE_HTML_TEMPLATEMARKERS_H
#define TESSALINE_HTML_TEMPLATEMARKERS_H

#include <string>
#include <string_view>

namespace tessaline {
namespace html {

// The line after this one holds the photo's image tag; the line after that is the
// placeholder attribute line, whose first characters the editing overwrites.
inline constexpr std::string_view kUserPhotoMarker =
    "<!-- TESSALINE TAG ! User Photo at the begining of the next line -->";
// The user's text goes right behind the line that follows this one.
inline constexpr std::string_view kUserTextMarker =
    "<!-- TESSALINE TAG ! User text starts the next line -->";
inline constexpr std::string_view kSignatureIconMarker =
    "<!-- TESSALINE TAG ! Signature Icon at the begining of the next line -->";
// Two spaces before the closing "-->": templates in use are written that way.
inline constexpr std::string_view kBackgroundImageMarker =
    "<!-- TESSALINE TAG ! Background image at the begining of the next line  -->";
inline constexpr std::string_view kBackgroundTextureMarker =
    "<!-- TESSALINE TAG ! Background texture at the end of the next line -->";

// A line begins with a marker when its first characters are exactly the marker's,
// byte for byte; whatever follows on the line does not matter. Leading spaces, a
// different case or spacing, or a line shorter than the marker: no match.
inline bool BeginsWithMarker(std::string_view line, std::string_view marker)
{
    return line.size() >= marker.size() && line.compare(0, marker.size(), marker) == 0;
}

}  // namespace html
}  // namespace tessaline

#endif
