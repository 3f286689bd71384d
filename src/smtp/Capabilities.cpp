/*
 * Reads an EHLO reply line by line into upper-case keywords, login mechanisms and a size limit,
 * which the header's queries then look up.
 */
#include "smtp/Capabilities.h"

#include <algorithm>
#include <cctype>

namespace tessaline {
namespace smtp {

std::string Capabilities::Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

Capabilities Capabilities::OfEhloReply(const std::string& reply)
{
    Capabilities c;
    // Starting at the first line break skips the greeting line; a one-line reply yields no
    // capabilities.
    std::size_t start = reply.find('\n');
    while (start != std::string::npos) {
        std::size_t end = reply.find('\n', start + 1);
        std::string line =
            Upper(reply.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
        // Moved on before the short-line test, whose continue would otherwise repeat the same line
        // forever.
        start = end;
        if (line.size() < 4)
            continue;
        // Drops the reply code and its separator: "250-SIZE 1000" leaves "SIZE 1000", hence
        // keyword SIZE and limit 1000.
        std::string rest = line.substr(4);
        std::size_t cut = rest.find_first_of(" =");
        std::string keyword = rest.substr(0, cut);
        c.keywords.insert(keyword);
        if (keyword == "SIZE" && cut != std::string::npos) {
            // A limit that is not a plain number states nothing we could hold to.
            std::string number = rest.substr(cut + 1);
            c.sizeLimit = 0;
            // Nineteen digits always fit in 64 bits, so stoull cannot overflow.
            if (!number.empty() && number.size() <= 19 && number.find_first_not_of("0123456789") == std::string::npos)
                c.sizeLimit = std::stoull(number);
        }
        if (keyword != "AUTH" || cut == std::string::npos)
            continue;
        std::string mechanisms = rest.substr(cut + 1);
        for (std::size_t at = 0; at < mechanisms.size();) {
            std::size_t next = mechanisms.find(' ', at);
            std::string one = mechanisms.substr(at, next == std::string::npos ? std::string::npos : next - at);
            // Doubled spaces give empty pieces, which are no mechanisms.
            if (!one.empty())
                c.mechanisms.insert(one);
            at = next == std::string::npos ? mechanisms.size() : next + 1;
        }
    }
    return c;
}

}  // namespace smtp
}  // namespace tessaline
