// What the body editing knows of the one template copy in the working HTML file.
// Internal to the HTML mail; not installed.
//
// The editing calls may come in any order and in several sessions on one copy. The
// file is therefore never read back to learn what is the template's and what is the
// user's: the first full scan of an untouched copy takes the template's tail (what
// follows the text position), and from then on the file is seen as
//
//   head      the template's own, up to the text position; the text edits never
//             write it (the placeholder attributes lie in it)
//   text      the text given last, in its stored form
//   tail      the template's tail, in its stored form
//   end       CR, CR, LF once the editing has been ended (StopBody, SetBody)
//   blanks    spaces where longer content stood before; the file never shrinks
//
// Each edit writes only from the first byte that changes, in one positioned write,
// with the blanks for content that got shorter in the same write: a keystroke costs
// about one write of the tail, and the hundredth erase no more than the first.
//
// A write that fails (a full disk) leaves the file in a state nobody knows: the copy
// is then spoilt, no further edit is written, and Failure() says why until the next
// copy of a template.
#ifndef TESSALINE_HTML_WORKINGCOPY_H
#define TESSALINE_HTML_WORKINGCOPY_H

#include "PFailureKind.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaline {
namespace html {

class WorkingCopy {
public:
    // A fresh copy of a template is in the file: nothing of it is known, no text is
    // in it, and none has been given for it.
    void NewCopy();
    // The file is no longer what this object made of it (changed by someone else):
    // what is known of its layout is dropped, the text given and the failure stay.
    void Forget();

    // Whether nothing has been written behind the text position of this copy, so
    // that the template's tail can still be read from the file.
    bool Untouched() const { return !itsWritten; }
    bool KnowsTail() const { return itsKnowsTail; }
    // What a full scan of the untouched copy found: the text position, whether the
    // User-text marker was there, the tail as the scan collected it, and the
    // charset the template's head names ("" for none).
    void Learn(long textPosition, bool marker, const std::string& tail, const std::string& pageCharset);
    long TextPosition() const { return itsTextPosition; }
    bool Marker() const { return itsMarker; }
    const std::string& Tail() const { return itsTail; }
    // Where the text shown in the file ends.
    long TextEnd() const { return itsTextPosition + static_cast<long>(itsShown.size()); }

    // The text that the file is to hold, the charset it is in, and whether the
    // editing is ended.
    void Give(const std::string& text) { itsGiven = text; }
    // The text given last as the file shows it ("" until it has been written).
    const std::string& ShownText() const { return itsWritten ? itsGiven : kNone; }
    void SetTextCharset(const std::string& charset) { itsTextCharset = charset; }
    void End(bool ended) { itsEnded = ended; }

    // Makes the file at path hold the given text, the tail and, when ended, the
    // closing line end, behind the text position (KnowsTail() must be true). Where
    // the template names another charset than the text's, the text's characters
    // outside ASCII are written as numeric character references ("&#246;"), which
    // mean the same character in a page of any charset.
    // `blankRest` applies UpdateBody's rule that the rest of the file is blanked
    // whether or not the content got shorter. False when nothing was written: the
    // copy is spoilt (now or before), or the file could not be opened.
    bool Show(const std::string& path, bool blankRest);

    // Spoils the copy with the reason given and its kind: a file that could not be
    // read or written, unless told otherwise (a template without its marker is the
    // template's fault, not the disk's). The first reason stays.
    void Fail(const std::string& reason, PFailureKind kind = PFailureKind::kFile);
    bool Failed() const { return !itsFailure.empty(); }
    const std::string& Failure() const { return itsFailure; }
    PFailureKind FailureKind() const { return itsFailureKind; }

private:
    static const std::string kNone;
    bool itsKnowsTail = false;
    bool itsMarker = false;
    long itsTextPosition = 0;
    std::string itsTail;         // as the scan collected it
    std::string itsPageCharset;  // the template's own, "" for none
    std::string itsTextCharset;  // the given text's

    // The tail as it stands in the file, held twice at different places within a
    // memory page, so that one of them is always quick to write (see the source).
    class StoredTail {
    public:
        StoredTail() = default;
        StoredTail(const StoredTail& other) { Assign(other.For(0)); }
        StoredTail& operator=(const StoredTail& other);
        void Assign(std::string_view stored);
        std::size_t Size() const { return itsSize; }
        // The copy to write at fileOffset.
        std::string_view For(long fileOffset) const;

    private:
        std::string itsBytes;
        std::size_t itsSize = 0;
        std::size_t itsAt[2] = {0, 0};
    };
    StoredTail itsStoredTail;

    bool itsWritten = false;     // text and tail stand behind the text position
    std::string itsShown;        // the stored text that the file holds
    bool itsShownEnded = false;  // the closing line end stands behind the tail
    long itsSize = 0;            // the file's size after the last write
    // The file may hold bytes that the layout above does not tell: a zero byte, at
    // which the blanking stops, or content written by someone else. Then the rest of
    // the file is read to find where the blanking ends, as it is done without a layout.
    bool itsUnknownBytes = false;

    std::string itsGiven;
    bool itsEnded = false;
    std::string itsFailure;
    PFailureKind itsFailureKind = PFailureKind::kNone;
};

}  // namespace html
}  // namespace tessaline

#endif
