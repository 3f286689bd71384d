// The files that travel inside a photo mail as inline parts: its decorations and its
// photos, each one row of the same list, so that every part is made by one piece of
// code. Internal to the photo mail; not installed.
#ifndef TESSALINE_PHOTO_INLINERESOURCE_H
#define TESSALINE_PHOTO_INLINERESOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaline {
namespace photo {

// In the order the parts follow the HTML.
enum class ResourceRole { kBackgroundTexture, kBackgroundImage, kSignatureIcon, kPhoto };

// What one part is made of. A photo's copy is remembered as written (recorded, with
// its size, digest and time of change): one cut short or replaced before the send
// fails it rather than going out as a broken or foreign picture. A decoration is
// not recorded, and one that cannot be read is only left out.
struct InlineResource {
    ResourceRole role = ResourceRole::kPhoto;
    std::string file;        // the working copy, in the library's path form
    std::string contentId;   // with its angle brackets
    std::string shownName;   // the name the part carries (the source's, for a photo)
    unsigned long width = 0;    // a photo's size as shown; 0 x 0 when not known
    unsigned long height = 0;
    bool recorded = false;
    std::uint64_t size = 0;
    std::size_t digest = 0;
    std::int64_t changed = 0;
};

// The image subtype the part is labelled with: the decorations are GIFs, the photos
// JPEGs.
inline const char* SubtypeOf(ResourceRole role)
{
    return role == ResourceRole::kPhoto ? "jpeg" : "gif";
}

}  // namespace photo
}  // namespace tessaline

#endif
