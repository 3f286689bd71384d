// PMailSession: several messages over one SMTP connection.
//
// Open connects to the server's current record and greets it as SendMail does
// (EHLO, STARTTLS, the login: once); then Send delivers any number of messages one
// after the other over that connection, each with its own outcome; Close says
// QUIT. PSendMail::SendMail is exactly Open, one Send and Close. Sending many
// mails (one per recipient, say) so costs one TCP and TLS handshake and one login
// in all instead of one per mail.
//
// Settings: Open reads the "Text charset" setting once for every message of the
// session (SendMail reads it for each message); a change reaches the next Open.
//
// Ownership: Open copies what it needs of the server (the current record's
// settings, the password, the token); the NMailServer may change or go afterwards
// and nothing of it reaches the session. The secrets are wiped at Close and
// destruction. The messages stay the caller's.
//
// Per message (Send): RSET first where the one before was refused; a check that the
// server has said nothing since its last reply; then MAIL FROM, RCPT TO, DATA and
// the text. A refused message (a recipient refused, say) fails alone: the session
// goes on with the next. A server that ends the connection (a 421, an idle limit)
// is connected to, greeted and logged in to again, once, for the next message; and
// for the message at hand when the connection had already carried one and the
// server ends it before that message's data (the message is then sent once, on
// the new connection). Never once a message's data has begun: the server may have
// taken it, and it would arrive twice.
//
// Blocking: every call blocks the calling thread, each connection and each reply
// at most the record's time limit; the data as long as the server keeps taking it.
// Threads: one session belongs to one thread at a time (its calls and the handlers
// they run); distinct sessions may run on distinct threads at once. Nothing thrown
// reaches the caller.
#ifndef TESSALINE_PMAILSESSION_H
#define TESSALINE_PMAILSESSION_H

#include "PMBString.h"
#include "PSendMail.h"
#include "TessalineExport.h"

#include <cstdint>

class NMailServer;

// Several messages over one connection (see the top of this file).
class TESSALINE_API PMailSession {
public:
    PMailSession();    // not open
    ~PMailSession();   // Close()
    PMailSession(const PMailSession&) = delete;
    PMailSession& operator=(const PMailSession&) = delete;

    // Closes a session that is open, then connects to the current record of server
    // and greets it (the login included). False, with LastError() set, where
    // SendMail would fail before its MAIL FROM: no server, no record, an unknown
    // security word, a user without password or token, no connection, a refused
    // greeting, STARTTLS or login. Nothing is left open then.
    bool Open(NMailServer* server);
    // Delivers mail as SendMail would (its fields written, its recipients checked,
    // its progress and trace handlers called for this message), over the session.
    // True when the server took it; otherwise false with mail.LastError() giving
    // why, worded as SendMail's. False at once ("the session is not open") before
    // Open and after Close or a failed Open.
    bool Send(PSendMail& mail);
    // QUIT, when a connection stands; the session is then closed. False, with
    // LastError() set, when a reply that nobody had asked for waited at QUIT: the
    // reply read as the verdict on the last message's data may not have been it.
    // True otherwise, also for a session that was not open.
    bool Close();
    // Between a successful Open and Close.
    bool IsOpen() const;
    // Whether the server of the last Open greeted it with a 2xx reply, as
    // NMailServer::TestSMTP asks, whatever failed after (TLS, the login): false
    // tells a server that does not answer from one that refused.
    bool Answered() const;
    // The largest message the server admits, as its EHLO reply states it (SIZE), in
    // bytes; 0 when it states none or the session is not open.
    std::uint64_t SizeLimit() const;
    // Why the last Open or Close failed; "" after a successful one. Never holds a
    // secret.
    const PMBString LastError() const;
    // The kind of that failure (PFailureKind.h); kNone whenever LastError() is empty.
    PFailureKind LastErrorKind() const;
    // Its step (PFailureKind.h); kNone whenever LastError() is empty.
    PFailureStep LastErrorStep() const;
    // Receives the whole conversation of the session from now on, reopenings
    // included, as PSendMail::SetTraceHandler describes it; nullptr for none. A
    // message's own handler sees its part as well.
    void SetTraceHandler(PSendMail::TraceHandler handler, void* context);

private:
    struct Impl;
    Impl* itsImpl;   // owned
};

#endif
