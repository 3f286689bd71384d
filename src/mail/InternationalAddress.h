// Mail addresses outside ASCII, as they can travel: a domain in its A-label form
// (IDNA 2008 as libidn2 applies it, with the UTS #46 non-transitional mapping that
// browsers and mail programs use: "EXÄMPLE.org" and "exämple.org" are both
// xn--exmple-cua.org, and "straße.de" keeps its sharp s as xn--strae-oqa.de), and a
// local part in UTF-8, which only a server offering SMTPUTF8 (RFC 6531) takes.
// Internal to the mail classes; pure functions, nothing cached, nothing thrown but
// std::bad_alloc. Any thread.
#ifndef TESSALINE_MAIL_INTERNATIONALADDRESS_H
#define TESSALINE_MAIL_INTERNATIONALADDRESS_H

#include <string>
#include <utility>
#include <vector>

namespace tessaline {
namespace mail {

// An address as it goes on the wire.
struct WireAddress {
    std::string text;          // local part (in UTF-8 where it is not ASCII), "@", A-label domain
    bool needsUtf8 = false;    // the local part is not ASCII: only SMTPUTF8 can carry it
    std::string problem;       // why it cannot travel at all ("" when it can); text is then empty
};

// The addresses of one message as they travel, made before it is written.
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

// address (as the host wrote it, in charset) for the envelope and the header fields:
// the domain behind the last "@" in its A-label form when it is not ASCII, the local
// part in UTF-8 when it is not ASCII. An ASCII address comes back as it is. A domain
// that IDNA 2008 refuses (an emoji, a label of mixed directions, one too long) gives
// the problem naming the address and libidn2's reason; so does text that is not
// valid in charset.
WireAddress ToWire(const std::string& address, const std::string& charset);

}  // namespace mail
}  // namespace tessaline

#endif
