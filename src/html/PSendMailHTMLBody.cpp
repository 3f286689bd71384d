// Editing the user's text and the photo placeholder inside the working HTML file.
//
// The file is edited in place, at byte offsets. The scans read it in text mode, as
// the template format is defined; the text edits go through the copy's layout
// (html/WorkingCopy.h), which keeps the template's tail as it was before any text
// was written, so that no order of the calls can take the user's text for the
// template's or cut the template short.

#include "PSendMailHTML.h"

#include "PlatformFiles.h"
#include "html/BodyPositions.h"
#include "html/TemplateMarkers.h"
#include "html/WorkingCopy.h"
#include "mime/TextEncoding.h"
#include "NTessalineConfig.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

using tessaline::html::kNoBodyPosition;
using tessaline::html::WorkingCopy;
using tessaline::platform::TextFile;

namespace {

// The width that UpdatePlaceHolder writes, whatever the photo's size.
constexpr unsigned long kScaledWidth = 350;
// Blanks what is left of a longer old value on the placeholder attribute line.
constexpr const char* kScaledTrailer = "\"          ";

struct ScanOutcome {
    bool opened = false;               // the file could be opened and read
    bool textMarker = false;           // the User-text marker was found
    bool placeholder = false;          // the placeholder attributes were written
    long position = kNoBodyPosition;   // where the user's text goes
    std::string writeError;            // why the attributes could not be written
    std::string pageCharset;           // the head's <meta> charset, "" for none
};

// One pass over the working file, as StartBody and UpdatePlaceHolder both need it.
// Behind the first User-photo marker and its photo line, `attributes` (when given)
// is written over the start of the placeholder attribute line. At the User-text
// marker the line after it is read and the position behind that line kept; from
// that line on every line read is appended, with an LF, to `collected` when it is
// given. With `stopWhenBoth` the pass ends as soon as both markers have been dealt
// with; with a `limit` it reads no line that starts at or behind that offset;
// otherwise it goes to the end of the file. A file that cannot be opened or read
// ends the pass as a file without markers would.
ScanOutcome ScanWorkingFile(const PMBString& path, const std::string* attributes, std::string* collected,
                            bool stopWhenBoth, long limit)
{
    ScanOutcome outcome;
    TextFile file;
    if (!file.Open(tessaline::platform::NativePath(path.Std()), attributes ? TextFile::kReadWrite : TextFile::kRead))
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
    std::string head;   // up to the User-text marker, for its <meta> charset
    do {
        if (limit != kNoBodyPosition && file.Tell() >= limit)
            break;
        readLine();
        if (outcome.textMarker) {
            collect();
        } else if (BeginsWithMarker(line, tessaline::html::kUserTextMarker)) {
            outcome.pageCharset = tessaline::mime::HtmlMetaCharset(head);
            readLine();
            textPosition = file.Tell();
            outcome.textMarker = true;
            collect();
            if (stopWhenBoth && outcome.placeholder)
                break;
        } else {
            head += line;
            head += '\n';
        }
        // Looks at the line just dealt with, which after the User-text marker is the
        // line behind it.
        if (!outcome.placeholder && BeginsWithMarker(line, tessaline::html::kUserPhotoMarker)) {
            readLine();   // the photo line; the attribute line starts right behind it
            if (attributes) {
                if (!file.Write(*attributes)) {
                    outcome.writeError = std::strerror(errno);
                    break;
                }
                outcome.placeholder = true;
            }
            if (stopWhenBoth && outcome.textMarker)
                break;
        }
    } while (!atEnd);

    const long endPosition = file.Tell();
    const bool failed = file.Failed();
    file.Close();
    if (failed) {
        ScanOutcome none;
        none.writeError = outcome.writeError;
        return none;
    }
    outcome.opened = true;
    if (outcome.textMarker)
        outcome.position = textPosition;
    else   // behind a template without the marker stands the text: the head ends at the limit
        outcome.position = limit != kNoBodyPosition && endPosition >= limit ? limit : endPosition;
    return outcome;
}

// The scan of StartBody (collecting the tail into `tail`) or of UpdatePlaceHolder
// (no tail; it ends once both markers are dealt with). Once text has been written
// into this copy, only the template's head is scanned: behind it stand the text and
// the tail, which are no longer the template's own to be read. A failed attribute
// write spoils the copy.
ScanOutcome Scan(WorkingCopy& copy, const PMBString& path, const std::string& attributes, std::string* tail)
{
    auto checked = [&](ScanOutcome outcome) {
        if (!outcome.writeError.empty())
            copy.Fail("the placeholder size could not be written to the working HTML file "
                      + tessaline::platform::NativePath(path.Std()) + ": " + outcome.writeError);
        return outcome;
    };
    if (!copy.Untouched()) {
        ScanOutcome outcome = ScanWorkingFile(path, &attributes, nullptr, false, copy.TextPosition());
        if (!outcome.opened
            || (outcome.position == copy.TextPosition() && outcome.textMarker == copy.Marker())) {
            if (tail)
                *tail = outcome.opened ? copy.Tail() : std::string("\r\n");
            return checked(outcome);
        }
        // Not the head the text was written behind: someone else has changed the
        // file, which is then taken as it stands.
        copy.Forget();
    }
    if (tail)
        *tail = "\r\n";
    ScanOutcome outcome = ScanWorkingFile(path, &attributes, tail, tail == nullptr, kNoBodyPosition);
    if (tail && outcome.opened)
        copy.Learn(outcome.position, outcome.textMarker, *tail, outcome.pageCharset);
    return checked(outcome);
}

// Makes the file hold the text given last. The text edits need the template's
// tail; where only UpdatePlaceHolder has scanned this copy (its pass ends early),
// the untouched copy is read through once more, writing nothing.
bool ShowText(WorkingCopy& copy, const PMBString& path, bool blankRest)
{
    const std::string native = tessaline::platform::NativePath(path.Std());
    if (!copy.KnowsTail() && !copy.Failed()) {
        std::string tail = "\r\n";
        const ScanOutcome outcome = ScanWorkingFile(path, nullptr, &tail, false, kNoBodyPosition);
        if (!outcome.opened) {
            copy.Fail("the text could not be written: the working HTML file " + native + " could not be read");
            return false;
        }
        copy.Learn(outcome.position, outcome.textMarker, tail, outcome.pageCharset);
    }
    return copy.Show(native, blankRest);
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

}  // namespace

bool PSendMailHTML::StartBody()
{
    itsBodyText->clear();
    // Once per editing session: a read of the preference tree at every keystroke
    // cost a quarter of an edit's floor (bench_editing, 20 KB).
    const PMBString charset = NTessalineConfig::GetTextCharset();
    if (charset.IsEmpty()) {
        // The text cannot be written without it; a later send must not go out
        // without the text as if all were well.
        itsWorkingCopy->Fail("the text cannot be written: " + NTessalineConfig::LastError().Std(),
                             PFailureKind::kSettings);
        SetLastError(PMBString(itsWorkingCopy->Failure()), itsWorkingCopy->FailureKind(), PFailureStep::kSettings);
        return false;
    }
    itsWorkingCopy->SetTextCharset(charset.Std());
    const ScanOutcome outcome = Scan(
        *itsWorkingCopy, itsTempHTMLName,
        PlaceholderAttributes(UIntToPString(itsImageWidth), UIntToPString(itsImageHeight), "\""),
        itsBodyTail.get());
    itsWorkingCopy->End(false);
    itsBodyEnd = outcome.position;
    itsBodyStart = itsBodyEnd;
    // The text given in this session would be lost: the message must not go out
    // as if it carried it.
    if (outcome.opened && !outcome.textMarker && !itsWorkingCopy->Failed())
        itsWorkingCopy->Fail("the template has no User text marker: the user's text has nowhere to go",
                             PFailureKind::kMessage);
    if (!outcome.textMarker)
        SetLastError(PMBString(itsWorkingCopy->Failed() ? itsWorkingCopy->Failure()
                                                         : "the working HTML file " +
                                                               tessaline::platform::NativePath(itsTempHTMLName.Std()) +
                                                               " cannot be read"),
                     itsWorkingCopy->Failed() ? itsWorkingCopy->FailureKind() : PFailureKind::kFile,
                     PFailureStep::kTemplate);
    return outcome.textMarker;
}

PMBString PSendMailHTML::AddBody(char c)
{
    itsBodyText->push_back(c);
    itsWorkingCopy->Give(*itsBodyText);
    if (itsBodyEnd != kNoBodyPosition && ShowText(*itsWorkingCopy, itsTempHTMLName, false))
        itsBodyEnd = itsWorkingCopy->TextEnd();
    return PMBString(*itsBodyText);
}

void PSendMailHTML::UpdateBody(const PMBString& text)
{
    *itsBodyText = text.Std();
    itsWorkingCopy->Give(*itsBodyText);
    if (itsBodyStart != kNoBodyPosition && ShowText(*itsWorkingCopy, itsTempHTMLName, true))
        itsBodyEnd = itsWorkingCopy->TextEnd();
}

void PSendMailHTML::StopBody()
{
    itsWorkingCopy->End(true);
    if (itsBodyEnd != kNoBodyPosition)
        ShowText(*itsWorkingCopy, itsTempHTMLName, false);
    itsBodyTail->clear();
}

void PSendMailHTML::SetBody(const PMBString& body)
{
    if (!StartBody())
        return;
    itsWorkingCopy->Give(body.Std());
    StopBody();
}

bool PSendMailHTML::UpdatePlaceHolder(unsigned long width, unsigned long height)
{
    const ScanOutcome outcome = Scan(
        *itsWorkingCopy, itsTempHTMLName,
        PlaceholderAttributes(UIntToPString(kScaledWidth), ScaledHeight(width, height, itsImageHeight),
                              kScaledTrailer),
        nullptr);
    itsBodyEnd = outcome.position;
    itsBodyStart = itsBodyEnd;
    return outcome.placeholder;
}

bool PSendMailHTML::EditingWritten()
{
    if (!itsWorkingCopy->Failed())
        return true;
    // Whatever the edit met, it spoiled the template copy.
    SetLastError(PMBString(itsWorkingCopy->Failure() + "; choose the template again to start over"),
                 itsWorkingCopy->FailureKind(), PFailureStep::kTemplate);
    return false;
}
