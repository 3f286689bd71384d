// A finished message handed over whole (PSendMail::SendFinishedMessage): its header
// fields read for the envelope, and its Bcc fields taken out when asked. Nothing
// here changes a byte it is not asked to change: a signature over the message must
// still verify when it arrives.
#ifndef TESSALINE_MAIL_FINISHEDMESSAGE_H
#define TESSALINE_MAIL_FINISHEDMESSAGE_H

#include <string>

namespace tessaline {
namespace mail {

// The bodies of every header field of that name (matched without regard to case),
// each unfolded (a line end before a space or tab removed) and trimmed, joined by
// ", "; "" when there is none. The header ends at the first empty line (CR LF or LF
// line ends); a message without one is all header.
std::string FieldBodies(const std::string& message, const std::string& name);

// The message without its header fields of that name, each with its continuation
// lines; every other byte stays as it was.
std::string WithoutFields(const std::string& message, const std::string& name);

}  // namespace mail
}  // namespace tessaline

#endif
