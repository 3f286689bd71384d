#include "PSendMailHTML.h"

#include "NFSObjectRef.h"
#include "NTessalineConfig.h"
#include "PlatformFiles.h"
#include "Util.h"
#include "html/BodyPositions.h"

#include <sys/stat.h>

#include <cstdio>

using tessaline::platform::TextFile;

namespace {

constexpr unsigned long kNoTemplate = 0xFFFFFFFFul;
// What the identifier becomes after a copy that failed half-way.
constexpr unsigned long kTemplateAfterFailure = 1;

}  // namespace

PSendMailHTML::PSendMailHTML()
    : PSendMail(),
      itsTempHTMLName(),
      itsHTMLTemplateId(kNoTemplate),
      itsBodyText(std::make_unique<std::string>()),
      itsBodyTail(std::make_unique<std::string>()),
      itsBodyEnd(tessaline::html::kNoBodyPosition),
      itsBodyStart(tessaline::html::kNoBodyPosition),
      itsImageWidth(0),
      itsImageHeight(0)
{
    itsTempHTMLName = NTessalineConfig::GetOutboxDirectory() + NTessalineConfig::GetOutgoingFile();
    itsImageWidth = static_cast<unsigned long>(NTessalineConfig::GetPlaceHolderWidth());
    itsImageHeight = static_cast<unsigned long>(NTessalineConfig::GetPlaceHolderHeight());
}

PSendMailHTML::PSendMailHTML(const PSendMailHTML& other)
    : PSendMail(other),
      itsTempHTMLName(other.itsTempHTMLName),
      itsHTMLTemplateId(other.itsHTMLTemplateId),
      itsBodyText(std::make_unique<std::string>(*other.itsBodyText)),
      itsBodyTail(std::make_unique<std::string>(*other.itsBodyTail)),
      itsBodyEnd(other.itsBodyEnd),
      itsBodyStart(other.itsBodyStart),
      itsImageWidth(other.itsImageWidth),
      itsImageHeight(other.itsImageHeight)
{
}

PSendMailHTML& PSendMailHTML::operator=(const PSendMailHTML& other)
{
    PSendMail::operator=(other);
    itsTempHTMLName = other.itsTempHTMLName;
    itsHTMLTemplateId = other.itsHTMLTemplateId;
    *itsBodyText = *other.itsBodyText;
    *itsBodyTail = *other.itsBodyTail;
    itsBodyEnd = other.itsBodyEnd;
    itsBodyStart = other.itsBodyStart;
    itsImageWidth = other.itsImageWidth;
    itsImageHeight = other.itsImageHeight;
    return *this;
}

PSendMailHTML::~PSendMailHTML() = default;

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
    try {
        WINFSObjectRef destination(itsTempHTMLName, true);
        WINFSObjectRef source(NTessalineConfig::GetHTMLTemplate(static_cast<long>(id)), true);
        // A template that is not there cannot be "chosen": reporting success would
        // send the previous template's text, or none, as if all were well.
        if (!source.Exists(true))
            return false;
        // The working copy is edited in place: it must not keep a read-only bit.
        tessaline::platform::CopyWritable(source, destination);
        AddTempFileList(itsTempHTMLName);
        itsHTMLTemplateId = id;
    } catch (...) {
        itsHTMLTemplateId = kTemplateAfterFailure;
        return false;
    }
    return true;
}

bool PSendMailHTML::CreateHeader()
{
    if (!itsMessage)
        return false;
    SetTypeStr("Text");
    SetSubtypeStr("html");
    SetCteStr("7bit");
    AutomaticHeader();
    return true;
}

bool PSendMailHTML::FormatMessage()
{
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
    PSendMail::SetBody(PMBString(body));
    return !body.empty();
}

bool PSendMailHTML::PutFileInString(const char* path, std::string& out)
{
    out.clear();
    const std::string native = tessaline::platform::NativePath(path);
    struct stat status;
    if (::stat(native.c_str(), &status) != 0)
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
