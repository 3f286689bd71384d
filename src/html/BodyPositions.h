// Internal to the HTML mail: the value of the editing positions before a scan of the
// working file has given them one.
#ifndef TESSALINE_HTML_BODYPOSITIONS_H
#define TESSALINE_HTML_BODYPOSITIONS_H

namespace tessaline {
namespace html {

// Byte offsets in a file are never negative, so this cannot be a real position.
// While the positions hold it, the editing calls leave the working file alone.
constexpr long kNoBodyPosition = -1;

}  // namespace html
}  // namespace tessaline

#endif
