// The exported session: a server record's settings and secrets copied into an SMTP
// session, and prepared messages sent over it.
#include "PMailSession.h"

#include "NMailServer.h"
#include "NTessalineConfig.h"
#include "NPrefSection.h"
#include "config/Checked.h"
#include "mail/Envelope.h"
#include "servers/ServerConnection.h"
#include "servers/StoredLogin.h"
#include "smtp/Dialogue.h"

#include <exception>
#include <memory>
#include <string>

// What the session keeps between calls. session is set only while a connection is open, and IsOpen
// tests just that pointer.
struct PMailSession::Impl {
    std::unique_ptr<tessaline::smtp::Session> session;
    std::string lastError;
    PFailureKind lastErrorKind = PFailureKind::kNone;
    PFailureStep lastErrorStep = PFailureStep::kNone;

    // An empty reason means success and forces kind and step to kNone, so the three values cannot
    // contradict each other.
    void Set(const std::string& reason, PFailureKind kind, PFailureStep step)
    {
        lastError = reason;
        lastErrorKind = reason.empty() ? PFailureKind::kNone : kind;
        lastErrorStep = reason.empty() ? PFailureStep::kNone : step;
    }
    // Open alone changes this, so it can still be read after a failed Open or a Close.
    bool answered = false;
    std::string charset;   // the "Text charset" setting, as Open read it
    PSendMail::TraceHandler traceHandler = nullptr;
    void* traceContext = nullptr;

    // The handler and context are copied into the function, which therefore keeps working on the
    // old pair until SetTraceHandler hands the session a new one. Without a handler the result is
    // an empty function.
    tessaline::smtp::SmtpClient::Trace Trace() const
    {
        if (!traceHandler)
            return tessaline::smtp::SmtpClient::Trace();
        PSendMail::TraceHandler handler = traceHandler;
        void* context = traceContext;
        return [handler, context](const std::string& line) { handler(context, line.c_str()); };
    }
};

PMailSession::PMailSession() : itsImpl(new Impl) {}

PMailSession::~PMailSession()
{
    // Has to run before the delete, as Close works on itsImpl.
    Close();
    delete itsImpl;
}

bool PMailSession::Open(NMailServer* server)
{
    // An earlier connection is given up first, even if the new one then fails. An error from this
    // Close is overwritten by the outcome below.
    Close();
    itsImpl->answered = false;
    try {
        NPrefReadScope settings;   // the server's record and the charset in one store connection
        if (!server) {
            itsImpl->Set("no server", PFailureKind::kSettings, PFailureStep::kNoServer);
            return false;
        }
        // GetCurrent returning false is not enough to stop: without a store error the values
        // already in the server object are used.
        if (!server->GetCurrent() && !server->itsStoreError.empty()) {
            itsImpl->Set(server->itsStoreError, PFailureKind::kSettings, PFailureStep::kSettings);
            return false;
        }
        // Held locally until Open has succeeded; on failure or an exception it is destroyed here
        // and IsOpen stays false.
        auto session = std::make_unique<tessaline::smtp::Session>(
            tessaline::servers::CurrentConnection(*server), NMailServerLogin::Of(*server));
        // Set before Open, so that the opening of the conversation is traced too.
        session->SetTrace(itsImpl->Trace());
        itsImpl->charset = tessaline::config::Checked(NTessalineConfig::GetTextCharset()).Std();
        const tessaline::smtp::Outcome opened = session->Open();
        itsImpl->Set(opened.reason, opened.kind, opened.step);
        // Taken before the outcome is judged, so a caller can tell a server that answered and
        // refused from one that never answered.
        itsImpl->answered = session->Answered();
        if (!opened.Failed())
            itsImpl->session = std::move(session);
    } catch (const std::exception& e) {
        itsImpl->Set(std::string("the session could not be opened: ") + e.what(),
                     tessaline::config::KindOf(e, PFailureKind::kInternal),
                     tessaline::config::StepOf(e, PFailureStep::kNone));
    }
    return itsImpl->lastError.empty();
}

std::uint64_t PMailSession::SizeLimit() const
{
    return itsImpl->session ? itsImpl->session->SizeLimit() : 0;
}

// Failures are recorded in mail, not here: this session's LastError still tells of its own last
// Open or Close.
bool PMailSession::Send(PSendMail& mail)
{
    if (!IsOpen()) {
        mail.SetLastError(PMBString("the session is not open"), PFailureKind::kInternal, PFailureStep::kNone);
        return false;
    }
    std::string charset;
    tessaline::mail::Envelope envelope;
    // The charset read by Open is used for each message, so a change of the setting takes effect
    // at the next Open.
    if (!mail.PrepareMessage(&charset, &envelope, &itsImpl->charset))
        return false;
    // The true lets the message's own trace handler listen as well, since this session's trace
    // belongs to the session.
    return mail.SendPrepared(*itsImpl->session, charset, envelope, true);
}

bool PMailSession::Close()
{
    // Returns without touching the last error, so the reason of a failed Open survives a Close
    // after it.
    if (!itsImpl->session)
        return true;
    try {
        const tessaline::smtp::Outcome closed = itsImpl->session->Close();
        itsImpl->Set(closed.reason, closed.kind, closed.step);
    } catch (const std::exception& e) {
        itsImpl->Set(std::string("the session could not be closed: ") + e.what(), PFailureKind::kInternal,
                     PFailureStep::kNone);
    }
    // Dropped even when closing failed: a session that returned false here is no longer open.
    itsImpl->session.reset();
    return itsImpl->lastError.empty();
}

bool PMailSession::IsOpen() const
{
    return itsImpl->session != nullptr;
}

bool PMailSession::Answered() const
{
    return itsImpl->answered;
}

const PMBString PMailSession::LastError() const
{
    return PMBString(itsImpl->lastError);
}

PFailureKind PMailSession::LastErrorKind() const
{
    return itsImpl->lastErrorKind;
}

PFailureStep PMailSession::LastErrorStep() const
{
    return itsImpl->lastErrorStep;
}

void PMailSession::SetTraceHandler(PSendMail::TraceHandler handler, void* context)
{
    itsImpl->traceHandler = handler;
    itsImpl->traceContext = context;
    // A running session gets the change at once; otherwise the next Open picks it up.
    if (itsImpl->session)
        itsImpl->session->SetTrace(itsImpl->Trace());
}
