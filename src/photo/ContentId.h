// Content-IDs of the photo mail's inline resources.
//
// Form: "<" HHHHHHHH "." TTTTT "@" host ">", at most 79 characters, where H are the
// eight hexadecimal digits of the time with each digit shifted by the resource index
// (so the four resources of one object differ even within one second), T the five
// lowest decimal digits of the calling thread's kernel id and host the local host
// name (platform/Util.h, LocalHostName) cut to 62 characters. Internal to the library.
#ifndef TESSALINE_PHOTO_CONTENTID_H
#define TESSALINE_PHOTO_CONTENTID_H

#include <cstdint>
#include <string>

namespace tessaline {
namespace photo {

// Resource indices, in the order the Content-IDs are made.
enum ResourceIndex { kPhotoIndex = 0, kBkgTexIndex = 1, kBkgImgIndex = 2, kIconIndex = 3 };

// The Content-ID text, angle brackets included, from its inputs.
std::string MakeContentId(std::uint32_t time, unsigned index, unsigned long threadId,
                          const std::string& hostName);

}  // namespace photo
}  // namespace tessaline

#endif
