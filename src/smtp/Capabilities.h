// What a server's EHLO reply says it can do (RFC 5321 4.1.1.1): every line after
// the first names one extension keyword and its parameters. Kept upper case, so
// that asking is case-insensitive.
#ifndef TESSALINE_SMTP_CAPABILITIES_H
#define TESSALINE_SMTP_CAPABILITIES_H

#include <cstdint>
#include <set>
#include <string>

namespace tessaline {
namespace smtp {

struct Capabilities {
    std::set<std::string> keywords;     // "STARTTLS", "SIZE", "PIPELINING", ...
    std::set<std::string> mechanisms;   // of the AUTH line
    // The SIZE line's limit in bytes; 0 when it states none ("SIZE", "SIZE 0", or a
    // parameter that is not a plain number).
    std::uint64_t sizeLimit = 0;

    bool Offers(const std::string& keyword) const { return keywords.count(Upper(keyword)) > 0; }
    bool OffersMechanism(const std::string& mechanism) const { return mechanisms.count(Upper(mechanism)) > 0; }

    // reply: the whole positive reply, its lines joined by "\n" without CR LF.
    static Capabilities OfEhloReply(const std::string& reply);
    static std::string Upper(std::string text);
};

}  // namespace smtp
}  // namespace tessaline

#endif
