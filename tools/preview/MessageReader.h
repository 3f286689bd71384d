// Reading a received message for the preview: whatever its sender wrote.
//
// The reader takes any bytes and always ends, in time linear in the input for each
// level of nesting: every loop moves forward through the input or stops, and parts
// nested deeper than kMaxDepth are not entered. Nothing in a message makes it fail;
// what it cannot take apart is kept as raw text with a note that says why, so the
// user sees what the message is. It throws nothing but std::bad_alloc.
//
// What it keeps: the message's From, To, Cc, Subject and Date, the first text/html
// and the first text/plain part without a Content-ID (decoded), every part with a
// Content-ID (decoded, for "cid:" references), and a note for every other part and
// every fault, the first kMaxNotes of them. Texts and the fields kept are converted
// to UTF-8 (encoded words decoded). Memory: the decoded parts and the raw texts,
// never more than three times the input's size in all (a charset conversion may
// triple a byte), beside the input itself; header fields are read where they stand.
#ifndef TESSALINE_TOOLS_PREVIEW_MESSAGEREADER_H
#define TESSALINE_TOOLS_PREVIEW_MESSAGEREADER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tool {
namespace preview {

// Deeper parts are named in a note, not read: a real message nests a few levels.
constexpr unsigned kMaxDepth = 50;
// Notes beyond these are counted, not kept: a message of many tiny faulty parts
// would otherwise make a page many times its size.
constexpr std::size_t kMaxNotes = 100;

struct Field {
    std::string name;    // as written
    std::string value;   // folded lines joined, leading and trailing blanks removed
};

// A part carried for a "cid:" reference.
struct Resource {
    std::string contentId;   // without its angle brackets
    std::string mediaType;   // "type/subtype", lower case
    std::string bytes;       // decoded
};

// Something a user should know about the message, in a sentence; raw holds the
// part's text as it stands in the message when the part could not be read.
struct Note {
    std::string sentence;
    std::string raw;
};

struct ReadMessage {
    std::vector<Field> fields;   // From, To, Cc, Subject, Date: those present
    std::string html;            // the first text/html part; empty when none
    bool hasHtml = false;
    std::string text;            // the first text/plain part; empty when none
    bool hasText = false;
    std::vector<Resource> resources;
    std::vector<Note> notes;     // in the order the parts stand
    std::size_t notesLeftOut = 0;

    // The first field of that name (case-insensitive); nullptr when absent.
    const Field* Find(std::string_view name) const;
};

ReadMessage Read(std::string_view message);

}  // namespace preview
}  // namespace tool

#endif
