// The HTML and photo mail: the template and the editing of the user's text.
#include "capi/Mail.h"

#include "PlatformFiles.h"

#include <stdexcept>
#include <string>

using namespace tessaline::capi;

namespace {

const char kHtmlKinds[] = "an HTML or photo mail";

// Runs work on the mail as an HTML mail; a plain mail is refused.
template <class Work>
tessaline_status OnHtml(tessaline_mail* mail, tessaline_status step, Work work)
{
    return Guarded(mail, step, [&] {
        if (!mail->html)
            return Fail(TESSALINE_E_ARGUMENT, NotOfKind(*mail, kHtmlKinds));
        return work(*mail->html);
    });
}

// The outcome of an operation of the class that returned ok.
Outcome Done(bool ok, const PSendMail& mail, const std::string& general)
{
    return ok ? Ok() : FailedOf(mail, TESSALINE_E_TEMPLATE, general.c_str());
}

// The editing calls report a missing marker by false alone: the reason says where
// it was looked for.
std::string NoMarker(const PSendMailHTML& html, const char* marker)
{
    return "the working HTML file " + tessaline::platform::NativePath(html.GetTempHTMLName().Std()) + " has no " + marker +
           " marker (or no template was copied)";
}

// The template's failure, unless the working file could not be read (the class's kind then).
PFailureKind NoMarkerKind(const PSendMailHTML& html)
{
    return html.LastErrorKind() == PFailureKind::kNone ? PFailureKind::kMessage : html.LastErrorKind();
}

}  // namespace

extern "C" {

TESSALINE_API tessaline_status tessaline_mail_set_template_id(tessaline_mail* mail, uint32_t id, int force)
{
    return OnHtml(mail, TESSALINE_E_TEMPLATE, [&](PSendMailHTML& html) {
        return Done(html.SetHTMLTemplateId(id, force != 0), html, "the template was not copied");
    });
}

TESSALINE_API tessaline_status tessaline_mail_set_template_file(tessaline_mail* mail, const char* path)
{
    return OnHtml(mail, TESSALINE_E_TEMPLATE, [&](PSendMailHTML& html) {
        return Done(html.SetHTMLTemplateFile(PMBString(Text(path))), html, "the template was not copied");
    });
}

TESSALINE_API uint32_t tessaline_mail_template_id(const tessaline_mail* mail)
{
    return Own(mail) && mail->html ? static_cast<uint32_t>(mail->html->HTMLTemplateId()) : 0xFFFFFFFFu;
}

TESSALINE_API const char* tessaline_mail_html_file(tessaline_mail* mail)
{
    if (Own(mail) && !mail->html)
        return nullptr;
    return GuardedText(mail, [&] { return tessaline::platform::NativePath(mail->html->GetTempHTMLName().Std()); });
}

TESSALINE_API tessaline_status tessaline_mail_start_body(tessaline_mail* mail)
{
    return OnHtml(mail, TESSALINE_E_TEMPLATE, [&](PSendMailHTML& html) {
        return html.StartBody() ? Ok() : Fail(TESSALINE_E_TEMPLATE, NoMarker(html, "User-text"), NoMarkerKind(html));
    });
}

TESSALINE_API const char* tessaline_mail_add_body(tessaline_mail* mail, char c)
{
    if (Own(mail) && !mail->html)
        return nullptr;
    return GuardedText(mail, [&] { return mail->html->AddBody(c).Std(); });
}

TESSALINE_API tessaline_status tessaline_mail_update_body(tessaline_mail* mail, const char* text)
{
    return OnHtml(mail, TESSALINE_E_TEMPLATE, [&](PSendMailHTML& html) {
        html.UpdateBody(PMBString(Text(text)));
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_mail_stop_body(tessaline_mail* mail)
{
    return OnHtml(mail, TESSALINE_E_TEMPLATE, [&](PSendMailHTML& html) {
        html.StopBody();
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_mail_update_placeholder(tessaline_mail* mail, uint32_t width,
                                                                 uint32_t height)
{
    return OnHtml(mail, TESSALINE_E_TEMPLATE, [&](PSendMailHTML& html) {
        return html.UpdatePlaceHolder(width, height) ? Ok()
                                                     : Fail(TESSALINE_E_TEMPLATE, NoMarker(html, "User-photo"),
                                                            NoMarkerKind(html));
    });
}

TESSALINE_API uint32_t tessaline_mail_placeholder_width(const tessaline_mail* mail)
{
    return Own(mail) && mail->html ? static_cast<uint32_t>(mail->html->GetImageWidth()) : 0;
}

TESSALINE_API uint32_t tessaline_mail_placeholder_height(const tessaline_mail* mail)
{
    return Own(mail) && mail->html ? static_cast<uint32_t>(mail->html->GetImageHeight()) : 0;
}

TESSALINE_API tessaline_status tessaline_mail_set_text_alternative(tessaline_mail* mail, int on)
{
    return OnHtml(mail, TESSALINE_E_FAILED, [&](PSendMailHTML& html) {
        html.SetPlainTextAlternative(on != 0);
        return Ok();
    });
}

// The setting is read from the tree when the mail has made no choice: it can fail.
TESSALINE_API tessaline_status tessaline_mail_text_alternative(tessaline_mail* mail, int* on)
{
    return OnHtml(mail, TESSALINE_E_SETTINGS, [&](PSendMailHTML& html) {
        if (!on)
            throw std::invalid_argument("no place for the answer was given (NULL)");
        *on = html.PlainTextAlternative() ? 1 : 0;
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_check_template(const char* path, char** problems)
{
    if (problems)
        *problems = nullptr;
    try {
        PMBString found;
        if (PSendMailHTML::CheckHTMLTemplate(PMBString(Text(path)), &found)) {
            SetThreadError(std::string(), PFailureKind::kNone);
            return TESSALINE_OK;
        }
        SetThreadError(found.Std(), PFailureKind::kMessage);
        if (problems && !(*problems = HostCopy(found.Std())))
            return TESSALINE_E_MEMORY;
        return TESSALINE_E_TEMPLATE;
    } catch (...) {
        const Outcome failure = Caught(TESSALINE_E_TEMPLATE);
        SetThreadError(failure.reason, failure.kind);
        return failure.status;
    }
}

}  // extern "C"
