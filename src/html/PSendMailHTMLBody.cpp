// Editing the user's text and the photo placeholder inside the working HTML file.
//
// The file is edited in place, in text mode, at byte offsets remembered between
// calls. Nothing is ever cut from the file: text written over older, longer text
// leaves the rest behind, which is why UpdateBody blanks what follows its tail.

#include "PSendMailHTML.h"

#include "PlatformFiles.h"
#include "html/BodyPositions.h"
#include "html/TemplateMarkers.h"

#include <cstdint>
#include <cstdio>

using tessaline::html::kNoBodyPosition;
using tessaline::platform::TextFile;

namespace {

// The width that UpdatePlaceHolder writes, whatever the photo's size.
constexpr unsigned long kScaledWidth = 350;
// Blanks what is left of a longer old value on the placeholder attribute line.
constexpr const char* kScaledTrailer = "\"          ";

struct ScanOutcome {
    bool textMarker = false;           // the User-text marker was found
    bool placeholder = false;          // the placeholder attributes were written
    long position = kNoBodyPosition;   // where the user's text goes
};

// One pass over the working file, as StartBody and UpdatePlaceHolder both need it.
// Behind the first User-photo marker and its photo line, `attributes` is written over
// the start of the placeholder attribute line. At the User-text marker the line
// after it is read and the position behind that line kept; from that line on every
// line read is appended, with an LF, to `collected` when it is given. With
// `stopWhenBoth` the pass ends as soon as both markers have been dealt with;
// otherwise it goes to the end of the file. A file that cannot be opened or read
// ends the pass as a file without markers would.
ScanOutcome ScanWorkingFile(const PMBString& path, const std::string& attributes,
                            std::string* collected, bool stopWhenBoth)
{
    ScanOutcome outcome;
    TextFile file;
    if (!file.Open(tessaline::platform::NativePath(path.Std()), TextFile::kReadWrite))
        return outcome;

    using tessaline::html::BeginsWithMarker;
    std::string line;
    bool atEnd = false;
    auto readLine = [&] {
        if (!file.ReadLine(line))
            atEnd = true;
    };
    auto collect = [&] {
        if (collected) {
            *collected += line;
            *collected += '\n';
        }
    };

    long textPosition = kNoBodyPosition;
    do {
        readLine();
        if (outcome.textMarker) {
            collect();
        } else if (BeginsWithMarker(line, tessaline::html::kUserTextMarker)) {
            readLine();
            textPosition = file.Tell();
            outcome.textMarker = true;
            collect();
            if (stopWhenBoth && outcome.placeholder)
                break;
        }
        // Looks at the line just dealt with, which after the User-text marker is the
        // line behind it.
        if (!outcome.placeholder && BeginsWithMarker(line, tessaline::html::kUserPhotoMarker)) {
            readLine();   // the photo line; the attribute line starts right behind it
            file.Write(attributes);
            outcome.placeholder = true;
            if (stopWhenBoth && outcome.textMarker)
                break;
        }
    } while (!atEnd);

    const long endPosition = file.Tell();
    const bool failed = file.Failed();
    file.Close();
    if (failed)
        return ScanOutcome();
    outcome.position = outcome.textMarker ? textPosition : endPosition;
    return outcome;
}

std::string PlaceholderAttributes(const PMBString& width, const PMBString& height, const char* trailer)
{
    return "width=\"" + width.Std() + "\" height=\"" + height.Std() + trailer;
}

// height * 350 / width + 1, truncated toward zero, with height read as an unsigned
// and width as a signed 32-bit number. A width of 0, or a result that a 32-bit
// height cannot hold, gives `fallback` instead of a meaningless number.
PMBString ScaledHeight(unsigned long width, unsigned long height, unsigned long fallback)
{
    const double scaled = static_cast<double>(static_cast<std::uint32_t>(height)) * double(kScaledWidth)
                          / static_cast<double>(static_cast<std::int32_t>(width)) + 1.0;
    if (!(scaled > -2147483649.0 && scaled < 2147483648.0))   // also false for NaN
        return UIntToPString(fallback);
    return SIntToPString(static_cast<long>(scaled));
}

// Rewrites every byte from the current position to the end of the file as a
// space, stopping early at a zero byte or when the file fails.
void BlankToEnd(TextFile& file)
{
    for (;;) {
        const long at = file.Tell();
        const int c = file.ReadChar();
        if (c == EOF || c == 0)
            return;
        // One space for each stored byte: a CR LF read as one LF gets its CR blanked
        // now and its LF, then read alone, on the next turn.
        if (!file.Seek(at) || !file.Write(" "))
            return;
    }
}

}  // namespace

bool PSendMailHTML::StartBody()
{
    *itsBodyTail = "\r\n";
    itsBodyText->clear();
    const ScanOutcome outcome = ScanWorkingFile(
        itsTempHTMLName,
        PlaceholderAttributes(UIntToPString(itsImageWidth), UIntToPString(itsImageHeight), "\""),
        itsBodyTail.get(), false);
    itsBodyEnd = outcome.position;
    itsBodyStart = itsBodyEnd;
    return outcome.textMarker;
}

PMBString PSendMailHTML::AddBody(char c)
{
    if (itsBodyEnd != kNoBodyPosition) {
        TextFile file;
        if (file.Open(tessaline::platform::NativePath(itsTempHTMLName.Std()), TextFile::kReadWrite)
            && file.Seek(itsBodyEnd)) {
            file.Write(std::string(1, c));
            itsBodyEnd = file.Tell();
            file.Write(*itsBodyTail);
        }
    }
    itsBodyText->push_back(c);
    return PMBString(*itsBodyText);
}

void PSendMailHTML::UpdateBody(const PMBString& text)
{
    if (itsBodyStart != kNoBodyPosition) {
        TextFile file;
        if (file.Open(tessaline::platform::NativePath(itsTempHTMLName.Std()), TextFile::kReadWrite)
            && file.Seek(itsBodyStart)) {
            file.Write(text.Std());
            itsBodyEnd = file.Tell();
            file.Write(*itsBodyTail);
            if (file.Good())
                BlankToEnd(file);
        }
    }
    *itsBodyText = text.Std();
}

void PSendMailHTML::StopBody()
{
    if (itsBodyEnd != kNoBodyPosition) {
        TextFile file;
        if (file.Open(tessaline::platform::NativePath(itsTempHTMLName.Std()), TextFile::kReadWrite)
            && file.Seek(itsBodyEnd))
            file.Write(*itsBodyTail + "\r\n");
    }
    itsBodyTail->clear();
}

void PSendMailHTML::SetBody(const PMBString& body)
{
    if (!StartBody())
        return;
    itsBodyTail->insert(0, body.Std());
    StopBody();
}

bool PSendMailHTML::UpdatePlaceHolder(unsigned long width, unsigned long height)
{
    const ScanOutcome outcome = ScanWorkingFile(
        itsTempHTMLName,
        PlaceholderAttributes(UIntToPString(kScaledWidth), ScaledHeight(width, height, itsImageHeight),
                              kScaledTrailer),
        nullptr, true);
    itsBodyEnd = outcome.position;
    itsBodyStart = itsBodyEnd;
    return outcome.placeholder;
}
