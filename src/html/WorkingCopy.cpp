#include "html/WorkingCopy.h"

#include "PlatformFiles.h"
#include "mime/TextEncoding.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace tessaline {
namespace html {

namespace {

// What StopBody writes behind the tail: CR LF written as text, so CR, CR, LF.
constexpr std::string_view kEndStored = "\r\r\n";

// A memory page, and how far ahead of the source a write may not start within one.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kAliasWindow = 128;

std::size_t Length(std::size_t text, std::size_t tail, bool ended)
{
    return text + tail + (ended ? kEndStored.size() : 0);
}

// The host's text as the page can carry it. A page in another charset than the
// host's texts (a UTF-8 template on a Windows host, whose texts are in the ANSI
// code page) would show its letters garbled; numeric character references name
// the same characters in a page of any charset. A charset the system cannot decode
// leaves the text as it is, as before.
std::string InPageCharset(const std::string& text, const std::string& textCharset, const std::string& pageCharset)
{
    if (pageCharset.empty() || mime::SameCharset(textCharset, pageCharset) ||
        mime::IsAscii(text))
        return text;
    std::u32string points;
    if (!platform::DecodeText(text, textCharset, &points))
        return text;
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char32_t c : points) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
    }
    return out;
}

}  // namespace

const std::string WorkingCopy::kNone;

void WorkingCopy::Forget()
{
    itsKnowsTail = false;
    itsMarker = false;
    itsTextPosition = 0;
    itsTail.clear();
    itsStoredTail.Assign(std::string_view());
    itsWritten = false;
    itsShown.clear();
    itsShownEnded = false;
    itsSize = 0;
    itsUnknownBytes = false;
}

void WorkingCopy::NewCopy()
{
    Forget();
    itsGiven.clear();
    itsEnded = false;
    itsFailure.clear();
    itsFailureKind = PFailureKind::kNone;
}

void WorkingCopy::Learn(long textPosition, bool marker, const std::string& tail, const std::string& pageCharset)
{
    itsKnowsTail = true;
    itsPageCharset = pageCharset;
    itsMarker = marker;
    itsTextPosition = textPosition;
    itsTail = tail;
    const std::string stored = platform::StoredText(tail);
    if (stored.find('\0') != std::string::npos)
        itsUnknownBytes = true;
    itsStoredTail.Assign(stored);
}

WorkingCopy::StoredTail& WorkingCopy::StoredTail::operator=(const StoredTail& other)
{
    if (this != &other)
        Assign(other.For(0));
    return *this;
}

void WorkingCopy::StoredTail::Assign(std::string_view stored)
{
    // One copy starts on a page boundary, the other half a page into a page. The
    // places depend on where the bytes are, so a copy of this object places anew.
    const std::string bytes(stored);
    itsSize = bytes.size();
    const std::size_t span = (itsSize + kPage - 1) / kPage * kPage;
    itsBytes.assign(kPage + span + kPage / 2 + itsSize, '\0');
    const auto address = reinterpret_cast<std::uintptr_t>(itsBytes.data());
    itsAt[0] = (kPage - address % kPage) % kPage;
    itsAt[1] = itsAt[0] + span + kPage / 2;
    for (std::size_t at : itsAt)
        itsBytes.replace(at, itsSize, bytes);
}

std::string_view WorkingCopy::StoredTail::For(long fileOffset) const
{
    // Copying into the page cache is an order of magnitude slower when the file
    // position lies just a little ahead of the source within a page (measured: 200 KB
    // in 125 us instead of 10 us when 1 to 31 bytes ahead). As the text grows, every
    // position comes by; of two copies half a page apart, one is always far from it.
    const std::size_t ahead = static_cast<std::size_t>(fileOffset) % kPage;
    const std::size_t at = ahead >= 1 && ahead < kAliasWindow ? itsAt[1] : itsAt[0];
    return std::string_view(itsBytes).substr(at, itsSize);
}

void WorkingCopy::Fail(const std::string& reason, PFailureKind kind)
{
    if (Failed())
        return;
    itsFailure = reason;
    itsFailureKind = kind;
}

bool WorkingCopy::Show(const std::string& path, bool blankRest)
{
    if (Failed() || !itsKnowsTail)
        return false;
    const std::string text = platform::StoredText(InPageCharset(itsGiven, itsTextCharset, itsPageCharset));
    platform::StoredFile file;
    auto spoil = [&] {
        Fail("the text could not be written to the working HTML file " + path + ": " + file.Error());
        return false;
    };
    if (!file.Open(path))
        return spoil();
    const long size = file.Size();
    if (size < 0)
        return spoil();
    if (itsWritten && size != itsSize)
        itsUnknownBytes = true;   // someone else has been writing
    if (text.find('\0') != std::string::npos)
        itsUnknownBytes = true;

    const std::string_view end = itsEnded ? kEndStored : std::string_view();
    const std::size_t oldLength = itsWritten ? Length(itsShown.size(), itsStoredTail.Size(), itsShownEnded) : 0;
    const std::size_t newLength = Length(text.size(), itsStoredTail.Size(), itsEnded);
    const long contentEnd = itsTextPosition + static_cast<long>(newLength);

    // Everything in front of the first byte that differs stays as it is.
    std::size_t same = 0;
    if (itsWritten)
        same = static_cast<std::size_t>(
            std::mismatch(text.begin(), text.begin() + std::min(text.size(), itsShown.size()), itsShown.begin())
                .first
            - text.begin());
    long from = itsTextPosition + static_cast<long>(same);
    std::string_view textPart = std::string_view(text).substr(same);
    std::string_view tailPart = itsStoredTail.For(itsTextPosition + static_cast<long>(text.size()));
    std::string_view endPart = end;
    if (itsWritten && same == text.size() && same == itsShown.size()) {
        // The same text: at most the closing line end comes or goes.
        from = itsTextPosition + static_cast<long>(text.size() + itsStoredTail.Size());
        tailPart = std::string_view();
        if (itsShownEnded)
            endPart = std::string_view();
    }
    // Where the layout tells what follows the content, the blanks for the content
    // that got shorter go into the same write.
    const bool layoutKnown = itsWritten && !itsUnknownBytes;
    const std::string blanks(layoutKnown && oldLength > newLength ? oldLength - newLength : 0, ' ');
    if (!(textPart.empty() && tailPart.empty() && endPart.empty() && blanks.empty())
        && !file.WriteAt(from, {textPart, tailPart, endPart, blanks}))
        return spoil();

    if (!layoutKnown && (blankRest || (itsWritten && newLength < oldLength)) && size > contentEnd) {
        // Every byte behind the content becomes a space, up to a zero byte or the end.
        std::string rest;
        if (!file.ReadAt(contentEnd, static_cast<std::size_t>(size - contentEnd), rest))
            return spoil();
        const std::size_t stop = std::min(rest.find('\0'), rest.size());
        if (stop > 0 && !file.WriteAt(contentEnd, {std::string(stop, ' ')}))
            return spoil();
    }

    itsWritten = true;
    itsShown = text;
    itsShownEnded = itsEnded;
    itsSize = std::max(size, contentEnd);
    if (!file.Close())
        return spoil();
    return true;
}

}  // namespace html
}  // namespace tessaline
