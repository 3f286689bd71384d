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

// What the server sent, fit to quote in a reason: one line (line ends shown as
// "|"), control characters shown as "?", at most 200 characters, in quotes.
std::string Quoted(const std::string& text);

// Hides what must not be shown (secrets) in a text, in place.
using Redactor = std::function<void(std::string& text)>;
// Told each line of the reply as it is read, already redacted.
using LineSeen = std::function<void(const std::string& line)>;

// Reads one reply from the socket before the deadline. Returns its code, with text
// its lines joined by "\n"; or 0, with text empty and failure set (see above).
// Everything in text and failure has passed redact.
int ReadReply(Socket& socket, Clock::time_point deadline, const Redactor& redact, const LineSeen& seen,
              std::string& text, std::string& failure);

}  // namespace smtp
}  // namespace tessaline

#endif
