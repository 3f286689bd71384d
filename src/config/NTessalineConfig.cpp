#include "NTessalineConfig.h"

#include "LibraryLocation.h"
#include "NFSObjectRef.h"
#include "NPrefSection.h"
#include "PlatformFiles.h"
#include "config/Sections.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>

PMBString NTessalineConfig::itsOutboxDirectory;
PMBString NTessalineConfig::itsOutgoingFile;
PMBString NTessalineConfig::itsOutgoingBkgTex;
PMBString NTessalineConfig::itsOutgoingBkgImg;
PMBString NTessalineConfig::itsOutgoingIcon;
PMBString NTessalineConfig::itsOutgoingImage;
long NTessalineConfig::itsRippingResolution = 0;
long NTessalineConfig::itsPlaceHolderWidth = 0;
long NTessalineConfig::itsPlaceHolderHeight = 0;

namespace {

// Guards the caches: threads composing at once read and fill them together, and a
// PMBString being replaced must not be copied half-way. Held while a value is read
// from the store, so that each is read once however many threads ask at once.
std::mutex& CacheLock()
{
    static std::mutex lock;
    return lock;
}

// Only this template has a section of its own; every other one takes the defaults.
constexpr long kConfiguredTemplate = 1;
constexpr const char* kConfiguredTemplateSection = "1";

// The settings section, or the template section below it. Empty when a section on
// the way is missing: then every entry below it counts as absent, and walking on
// would only name sections that are not there.
std::optional<NPrefSection> SettingsSection(bool templateSection)
{
    namespace cf = tessaline::config;
    NPrefSection section = cf::HostRoot();
    const char* path[] = {cf::kLibrarySection, cf::kFilesSection, kConfiguredTemplateSection};
    const int depth = templateSection ? 3 : 2;
    for (int i = 0; i < depth; ++i) {
        if (!section.SubSectionExists(path[i]))
            return std::nullopt;
        section = section.SubSection(path[i]);
    }
    return section;
}

// A string setting: its text when present and not empty, otherwise the default.
PMBString ReadText(const char* key, const char* fallback, bool templateSection = false)
{
    PMBString value;
    if (auto section = SettingsSection(templateSection))
        section->GetStringEntry(key, &value);
    return value.IsEmpty() ? PMBString(fallback) : value;
}

// An integer setting: its value when present and not 0, otherwise the default.
long ReadNumber(const char* key, long fallback)
{
    unsigned long value = 0;
    if (auto section = SettingsSection(false))
        section->GetIntegerEntry(key, &value);
    return value == 0 ? fallback : static_cast<long>(value);
}

PMBString ApplicationPath(const PMBString& relative)
{
    return NGetApplicationDirectory().FullPath(true) + "\\" + relative;
}

bool Exists(const PMBString& path)
{
    try {
        return WINFSObjectRef(path, true).Exists(true);
    } catch (const std::exception&) {
        return false;
    }
}

// A file of the template set: in the host's application directory, where the host
// keeps its own set and a user's changes to it; where that has none, in the places
// the library was installed with its own (a host that ships no set, or a program
// built against the installed package). When it is nowhere, the host's path, which
// is the one a report should name.
PMBString InstalledFile(const PMBString& relative)
{
    const PMBString own = ApplicationPath(relative);
    if (Exists(own))
        return own;
    for (const std::string& dir : tessaline::platform::LibraryDataDirectories()) {
        const PMBString installed = PMBString(dir.c_str()) + "\\" + relative;
        if (Exists(installed))
            return installed;
    }
    return own;
}

PMBString TemplateFile(long id, const char* key, const char* fallback)
{
    return InstalledFile(id == kConfiguredTemplate ? ReadText(key, fallback, true) : PMBString(fallback));
}

PMBString CachedText(PMBString& cache, const char* key, const char* fallback)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    if (cache.IsEmpty())
        cache = ReadText(key, fallback);
    return cache;
}

long CachedNumber(long& cache, const char* key, long fallback)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    if (cache == 0)
        cache = ReadNumber(key, fallback);
    return cache;
}

// Why neither the outbox nor the temporary directory standing in for it could be
// had (guarded by CacheLock); "" while one could.
std::string& OutboxProblemText()
{
    static std::string problem;
    return problem;
}

// The outbox path, cached in cache, with the directory made when it is missing.
// It is the application directory's where the host set one; a program that set
// none keeps it in the user's own folder, not in the folder it was installed in,
// where one user's outbox (root's, say) would stop every other user's mail.
PMBString OutboxDirectory(PMBString& cache)
{
    std::lock_guard<std::mutex> hold(CacheLock());
    const PMBString relative = cache.IsEmpty() ? ReadText("Outbox directory", "outbox") : PMBString();
    std::string why;
    try {
        if (cache.IsEmpty())
            cache = (tessaline::platform::ApplicationDirectorySet()
                         ? ApplicationPath(relative)
                         : PMBString(tessaline::platform::UserWorkingFolder()) + "\\" + relative) +
                    "\\";
        // Tested on every call, cached or not: the host or the user may remove the
        // directory between two messages, or make it one that cannot be written.
        WINFSObjectRef outbox(cache, true);
        if (!outbox.Exists(true))
            outbox.CreateAsDirectory();
        else if (!tessaline::platform::CanCreateIn(tessaline::platform::NativePath(outbox.FullPath(true).Std())))
            why = "it cannot be written";
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "it cannot be made";
    }
    OutboxProblemText().clear();
    if (!why.empty()) {
        // Mail must still be composable, so the user's private temporary directory
        // stands in; it stays cached until ForceUpdate, like any other value. When
        // even that cannot be had, the configured path stays, the file operations on
        // it fail, and their report names both (config::OutboxProblem).
        const std::string outbox = cache.IsEmpty() ? relative.Std() : cache.Std();
        try {
            cache = NGetTemporaryDirectory().FullPath(true) + "\\";
        } catch (const std::exception& e) {
            OutboxProblemText() = "the outbox " + outbox + " cannot be used (" + why +
                              "), and the private temporary folder cannot stand in for it: " + e.what();
        } catch (...) {
            OutboxProblemText() = "the outbox " + outbox + " cannot be used (" + why + "), nor can a temporary folder";
        }
    }
    return cache;
}

// Per thread: a getter's failure belongs to the thread that called it, and another
// thread's success must not wipe it before it is read.
thread_local std::string tLastError;

// Nothing a getter calls may reach the host: a store that cannot be read (or an
// application directory that cannot be found) gives the failure value, with the
// reason kept for LastError.
template <class T, class Read>
T Guarded(Read read, T failure)
{
    tLastError.clear();
    try {
        return read();
    } catch (const std::exception& e) {
        tLastError = e.what();
    } catch (...) {
        tLastError = "the settings cannot be read";
    }
    return failure;
}

}  // namespace

namespace tessaline {
namespace config {

std::string OutboxProblem()
{
    std::lock_guard<std::mutex> hold(CacheLock());
    return OutboxProblemText();
}

}  // namespace config
}  // namespace tessaline

PMBString NTessalineConfig::GetHTMLTemplate(long id)
{
    return Guarded([&] { return TemplateFile(id, "HTML template file", "internet\\TPLEmail.html"); },
                   PMBString());
}

PMBString NTessalineConfig::GetHTMLMailTemplate()
{
    return Guarded([] { return InstalledFile(ReadText("HTML mail template file", "internet\\TPLHtmlMail.html")); },
                   PMBString());
}

PMBString NTessalineConfig::GetBkgTexture(long id)
{
    return Guarded([&] { return TemplateFile(id, "Background Texture Gif File", "internet\\TILmail.gif"); },
                   PMBString());
}

PMBString NTessalineConfig::GetBkgImage(long id)
{
    return Guarded([&] { return TemplateFile(id, "Background Image Gif File", "internet\\ELMmail.gif"); },
                   PMBString());
}

PMBString NTessalineConfig::GetSignatureIcon(long id)
{
    return Guarded([&] { return TemplateFile(id, "Signature Icon Gif File", "internet\\LOGOmail.gif"); },
                   PMBString());
}

long NTessalineConfig::GetRippingResolution()
{
    return Guarded([] { return CachedNumber(itsRippingResolution, "Resolution to Rip the Jpeg (in Dpi)", 72); },
                   0L);
}

long NTessalineConfig::GetPlaceHolderWidth()
{
    tLastError.clear();
    return 406;
}

long NTessalineConfig::GetPlaceHolderHeight()
{
    return Guarded([] { return CachedNumber(itsPlaceHolderHeight, "Height of the image placeholder", 350); }, 0L);
}

PMBString NTessalineConfig::GetOutboxDirectory()
{
    return Guarded([] { return OutboxDirectory(itsOutboxDirectory); }, PMBString());
}

PMBString NTessalineConfig::GetOutgoingFile()
{
    return Guarded([] { return CachedText(itsOutgoingFile, "Outgoing HTML mail", "email.htm"); }, PMBString());
}

PMBString NTessalineConfig::GetOutgoingBkgTex()
{
    return Guarded([] { return CachedText(itsOutgoingBkgTex, "Outgoing background texture", "bkgTex.gif"); },
                   PMBString());
}

PMBString NTessalineConfig::GetOutgoingBkgImg()
{
    return Guarded([] { return CachedText(itsOutgoingBkgImg, "Outgoing background image", "bkgImg.gif"); },
                   PMBString());
}

PMBString NTessalineConfig::GetOutgoingIcon()
{
    return Guarded([] { return CachedText(itsOutgoingIcon, "Outgoing signature icon", "icon.gif"); }, PMBString());
}

PMBString NTessalineConfig::GetOutgoingImage()
{
    return Guarded([] { return CachedText(itsOutgoingImage, "Outgoing image file", "image.jpg"); }, PMBString());
}

// It lives beside the server section rather than among the file settings: it says
// what the host's strings are, not where anything is. Unset, it is what the
// system's own narrow strings are in: a Windows host's are in the ANSI code page,
// and labelling them utf-8 would garble every letter outside ASCII.
PMBString NTessalineConfig::GetTextCharset()
{
    return Guarded([] {
        PMBString value;
        tessaline::config::LibrarySection().GetStringEntry("Text charset", &value);
        return value.IsEmpty() ? PMBString(tessaline::platform::SystemTextCharset().c_str()) : value;
    }, PMBString());
}

PMBString NTessalineConfig::LastError()
{
    return PMBString(tLastError);
}

// Beside "Text charset": it says what the messages are, for every kind of host.
bool NTessalineConfig::GetPlainTextAlternative()
{
    return Guarded([] {
        unsigned long value = 0;
        tessaline::config::LibrarySection().GetIntegerEntry("Plain text alternative", &value);
        return value != 0;
    }, false);
}

void NTessalineConfig::ForceUpdate()
{
    std::lock_guard<std::mutex> hold(CacheLock());
    itsOutboxDirectory = PMBString();
    itsOutgoingFile = PMBString();
    itsOutgoingBkgTex = PMBString();
    itsOutgoingBkgImg = PMBString();
    itsOutgoingIcon = PMBString();
    itsOutgoingImage = PMBString();
    itsRippingResolution = 0;
    itsPlaceHolderWidth = 0;
    itsPlaceHolderHeight = 0;
}
