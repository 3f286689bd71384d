/*
 * Matches the stored security word exactly, case included, so "TLS" is refused.
 */
#include "smtp/Connection.h"

namespace tessaline {
namespace smtp {

bool ParseSecurity(const std::string& word, Security* security)
{
    Security parsed;
    if (word.empty())
        parsed = Security::Unset;
    else if (word == "none")
        parsed = Security::None;
    else if (word == "starttls")
        parsed = Security::StartTls;
    else if (word == "tls")
        parsed = Security::Tls;
    else
        return false;
    // Null is allowed for callers that only want the word checked.
    if (security)
        *security = parsed;
    return true;
}

}  // namespace smtp
}  // namespace tessaline
