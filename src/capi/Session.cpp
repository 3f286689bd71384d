// The SMTP session: several mails over one connection.
#include "capi/Mail.h"
#include "capi/Servers.h"
#include "capi/Session.h"

#include <memory>
#include <stdexcept>

using namespace tessaline::capi;

extern "C" {

// Wraps a mail session in a handle that C hosts can hold, and turns its true or false results into
// statuses. A host makes the handle, opens it with a server list, sends mails, closes it and at
// last frees it. Open and close failures take their reason from the session, a failed send takes
// it from the mail. Work that can throw runs inside the guard, so that a host in C gets a status.
TESSALINE_API tessaline_status tessaline_session_new(tessaline_session** session)
{
    return NewHandle(session, "the session", TESSALINE_E_FAILED,
                     [] { return Wrapping(&tessaline_session::session); });
}

TESSALINE_API void tessaline_session_free(tessaline_session* session)
{
    delete Own(session);
}

TESSALINE_API tessaline_status tessaline_session_open(tessaline_session* session, tessaline_servers* servers)
{
    return Guarded(session, TESSALINE_E_CONNECT, [&] {
        if (!Own(servers))
            throw std::invalid_argument(NotOwned(servers));
        if (session->session->Open(servers->list.get()))
            return Ok();
        return FailedOf(*session->session, TESSALINE_E_CONNECT, "the session was not opened");
    });
}

// The outcome is the mail's, as for tessaline_mail_send: its reason stays with it.
TESSALINE_API tessaline_status tessaline_session_send(tessaline_session* session, tessaline_mail* mail)
{
    return Guarded(mail, TESSALINE_E_FAILED, [&] {
        if (!Own(session))
            throw std::invalid_argument(NotOwned(session));
        if (session->session->Send(*mail->mail))
            return Ok();
        return FailedOf(*mail->mail, TESSALINE_E_FAILED, "the message was not sent");
    });
}

TESSALINE_API tessaline_status tessaline_session_close(tessaline_session* session)
{
    return Guarded(session, TESSALINE_E_DATA, [&] {
        if (session->session->Close())
            return Ok();
        return FailedOf(*session->session, TESSALINE_E_DATA, "the session did not close cleanly");
    });
}

TESSALINE_API int tessaline_session_is_open(const tessaline_session* session)
{
    return Own(session) && session->session->IsOpen() ? 1 : 0;
}

TESSALINE_API int tessaline_session_answered(const tessaline_session* session)
{
    return Own(session) && session->session->Answered() ? 1 : 0;
}

TESSALINE_API tessaline_status tessaline_session_set_trace(tessaline_session* session, tessaline_trace_fn trace,
                                                           void* context)
{
    return Guarded(session, TESSALINE_E_FAILED, [&] {
        session->trace.Set(*session->session, trace, context);
        return Ok();
    });
}

}  // extern "C"
