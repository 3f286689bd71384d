// The preview page of a read message: one HTML file that shows the header fields,
// a note for everything the reader could not show, and the message's own HTML in a
// sandboxed frame (or its plain text).
//
// The page loads nothing: a Content-Security-Policy on the page and again inside the
// frame allows only inline styles and data: images, so a remote picture, style sheet,
// frame, object, media, prefetch or <base> in the message fetches nothing, and
// DNS prefetching is switched off in both. The
// remote addresses the message names are listed as text instead, so the user sees
// what it wanted.
//
// Size: each picture of the message is written once, as a CSS custom property that
// every "cid:" reference to it uses through a rule, whatever the number of
// references; the page is at most about six times the message's size (that bound is
// met by a message made of quotation marks alone, which all need escaping) plus a
// fixed amount.
#ifndef TESSALINE_TOOLS_PREVIEW_PREVIEWPAGE_H
#define TESSALINE_TOOLS_PREVIEW_PREVIEWPAGE_H

#include "preview/MessageReader.h"

#include <string>

namespace tool {
namespace preview {

// What the page and the frame allow; nothing from any address.
extern const char kContentSecurityPolicy[];

std::string Page(const ReadMessage& message);

}  // namespace preview
}  // namespace tool

#endif
