// The SMTP dialogues the library holds: the delivery of one message and the probe.
//
// Both open their own SmtpClient with the record's time limit and close it (QUIT
// where a connection stands) before they return. Neither throws: a failure comes
// back as the reason, worded for LastError, which never holds a secret.
#ifndef TESSALINE_SMTP_DIALOGUE_H
#define TESSALINE_SMTP_DIALOGUE_H

#include "smtp/Connection.h"
#include "smtp/SmtpClient.h"

#include <string>
#include <vector>

namespace tessaline {
namespace smtp {

// One message in one dialogue: the greeting the settings ask for (HELO without
// security word and user; otherwise EHLO, STARTTLS where asked and EHLO again, the
// login where a user is named), MAIL FROM, every recipient, DATA and the text. ""
// when the server took the message; otherwise the step that failed and the
// server's reply or why none came (every refused recipient is named). An unknown
// security word or a user without password fails before connecting.
// The message is written by message when the server has said yes to DATA (and
// not at all before): its bytes go to the wire as they are written.
std::string Deliver(const Connection& connection, const std::string& password, const std::string& from,
                    const std::vector<std::string>& recipients, const MessageWriter& message);

// True when the server greets a connection with a 2xx reply (for Tls, through its
// handshake); false for an unknown security word, without connecting.
bool Probe(const Connection& connection);

}  // namespace smtp
}  // namespace tessaline

#endif
