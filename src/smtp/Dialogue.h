// The SMTP dialogues the library holds: the delivery of one message and the probe.
//
// Both open their own SmtpClient with the record's time limit and close it (QUIT
// where a connection stands) before they return. Neither throws: a failure comes
// back as the reason, worded for LastError, which never holds a secret, and its
// kind (PFailureKind.h): this is the one place where what happened on the wire is
// sorted into those kinds.
#ifndef TESSALINE_SMTP_DIALOGUE_H
#define TESSALINE_SMTP_DIALOGUE_H

#include "smtp/Connection.h"
#include "smtp/SmtpClient.h"

#include "PFailureKind.h"

#include <string>
#include <vector>

namespace tessaline {
namespace smtp {

// How a dialogue ended: kind kNone and no reason when all went well.
struct Outcome {
    PFailureKind kind = PFailureKind::kNone;
    std::string reason;
    bool Failed() const { return kind != PFailureKind::kNone; }
};

// The secrets a login may use; either may be "".
struct Credentials {
    const std::string& password;
    const std::string& token;   // an OAuth 2.0 access token
};

// What the caller watches of one delivery; every member may be empty.
struct Watch {
    SmtpClient::Trace trace;         // the conversation, as SmtpClient describes it
    Progress progress;               // the data's progress; false cancels (SmtpClient::SendData)
};

// One message in one dialogue: the greeting the settings ask for (HELO without
// security word and user; otherwise EHLO, STARTTLS where asked and EHLO again, the
// login where a user is named: with the token where the server offers an OAuth
// mechanism, else with the password), MAIL FROM (declaring the size where the
// server offers SIZE), every recipient (in one go where it offers PIPELINING),
// DATA and the text. No failure when the server took the message; otherwise the
// step that failed and the server's reply or why none came (every refused recipient
// is named), or "cancelled" when progress cancelled. An unknown security word, or a
// user with neither password nor token, fails before connecting; a message larger
// than the server's stated limit fails before MAIL FROM.
// The message is written by message when the server has said yes to DATA, its
// bytes going to the wire as they are written; where the server offers SIZE, or
// progress or a trace is watched, it is written once before, into a counter, for
// its size.
Outcome Deliver(const Connection& connection, const Credentials& credentials, const std::string& from,
                    const std::vector<std::string>& recipients, const MessageWriter& message,
                    const Watch& watch = Watch());

// True when the server can be reached as a delivery will reach it, up to and
// including TLS: it greets with a 2xx reply (for Tls, through the handshake), and
// for StartTls it also takes EHLO and STARTTLS, and its certificate passes the
// same checks. The login is not tried (the probe holds no secret). False for an
// unknown security word or a bad client name, without connecting. When false,
// *why (if given) says which step failed and how, as a delivery's LastError would.
bool Probe(const Connection& connection, Outcome* why = nullptr);

}  // namespace smtp
}  // namespace tessaline

#endif
