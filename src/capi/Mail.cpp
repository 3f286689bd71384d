// Every kind of mail: making and freeing it, its fields, its delivery.
#include "capi/Mail.h"

#include "NMailServer.h"
#include "capi/Servers.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tessaline::capi;

namespace tessaline {
namespace capi {

std::string NotOfKind(const tessaline_mail& mail, const char* wanted)
{
    static const char* const kNames[] = {"", "a plain mail", "an HTML mail", "a photo mail"};
    return std::string("this is ") + kNames[mail.kind] + ", not " + wanted;
}

}  // namespace capi
}  // namespace tessaline

namespace {

// The adapter between the class's progress handler and the host's C function: the
// context it gets is the handle, which holds the host's function and context.
bool Progress(void* context, std::uint64_t sent, std::uint64_t total)
{
    const tessaline_mail* m = static_cast<const tessaline_mail*>(context);
    return m->progress(m->progressContext, sent, total) != 0;
}

// One text field of the mail, set and read through the class's own pair.
tessaline_status SetField(tessaline_mail* mail, const char* text, void (PSendMail::*setter)(const PMBString&))
{
    return Guarded(mail, TESSALINE_E_FAILED, [&] {
        (mail->mail.get()->*setter)(PMBString(Text(text)));
        return Ok();
    });
}

const char* Field(tessaline_mail* mail, const PMBString (PSendMail::*getter)() const)
{
    return GuardedText(mail, [&] { return (mail->mail.get()->*getter)().Std(); });
}

// The outcome of a build or a delivery that returned ok, with the mail's reason.
Outcome Delivered(bool ok, const PSendMail& mail, tessaline_status step)
{
    return ok ? Ok() : FailedOf(mail, step, "the message was not sent");
}

}  // namespace

extern "C" {

TESSALINE_API tessaline_status tessaline_mail_new(tessaline_mail_kind kind, tessaline_mail** mail)
{
    return NewHandle(mail, "the new mail", TESSALINE_E_FAILED, [kind] {
        if (kind < TESSALINE_MAIL_PLAIN || kind > TESSALINE_MAIL_PHOTO)
            throw std::invalid_argument("the mail kind " + std::to_string(static_cast<int>(kind)) +
                                        " is none of the three");
        std::unique_ptr<tessaline_mail> m(new tessaline_mail);
        m->kind = kind;
        if (kind == TESSALINE_MAIL_PHOTO) {
            m->photo = new PSendTessaline;
            m->html = m->photo;
            m->mail.reset(m->photo);
        } else if (kind == TESSALINE_MAIL_HTML) {
            m->html = new PSendMailHTML;
            m->mail.reset(m->html);
        } else {
            m->mail.reset(new PSendMail);
        }
        return m;
    });
}

// The handle counted as one user from its construction: freeing it is the
// balancing call, so that a C host never has to pair the two itself.
TESSALINE_API void tessaline_mail_free(tessaline_mail* mail)
{
    if (!Own(mail))
        return;
    try {
        delete mail;
        PSendMail::TessalineUnInitialize();
    } catch (...) {
    }
}

TESSALINE_API tessaline_mail_kind tessaline_mail_kind_of(const tessaline_mail* mail)
{
    return Own(mail) ? mail->kind : static_cast<tessaline_mail_kind>(0);
}

TESSALINE_API tessaline_status tessaline_mail_set_to(tessaline_mail* mail, const char* to)
{
    return SetField(mail, to, &PSendMail::SetTo);
}

TESSALINE_API const char* tessaline_mail_to(tessaline_mail* mail)
{
    return Field(mail, &PSendMail::To);
}

TESSALINE_API tessaline_status tessaline_mail_set_from(tessaline_mail* mail, const char* from)
{
    return SetField(mail, from, &PSendMail::SetFrom);
}

TESSALINE_API const char* tessaline_mail_from(tessaline_mail* mail)
{
    return Field(mail, &PSendMail::From);
}

TESSALINE_API tessaline_status tessaline_mail_set_subject(tessaline_mail* mail, const char* subject)
{
    return SetField(mail, subject, &PSendMail::SetSubject);
}

TESSALINE_API const char* tessaline_mail_subject(tessaline_mail* mail)
{
    return Field(mail, &PSendMail::Subject);
}

TESSALINE_API tessaline_status tessaline_mail_set_cc(tessaline_mail* mail, const char* cc)
{
    return SetField(mail, cc, &PSendMail::SetCc);
}

TESSALINE_API const char* tessaline_mail_cc(tessaline_mail* mail)
{
    return Field(mail, &PSendMail::Cc);
}

TESSALINE_API tessaline_status tessaline_mail_set_bcc(tessaline_mail* mail, const char* bcc)
{
    return SetField(mail, bcc, &PSendMail::SetBcc);
}

TESSALINE_API const char* tessaline_mail_bcc(tessaline_mail* mail)
{
    return Field(mail, &PSendMail::Bcc);
}

TESSALINE_API tessaline_status tessaline_mail_set_date(tessaline_mail* mail, uint64_t seconds)
{
    return Guarded(mail, TESSALINE_E_FAILED, [&] {
        mail->mail->SetDate(seconds);
        return Ok();
    });
}

TESSALINE_API uint64_t tessaline_mail_date(const tessaline_mail* mail)
{
    return Own(mail) ? mail->mail->Date() : UINT64_MAX;
}

TESSALINE_API const char* tessaline_mail_date_text(tessaline_mail* mail)
{
    return Field(mail, &PSendMail::DateString);
}

TESSALINE_API tessaline_status tessaline_mail_set_body(tessaline_mail* mail, const char* body)
{
    // An HTML mail's text goes into its working file: a failed write shows at the
    // next build or delivery, as it does for the classes.
    return SetField(mail, body, &PSendMail::SetBody);
}

TESSALINE_API const char* tessaline_mail_body(tessaline_mail* mail)
{
    return Field(mail, &PSendMail::Body);
}

TESSALINE_API tessaline_status tessaline_mail_set_trace(tessaline_mail* mail, tessaline_trace_fn trace, void* context)
{
    return Guarded(mail, TESSALINE_E_FAILED, [&] {
        mail->trace.Set(*mail->mail, trace, context);
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_mail_set_progress(tessaline_mail* mail, tessaline_progress_fn progress,
                                                           void* context)
{
    return Guarded(mail, TESSALINE_E_FAILED, [&] {
        mail->progress = progress;
        mail->progressContext = context;
        mail->mail->SetProgressHandler(progress ? Progress : nullptr, mail);
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_mail_send(tessaline_mail* mail, tessaline_servers* servers)
{
    return Guarded(mail, TESSALINE_E_FAILED, [&] {
        if (!Own(servers))
            return Fail(TESSALINE_E_ARGUMENT, NotOwned(servers));
        return Delivered(mail->mail->SendMail(servers->list.get()), *mail->mail, TESSALINE_E_FAILED);
    });
}

TESSALINE_API tessaline_status tessaline_mail_size(tessaline_mail* mail, uint64_t* size)
{
    return Guarded(mail, TESSALINE_E_FAILED, [&] {
        if (!size)
            return Fail(TESSALINE_E_ARGUMENT, "no place for the size was given (NULL)");
        std::uint64_t measured = 0;
        if (!mail->mail->MessageSize(&measured))
            return FailedOf(*mail->mail, TESSALINE_E_FAILED, "the message cannot be made");
        *size = measured;
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_mail_send_message(tessaline_mail* mail, tessaline_servers* servers,
                                                           const char* message, size_t length, int remove_bcc)
{
    return Guarded(mail, TESSALINE_E_FAILED, [&] {
        if (!Own(servers))
            return Fail(TESSALINE_E_ARGUMENT, NotOwned(servers));
        if (!message && length != 0)
            return Fail(TESSALINE_E_ARGUMENT, "no message was given (NULL)");
        const PMBString bytes(message, static_cast<unsigned long>(length));
        return Delivered(mail->mail->SendFinishedMessage(servers->list.get(), bytes, remove_bcc != 0), *mail->mail,
                         TESSALINE_E_FAILED);
    });
}

TESSALINE_API tessaline_status tessaline_address_items(const char* text, char** items, uint32_t* count)
{
    if (items)
        *items = nullptr;
    try {
        if (!items)
            throw std::invalid_argument("no place for the items was given (NULL)");
        std::vector<PMBString> found;
        PMBString why;
        if (!PSendMail::AddressItems(PMBString(Text(text)), &found, &why)) {
            SetThreadError(why.Std(), PFailureKind::kMessage);
            return TESSALINE_E_ADDRESS;
        }
        std::string list;
        for (const PMBString& item : found)
            list += item.Std() + '\0';
        if (!(*items = HostCopy(list)))   // the copy's own NUL ends the list
            throw std::bad_alloc();
        if (count)
            *count = static_cast<uint32_t>(found.size());
        SetThreadError(std::string(), PFailureKind::kNone);
        return TESSALINE_OK;
    } catch (...) {
        const Outcome failure = Caught(TESSALINE_E_ADDRESS);
        SetThreadError(failure.reason, failure.kind);
        return failure.status;
    }
}

TESSALINE_API tessaline_status tessaline_mail_build(tessaline_mail* mail, char** text, size_t* length)
{
    return Guarded(mail, TESSALINE_E_MESSAGE, [&] {
        if (!text)
            return Fail(TESSALINE_E_ARGUMENT, "no place for the message text was given (NULL)");
        *text = nullptr;
        PMBString built;
        if (!mail->mail->BuildMessage(&built))
            return Delivered(false, *mail->mail, TESSALINE_E_MESSAGE);
        *text = HostCopy(built.Std());
        if (!*text)
            return Fail(TESSALINE_E_MEMORY, "out of memory for the message text");
        if (length)
            *length = built.Length();
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_mail_write(tessaline_mail* mail, const char* path)
{
    return Guarded(mail, TESSALINE_E_FILE, [&] {
        return Delivered(mail->mail->WriteMessage(PMBString(Text(path))), *mail->mail, TESSALINE_E_FILE);
    });
}

}  // extern "C"
