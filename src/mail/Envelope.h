// The addresses of one message as they travel (address/InternationalAddress.h
// gives each its wire form), gathered before the message is written.
#ifndef TESSALINE_MAIL_ENVELOPE_H
#define TESSALINE_MAIL_ENVELOPE_H

#include <string>
#include <utility>
#include <vector>

namespace tessaline {
namespace mail {

struct Envelope {
    std::string from;                     // the sender's wire form
    std::vector<std::string> recipients;  // To, Cc and Bcc, in wire form, in order
    std::string ccField;                  // the Cc field's text as it travels
    // Why the message needs SMTPUTF8, as smtp::Needs words it: the first address
    // whose local part is not ASCII, with its role, as typed ("recipient address
    // 'josé@exämple.org' has characters outside ASCII before its \"@\""), or a
    // finished message's header field; "" when nothing needs it.
    std::string utf8Address;
    // Why the message needs 8BITMIME (a finished message's 8-bit body); "" when not.
    std::string eightBit;
    // (wire form, as typed) of every address whose wire form differs.
    std::vector<std::pair<std::string, std::string>> typed;
};

}  // namespace mail
}  // namespace tessaline

#endif
