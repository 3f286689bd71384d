// Reading a received message for the preview: whatever its sender wrote.
//
// The reader takes any bytes and always ends, in time linear in the input for each
// level of nesting: every loop moves forward through the input or stops, and parts
// (multiparts and forwarded messages alike) nested deeper than kMaxDepth are not
// entered. Nothing in a message makes it fail; what it cannot take apart is kept as
// raw text with a note that says why, so the user sees what the message is. It
// throws nothing but std::bad_alloc.
//
// What it keeps, in the order the parts stand, as a mail program shows them: the
// message's From, To, Cc, Subject and Date with their encoded words decoded; each
// text part shown inline (plain text reflowed where it is format=flowed); of a
// multipart/alternative only the richest part it can show, with a note that a text
// version exists; the first HTML part of each message (a later one is listed, so that
// a page holds each picture once); a forwarded message (message/rfc822) as a message
// of its own; every part with a Content-ID (decoded, for "cid:" references, within
// its own message); and every other part as an attachment with its decoded file
// name, type and size, and a note for every fault. Of attachments, notes and shown
// parts together the first kMaxNotes are kept, the rest counted. Texts and fields
// are UTF-8. Memory: the decoded parts and the raw texts, never more than three times
// the input's size in all (a charset conversion may triple a byte), beside the input
// itself and at most one decoded copy of a forwarded message that its sender encoded;
// header fields are read where they stand.
#ifndef TESSALINE_TOOLS_PREVIEW_MESSAGEREADER_H
#define TESSALINE_TOOLS_PREVIEW_MESSAGEREADER_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool {
namespace preview {

// Deeper parts are named in a note, not read: a real message nests a few levels.
constexpr unsigned kMaxDepth = 50;
// Blocks beyond these are counted, not kept: a message of many tiny parts would
// otherwise make a page many times its size.
constexpr std::size_t kMaxNotes = 100;

struct Field {
    std::string name;    // as the reader names it ("From", "Subject", ...)
    std::string value;   // unfolded, encoded words decoded, blanks at the ends removed,
                         // the domains of From, To and Cc in Unicode (DomainsAsWritten)
};

// A part carried for a "cid:" reference.
struct Resource {
    std::string contentId;   // without its angle brackets
    std::string mediaType;   // "type/subtype", lower case
    std::string bytes;       // decoded
};

struct ReadMessage;

// One thing the page shows, where it stands in the message.
struct Block {
    enum class Kind {
        kHtml,         // text: the HTML, UTF-8
        kText,         // text: the plain text, UTF-8, reflowed if it was flowed
        kNote,         // text: a sentence the reader must know; raw: the part as it stands when it could not be read
        kAside,        // text: a sentence worth knowing but no warning (a text version beside the HTML)
        kAttachment,   // fileName (may be empty), mediaType, size: a part not shown inline
        kMessage,      // message: a forwarded message
    };
    Kind kind = Kind::kNote;
    std::string text;
    std::string raw;
    std::string fileName;
    std::string mediaType;
    std::size_t size = 0;
    std::shared_ptr<const ReadMessage> message;
};

struct ReadMessage {
    std::vector<Field> fields;   // From, To, Cc, Subject, Date: those present
    std::vector<Block> blocks;   // in the order the parts stand
    std::vector<Resource> resources;   // this message's own; a forwarded one has its own
    std::size_t notesLeftOut = 0;      // blocks not kept; counted in the outermost message only

    // The first field of that name (case-insensitive); nullptr when absent.
    const Field* Find(std::string_view name) const;
};

ReadMessage Read(std::string_view message);

// A header field's text as a user reads it: encoded words (RFC 2047, Q and B, in any
// charset the converter knows) decoded to UTF-8, white space between two adjacent
// encoded words dropped, adjacent words of one charset joined before decoding (a
// character may be split between them), a malformed word left as written.
std::string DecodeHeaderText(std::string_view text);

// An address field's text with every domain written in A-labels (xn--...) shown in
// Unicode, as its writer wrote it; a domain that is no valid A-label form stays.
std::string DomainsAsWritten(std::string_view text);

}  // namespace preview
}  // namespace tool

#endif
