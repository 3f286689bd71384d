// The envelope a delivery of a mail uses, for code that sends the built message
// later (the send queue): the same addresses SendMail gives the server.
#ifndef TESSALINE_MAIL_ENVELOPE_H
#define TESSALINE_MAIL_ENVELOPE_H

#include <string>
#include <vector>

class PSendMail;

namespace tessaline {
namespace mail {

// The recipients of To, Cc and Bcc in the order they stand, as SendMail offers
// them. Call it after a successful BuildMessage, which has checked every one.
std::vector<std::string> EnvelopeRecipients(const PSendMail& mail);

}  // namespace mail
}  // namespace tessaline

#endif
