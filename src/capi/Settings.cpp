// The settings: the values the library uses, and the entries of its part of the
// preference tree for the host to read and write.
#include "capi/Settings.h"

#include "NTessalineConfig.h"
#include "PlatformFiles.h"
#include "config/Checked.h"
#include "config/Sections.h"

#include <memory>
#include <stdexcept>
#include <string>

using namespace tessaline::capi;
using tessaline::config::Checked;

namespace {

// The section at path below "Corvane" / "Tessaline": names separated by "/".
NPrefSection SectionAt(const char* path)
{
    // Names are taken from left to right, each one a section further down: "Files and
    // directories/1" takes two steps. Where names is empty the loop is skipped and the library
    // section itself is returned.
    NPrefSection section = tessaline::config::LibrarySection();
    const std::string names = Text(path);
    std::size_t begin = 0;
    while (begin < names.size()) {
        std::size_t end = names.find('/', begin);
        if (end == std::string::npos)
            end = names.size();
        // "a//b" and "/a" stop here, because a separator stands where a name should begin. One "/"
        // at the end is let through: for "a/", begin becomes 2, which is the length, and the loop
        // ends.
        if (end == begin)
            throw std::invalid_argument("the section path '" + names + "' has an empty name in it");
        section = section.SubSection(PString(names.substr(begin, end - begin)));
        begin = end + 1;
    }
    return section;
}

PString Key(const char* key)
{
    if (!key || !*key)
        throw std::invalid_argument("no entry name was given");
    return PString(key);
}

PMBString FileSetting(tessaline_setting setting, long templateId)
{
    // The id counts only for the first four; the mail template and the outbox ignore it. A number
    // setting reaches the throw below, before Checked runs, so the report names the wrong setting
    // and not the store.
    switch (setting) {
    case TESSALINE_SETTING_TEMPLATE: return NTessalineConfig::GetHTMLTemplate(templateId);
    case TESSALINE_SETTING_BKG_TEXTURE: return NTessalineConfig::GetBkgTexture(templateId);
    case TESSALINE_SETTING_BKG_IMAGE: return NTessalineConfig::GetBkgImage(templateId);
    case TESSALINE_SETTING_SIGNATURE_ICON: return NTessalineConfig::GetSignatureIcon(templateId);
    case TESSALINE_SETTING_HTML_MAIL_TEMPLATE: return NTessalineConfig::GetHTMLMailTemplate();
    case TESSALINE_SETTING_OUTBOX: return NTessalineConfig::GetOutboxDirectory();
    default: break;
    }
    throw std::invalid_argument("setting " + std::to_string(static_cast<int>(setting)) + " is no text setting");
}

// Files as the host opens them: the classes keep the host's backslash form. A store
// that cannot be read gives the getters' failure value; Checked makes it the
// reason of a TESSALINE_E_SETTINGS status instead of an empty text.
std::string TextSetting(tessaline_setting setting, uint32_t id)
{
    const long templateId = static_cast<long>(id);
    // The charset is a word and not a path, so it does not go through NativePath. Checked must
    // follow the getter directly, since the next getter on this thread clears the error it reads.
    if (setting == TESSALINE_SETTING_TEXT_CHARSET)
        return Checked(NTessalineConfig::GetTextCharset()).Std();
    return tessaline::platform::NativePath(Checked(FileSetting(setting, templateId)).Std());
}

long NumberSetting(tessaline_setting setting)
{
    switch (setting) {
    // This getter clears the last error and returns a constant 406 without reading the store, so
    // there is no failure for Checked to find.
    case TESSALINE_SETTING_PLACEHOLDER_WIDTH: return NTessalineConfig::GetPlaceHolderWidth();
    case TESSALINE_SETTING_PLACEHOLDER_HEIGHT: return Checked(NTessalineConfig::GetPlaceHolderHeight());
    case TESSALINE_SETTING_RIPPING_RESOLUTION: return Checked(NTessalineConfig::GetRippingResolution());
    // Not a cached getter: a store that cannot be read throws, which the guard reports.
    case TESSALINE_SETTING_TEXT_ALTERNATIVE: return NTessalineConfig::GetPlainTextAlternative() ? 1 : 0;
    default: break;
    }
    throw std::invalid_argument("setting " + std::to_string(static_cast<int>(setting)) + " is no number setting");
}

}  // namespace

extern "C" {

TESSALINE_API tessaline_status tessaline_settings_new(tessaline_settings** settings)
{
    return NewHandle(settings, "the settings handle", TESSALINE_E_FAILED,
                     [] { return std::unique_ptr<tessaline_settings>(new tessaline_settings); });
}

TESSALINE_API void tessaline_settings_free(tessaline_settings* settings)
{
    delete Own(settings);
}

TESSALINE_API const char* tessaline_settings_text(tessaline_settings* settings, tessaline_setting setting,
                                                  uint32_t template_id)
{
    // A text clears lastError, so that an older failure is not taken for this call's. Without a
    // text, settings is not dereferenced here.
    const char* text = GuardedText(settings, [&] { return TextSetting(setting, template_id); });
    if (text)
        settings->lastError.clear();
    return text;
}

TESSALINE_API tessaline_status tessaline_settings_number(tessaline_settings* settings, tessaline_setting setting,
                                                         uint32_t* value)
{
    return Guarded(settings, TESSALINE_E_SETTINGS, [&] {
        // The number is assigned only after NumberSetting has returned, so a failed read leaves
        // the caller's value as it was.
        if (!value)
            throw std::invalid_argument("no place for the value was given (NULL)");
        *value = static_cast<uint32_t>(NumberSetting(setting));
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_settings_refresh(tessaline_settings* settings)
{
    return Guarded(settings, TESSALINE_E_SETTINGS, [&] {
        // Cached values such as the placeholder height are read from the store again at their next
        // use, and an outbox that the temporary directory had replaced gets another try.
        NTessalineConfig::ForceUpdate();
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_settings_get_text(tessaline_settings* settings, const char* section,
                                                           const char* key, const char** value)
{
    return Guarded(settings, TESSALINE_E_SETTINGS, [&] {
        if (!value)
            throw std::invalid_argument("no place for the value was given (NULL)");
        *value = nullptr;
        // A value no entry can hold tells "none" from "" (an empty entry).
        PString text("\x01", 1ul);
        // This depends on GetStringEntry leaving text alone when the entry is absent. The call
        // then succeeds with *value still null, while an empty entry gives "".
        SectionAt(section).GetStringEntry(Key(key), &text);
        if (!(text.Length() == 1 && text[0] == '\x01'))
            *value = GiveText(settings, text.Std());
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_settings_get_number(tessaline_settings* settings, const char* section,
                                                             const char* key, uint32_t* value, int* present)
{
    return Guarded(settings, TESSALINE_E_SETTINGS, [&] {
        if (!value)
            throw std::invalid_argument("no place for the value was given (NULL)");
        // Zeroed before the section or the key can throw. *value stays untouched when no entry is
        // found, so a caller can put its default there first.
        if (present)
            *present = 0;
        NPrefSection at = SectionAt(section);
        const PString name = Key(key);
        for (const NPrefSection::Entry& entry : at.Entries()) {
            // The entries are listed because each one tells its type: an entry of the right name
            // that holds text counts as absent.
            if (entry.key == name.Std() && entry.isInteger) {
                *value = static_cast<uint32_t>(entry.integer);
                if (present)
                    *present = 1;
            }
        }
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_settings_set_text(tessaline_settings* settings, const char* section,
                                                           const char* key, const char* value)
{
    return Guarded(settings, TESSALINE_E_SETTINGS, [&] {
        const PString text(Text(value));
        // A setting that NTessalineConfig has cached keeps its old value until
        // tessaline_settings_refresh. An empty text counts as unset there: stored for "Outbox
        // directory", it brings back the default "outbox".
        SectionAt(section).SetStringEntry(Key(key), &text);
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_settings_set_number(tessaline_settings* settings, const char* section,
                                                             const char* key, uint32_t value)
{
    return Guarded(settings, TESSALINE_E_SETTINGS, [&] {
        // SetIntegerEntry is given the address of an unsigned long, which can be wider than
        // uint32_t, hence the copy. A stored 0 counts as unset for the cached numbers: the ripping
        // resolution is then 72.
        const unsigned long number = value;
        SectionAt(section).SetIntegerEntry(Key(key), &number);
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_settings_remove(tessaline_settings* settings, const char* section,
                                                         const char* key)
{
    return Guarded(settings, TESSALINE_E_SETTINGS, [&] {
        SectionAt(section).DeleteEntry(Key(key));
        return Ok();
    });
}

}  // extern "C"
