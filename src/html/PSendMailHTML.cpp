#include "PSendMailHTML.h"

#include "NFSObjectRef.h"
#include "NTessalineConfig.h"
#include "NPrefSection.h"
#include "PlatformFiles.h"
#include "Util.h"
#include "config/Checked.h"
#include "html/BodyPositions.h"
#include "html/TextAlternative.h"
#include "html/WorkingCopy.h"
#include "mail/WorkingFolders.h"
#include "mime/Message.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>

using tessaline::config::Checked;
using tessaline::platform::TextFile;

namespace {

constexpr unsigned long kNoTemplate = 0xFFFFFFFFul;
// What the identifier becomes after a copy that failed half-way.
constexpr unsigned long kTemplateAfterFailure = 1;
// What the identifier becomes after a template copied from a file named directly.
constexpr unsigned long kTemplateFromFile = 0;

}  // namespace

PSendMailHTML::PSendMailHTML()
    : PSendMail(),
      itsWorkingFolder(),
      itsWorkingFolderError(),
      itsTemplateProblem(),
      itsTempHTMLName(),
      itsHTMLTemplateId(kNoTemplate),
      itsBodyText(std::make_unique<std::string>()),
      itsBodyTail(std::make_unique<std::string>()),
      itsBodyEnd(tessaline::html::kNoBodyPosition),
      itsBodyStart(tessaline::html::kNoBodyPosition),
      itsImageWidth(static_cast<unsigned long>(NTessalineConfig::GetPlaceHolderWidth())),
      itsImageHeight(0),
      itsTextAlternative(-1),
      itsWorkingCopy(std::make_unique<tessaline::html::WorkingCopy>())
{
    try {
        NPrefReadScope settings;   // the names and sizes below in one store connection
        const PMBString outbox = Checked(NTessalineConfig::GetOutboxDirectory());
        try {
            itsWorkingFolder = PMBString(tessaline::mail::AcquireWorkingFolder(outbox.Std()));
            // Recorded before any file in it, so that the clean-up, newest first,
            // finds it empty.
            AddTempFileList(itsWorkingFolder);
        } catch (const std::exception& e) {
            // The names still point into the outbox, as the getters promise, but at a
            // folder that was never made: nothing is written there.
            const std::string problem = tessaline::config::OutboxProblem();
            itsWorkingFolderError = PMBString(problem.empty() ? e.what() : std::string(e.what()) + "; " + problem);
            itsWorkingFolder = outbox + "unavailable\\";
        }
        itsTempHTMLName = itsWorkingFolder + Checked(NTessalineConfig::GetOutgoingFile());
        itsImageHeight = static_cast<unsigned long>(Checked(NTessalineConfig::GetPlaceHolderHeight()));
    } catch (const std::exception& e) {
        // A preference store that cannot be read: the object exists, but every
        // operation that would write a file or build the message fails with this.
        if (itsWorkingFolderError.IsEmpty())
            itsWorkingFolderError = PMBString(e.what());
    }
}

PSendMailHTML::PSendMailHTML(const PSendMailHTML& other)
    : PSendMail(other),
      itsWorkingFolder(other.itsWorkingFolder),
      itsWorkingFolderError(other.itsWorkingFolderError),
      itsTemplateProblem(other.itsTemplateProblem),
      itsTempHTMLName(other.itsTempHTMLName),
      itsHTMLTemplateId(other.itsHTMLTemplateId),
      itsBodyText(std::make_unique<std::string>(*other.itsBodyText)),
      itsBodyTail(std::make_unique<std::string>(*other.itsBodyTail)),
      itsBodyEnd(other.itsBodyEnd),
      itsBodyStart(other.itsBodyStart),
      itsImageWidth(other.itsImageWidth),
      itsImageHeight(other.itsImageHeight),
      itsTextAlternative(other.itsTextAlternative),
      itsWorkingCopy(std::make_unique<tessaline::html::WorkingCopy>(*other.itsWorkingCopy))
{
    tessaline::mail::ShareWorkingFolder(itsWorkingFolder.Std());
}

PSendMailHTML& PSendMailHTML::operator=(const PSendMailHTML& other)
{
    if (this == &other)
        return *this;
    PSendMail::operator=(other);
    tessaline::mail::ShareWorkingFolder(other.itsWorkingFolder.Std());
    tessaline::mail::ReleaseWorkingFolder(itsWorkingFolder.Std());
    itsWorkingFolder = other.itsWorkingFolder;
    itsWorkingFolderError = other.itsWorkingFolderError;
    itsTemplateProblem = other.itsTemplateProblem;
    itsTempHTMLName = other.itsTempHTMLName;
    itsHTMLTemplateId = other.itsHTMLTemplateId;
    *itsBodyText = *other.itsBodyText;
    *itsBodyTail = *other.itsBodyTail;
    itsBodyEnd = other.itsBodyEnd;
    itsBodyStart = other.itsBodyStart;
    itsImageWidth = other.itsImageWidth;
    itsImageHeight = other.itsImageHeight;
    itsTextAlternative = other.itsTextAlternative;
    *itsWorkingCopy = *other.itsWorkingCopy;
    return *this;
}

PSendMailHTML::~PSendMailHTML()
{
    tessaline::mail::ReleaseWorkingFolder(itsWorkingFolder.Std());
}

unsigned long PSendMailHTML::HTMLTemplateId() const
{
    return itsHTMLTemplateId;
}

PMBString PSendMailHTML::GetTempHTMLName() const
{
    return itsTempHTMLName;
}

unsigned long PSendMailHTML::GetImageWidth() const
{
    return itsImageWidth;
}

unsigned long PSendMailHTML::GetImageHeight() const
{
    return itsImageHeight;
}

bool PSendMailHTML::SetHTMLTemplateId(unsigned long id, bool force)
{
    if (!force && id == itsHTMLTemplateId)
        return true;
    const PMBString path = NTessalineConfig::GetHTMLTemplate(static_cast<long>(id));
    if (path.IsEmpty()) {
        SetLastError(NTessalineConfig::LastError(), PFailureKind::kSettings, PFailureStep::kSettings);
        itsTemplateProblem = LastError();
        return false;
    }
    return CopyTemplate(path, PMBString("template ") + PMBString(std::to_string(id)), id);
}

bool PSendMailHTML::SetHTMLTemplateFile(const PMBString& path)
{
    return CopyTemplate(path, PMBString("the template file"), kTemplateFromFile);
}

bool PSendMailHTML::CopyTemplate(const PMBString& path, const PMBString& what, unsigned long id)
{
    // The reason stays with the object: a send that follows the failure must say
    // which template was looked for where, not send an empty message.
    struct Outcome {
        PSendMailHTML& mail;
        bool copied = false;
        ~Outcome() { mail.itsTemplateProblem = copied ? PMBString() : mail.LastError(); }
    } outcome{*this};
    if (!WorkingFolderReady())
        return false;
    try {
        WINFSObjectRef destination(itsTempHTMLName, true);
        WINFSObjectRef source(path, true);
        // A template that is not there cannot be "chosen": reporting success would
        // send the previous template's text, or none, as if all were well.
        if (!source.Exists(true)) {
            SetLastError(what + " is not installed: no file " + tessaline::platform::NativePath(path.Std()),
                         PFailureKind::kFile, PFailureStep::kTemplate);
            return false;
        }
        // Whatever happens to the copy, the file no longer holds the old one.
        itsWorkingCopy->NewCopy();
        // The working copy is edited in place: it must not keep a read-only bit.
        tessaline::platform::CopyWritable(source, destination);
        AddTempFileList(itsTempHTMLName);
        itsHTMLTemplateId = id;
        outcome.copied = true;
    } catch (const std::exception& e) {
        itsHTMLTemplateId = kTemplateAfterFailure;
        SetLastError(PMBString(std::string("the template could not be copied: ") + e.what()),
                     tessaline::config::KindOf(e, PFailureKind::kFile),
                     tessaline::config::StepOf(e, PFailureStep::kTemplate));
        return false;
    }
    return true;
}

bool PSendMailHTML::WorkingFolderReady()
{
    if (!itsWorkingFolderError.IsEmpty()) {
        SetLastError(itsWorkingFolderError, PFailureKind::kFile, PFailureStep::kFile);
        return false;
    }
    try {
        tessaline::mail::ReadyWorkingFolder(itsWorkingFolder.Std());
        AddTempFileList(itsWorkingFolder);
        return true;
    } catch (const std::exception& e) {
        SetLastError(PMBString(e.what()), tessaline::config::KindOf(e, PFailureKind::kFile),
                     tessaline::config::StepOf(e, PFailureStep::kFile));
        return false;
    }
}

// The working file is what goes out, whoever put it there; without it the message
// would go out empty, as if all were well. A template asked for and never copied
// leaves no copy either, whatever an edit may have left in the file.
bool PSendMailHTML::TemplateCopied()
{
    if (!itsWorkingFolderError.IsEmpty()) {
        SetLastError(itsWorkingFolderError, PFailureKind::kMessage, PFailureStep::kFile);
        return false;
    }
    const bool neverCopied = itsHTMLTemplateId == kNoTemplate && !itsTemplateProblem.IsEmpty();
    if (!neverCopied && WINFSObjectRef(itsTempHTMLName, true).Exists(true))
        return true;
    const std::string file = tessaline::platform::NativePath(itsTempHTMLName.Std());
    SetLastError(PMBString("there is no template copy to send: ") +
                 (!itsTemplateProblem.IsEmpty() ? itsTemplateProblem
                  : itsHTMLTemplateId == kNoTemplate ? PMBString("no template was chosen")
                                                     : PMBString("the working file " + file + " is gone")),
                 PFailureKind::kMessage, PFailureStep::kTemplate);
    return false;
}

void PSendMailHTML::SetPlainTextAlternative(bool on)
{
    itsTextAlternative = on ? 1 : 0;
}

bool PSendMailHTML::PlainTextAlternative() const
{
    return itsTextAlternative < 0 ? NTessalineConfig::GetPlainTextAlternative() : itsTextAlternative != 0;
}

void PSendMailHTML::AddTextAlternative()
{
    AddTextAlternative(std::string());
}

void PSendMailHTML::AddTextAlternative(const std::string& appended)
{
    using tessaline::config::Checked;
    if (itsTextAlternative < 0 ? !Checked(NTessalineConfig::GetPlainTextAlternative()) : itsTextAlternative == 0)
        return;
    std::string text = tessaline::html::TextOfFragment(itsWorkingCopy->ShownText(),
                                                       Checked(NTessalineConfig::GetTextCharset()).Std());
    if (!appended.empty()) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        text += (text.empty() ? "" : "\r\n\r\n") + appended;
    }
    tessaline::html::AddTextAlternative(*itsMessage, std::move(text));
}

bool PSendMailHTML::CreateHeader()
{
    if (!itsMessage)
        return false;
    // A fresh type: an earlier build with the text alternative left the boundary
    // of its multipart in the field.
    itsMessage->GetHeaders().ContentType() = tessaline::mime::MediaType();
    SetTypeStr("Text");
    SetSubtypeStr("html");
    SetCteStr("7bit");
    AutomaticHeader();
    return true;
}

bool PSendMailHTML::FormatMessage()
{
    if (!TemplateCopied() || !EditingWritten())
        return false;
    // Line by line in text mode, so the body has CR LF line ends however the file
    // was written; a last line without its line end is left out.
    std::string body;
    TextFile file;
    if (file.Open(tessaline::platform::NativePath(itsTempHTMLName.Std()), TextFile::kRead)) {
        std::string line;
        while (file.ReadLine(line)) {
            body += line;
            body += "\r\n";
        }
        file.Close();
    }
    // The base class's setter: the override would edit the working file instead.
    // The body starts empty: an earlier build with the text alternative left its
    // parts in it.
    itsMessage->GetBody() = tessaline::mime::Body();
    PSendMail::SetBody(PMBString(body));
    if (body.empty())
        return false;
    AddTextAlternative();
    return true;
}

bool PSendMailHTML::PutFileInString(const char* path, std::string& out)
{
    out.clear();
    const std::string native = tessaline::platform::NativePath(path);
    struct stat status;
    // Anything but a regular file (a FIFO, a device) could be read for ever.
    if (::stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    std::FILE* file = std::fopen(native.c_str(), "rb");
    if (!file)
        return false;
    // The size only tells whether there is anything to read; the reading itself
    // goes to the end of the file, so a file that grows meanwhile is read whole.
    if (status.st_size != 0) {
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            out.append(buffer, got);
    }
    std::fclose(file);
    return true;
}
