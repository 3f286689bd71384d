// A finished message handed over whole (PSendMail::SendFinishedMessage): its header
// fields read for the envelope, and its Bcc fields taken out when asked. Nothing
// here changes a byte it is not asked to change: a signature over the message must
// still verify when it arrives.
#ifndef TESSALINE_MAIL_FINISHEDMESSAGE_H
#define TESSALINE_MAIL_FINISHEDMESSAGE_H

#include <string>

namespace tessaline {
namespace mail {

// Lines are read as the message goes on the wire (smtp/DataEncoder.h): a CR LF, a
// lone LF and a lone CR each end one. The header ends at the first empty line; a
// message without one is all header.

// The bodies of every header field of that name (matched without regard to case),
// each unfolded (a line end before a space or tab removed) and trimmed, joined by
// ", "; "" when there is none.
std::string FieldBodies(const std::string& message, const std::string& name);

// What the bytes of a message ask of the wire, each worded to begin the reason
// that names it; "" for what they do not ask.
struct WireNeeds {
    std::string problem;    // why no server can take it: a NUL byte, a header field that is no UTF-8
    std::string utf8;       // why it needs SMTPUTF8: a header field with UTF-8 in it
    std::string eightBit;   // why it needs 8BITMIME: a body with bytes outside ASCII
};
WireNeeds NeedsOf(const std::string& message);

// The message without its header fields of that name, each with its continuation
// lines; every other byte stays as it was.
std::string WithoutFields(const std::string& message, const std::string& name);

}  // namespace mail
}  // namespace tessaline

#endif
