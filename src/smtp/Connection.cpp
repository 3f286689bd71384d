#include "smtp/Connection.h"

#include "NMailServer.h"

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
    if (security)
        *security = parsed;
    return true;
}

Connection ConnectionOf(const SMTPServer* record)
{
    Connection c;
    if (!record)
        return c;
    c.host = record->itsAddress.Std();
    // Only the low 16 bits of a stored port reach the network.
    c.port = static_cast<unsigned short>(record->itsPort & 0xFFFF);
    c.timeoutSeconds = static_cast<unsigned>(record->itsTimeout);
    c.securityWord = record->itsSecurity.Std();
    c.securityKnown = ParseSecurity(c.securityWord, &c.security);
    c.user = record->itsUser.Std();
    c.caFile = record->itsCAFile.Std();
    c.clientName = record->itsClientName.Std();
    return c;
}

}  // namespace smtp
}  // namespace tessaline
