// Mail addresses outside ASCII, as they can travel: a domain in its A-label form
// (IDNA 2008 as libidn2 applies it, with the UTS #46 non-transitional mapping that
// browsers and mail programs use: "EXÄMPLE.org" and "exämple.org" are both
// xn--exmple-cua.org, and "straße.de" keeps its sharp s as xn--strae-oqa.de), and a
// local part in UTF-8, which only a server offering SMTPUTF8 (RFC 6531) takes.
// Used by the mail classes and by server discovery; pure functions, nothing cached, nothing thrown but
// std::bad_alloc. Any thread.
#ifndef TESSALINE_ADDRESS_INTERNATIONALADDRESS_H
#define TESSALINE_ADDRESS_INTERNATIONALADDRESS_H

#include <string>

namespace tessaline {
namespace address {

// An address as it goes on the wire.
struct WireAddress {
    std::string text;          // local part (in UTF-8 where it is not ASCII), "@", A-label domain
    bool needsUtf8 = false;    // the local part is not ASCII: only SMTPUTF8 can carry it
    std::string problem;       // why it cannot travel at all ("" when it can); text is then empty
};

// address (as the host wrote it, in charset) for the envelope and the header fields:
// the domain behind the last "@" in its A-label form when it is not ASCII, the local
// part in UTF-8 when it is not ASCII. An ASCII address comes back as it is. A domain
// that IDNA 2008 refuses (an emoji, a label of mixed directions, one too long) gives
// the problem naming the address and libidn2's reason; so does text that is not
// valid in charset.
WireAddress ToWire(const std::string& address, const std::string& charset);

}  // namespace address
}  // namespace tessaline

#endif
