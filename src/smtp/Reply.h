// Reading one SMTP reply (RFC 5321 4.2): lines "ddd-text" up to the last, "ddd
// text", within one time limit for the whole reply.
//
// A reply that never completes (the connection closed in the middle, a malformed
// line, a line over kMaxLineLength, more than kMaxReplyLines lines, the deadline
// reached) is no reply: code 0, the text empty, and the failure says why and quotes
// what came (Quoted). Our own loop rather than Poco's DialogSocket: its
// receiveStatusMessage never returns when the peer closes in the middle of a
// multi-line reply ("250-a", then nothing), and it has no limit for a whole reply
// nor for the length of a line.
#ifndef TESSALINE_SMTP_REPLY_H
#define TESSALINE_SMTP_REPLY_H

#include "smtp/Socket.h"

#include <functional>
#include <string>

namespace tessaline {
namespace smtp {

// A server that keeps sending continuation lines must not hold us for ever, nor
// fill memory: the whole reply shares one time limit, and its size is capped.
constexpr int kMaxReplyLines = 256;

// A reply line as a person may be shown it: every control character (C0, DEL, and
// the C1 controls in UTF-8) as \xNN. A terminal takes escape sequences in a
// server's text as orders (a new window title, a cleared screen), and a NUL cut
// the reason short where it became a C string.
std::string Escaped(const std::string& line);

// What the server sent, fit to quote in a reason: one line (line ends shown as
// "|"), escaped, at most 200 characters, in quotes.
std::string Quoted(const std::string& text);

// How much of a reply line is its codes: "ddd", its separator, and an enhanced
// status code ("5.7.8") with the space behind it. 0 when the line has no code.
std::size_t ReplyCodesLength(const std::string& line);

// A reply with its text hidden: each line keeps its code and its enhanced status
// code ("535 5.7.8"), the rest becomes "[hidden]". For the replies inside a login,
// which may repeat a secret in any form (another case, base64, quoted-printable):
// they are hidden by where they stand, whatever they say.
std::string HiddenReply(const std::string& text);

// Makes a text fit to show, in place: what the trace and the failure carry.
using Redactor = std::function<void(std::string& text)>;
// Told each line of the reply as it is read, after redact.
using LineSeen = std::function<void(const std::string& line)>;

// Asked while a reply is awaited; true gives up the wait ("cancelled").
using Cancel = std::function<bool()>;
// How often cancel is asked: a user's Ctrl-C takes effect within a second.
using net::kCancelPoll;

// Reads one reply from the socket before the deadline. Returns its code, with text
// its lines, escaped, joined by "\n"; or 0, with text empty and failure set (see
// above), "cancelled" when cancel (asked every kCancelPoll) said so. The lines told
// to seen and the failure have passed redact; text has not.
int ReadReply(Socket& socket, Clock::time_point deadline, const Redactor& redact, const LineSeen& seen,
              std::string& text, std::string& failure, const Cancel& cancel = Cancel());

}  // namespace smtp
}  // namespace tessaline

#endif
