/*
 * Copies a server record into the connection settings used by the SMTP code; a security word or
 * proxy that cannot be parsed is marked by a flag in the result, for the caller to check.
 */
#include "servers/ServerConnection.h"

#include "NMailServer.h"

namespace tessaline {
namespace servers {

smtp::Connection ConnectionOf(const SMTPServer* record, const std::string& defaultProxy,
                              const std::string& proxyPassword)
{
    smtp::Connection c;
    // Set before the null test, so that a call without a record gets it as well.
    c.timeoutSeconds = SMTPServer::kDefaultTimeout;
    if (!record)
        return c;
    c.host = record->itsAddress.Std();
    // Only the low 16 bits of a stored port reach the network.
    c.port = static_cast<unsigned short>(record->itsPort & 0xFFFF);
    if (record->itsTimeout != 0)
        c.timeoutSeconds = static_cast<unsigned>(record->itsTimeout);
    c.securityWord = record->itsSecurity.Std();
    // The word itself is kept beside the flag, so a message can quote it.
    c.securityKnown = smtp::ParseSecurity(c.securityWord, &c.security);
    c.user = record->itsUser.Std();
    c.caFile = record->itsCAFile.Std();
    c.clientName = record->itsClientName.Std();
    const std::string proxy = record->itsProxy.IsEmpty() ? defaultProxy : record->itsProxy.Std();
    c.proxyKnown = net::ParseProxy(proxy, &c.proxy, &c.proxyProblem);
    // A password in the proxy's URL wins; the separate one fills in only where a user is named
    // without one.
    if (c.proxy.Set() && !c.proxy.user.empty() && c.proxy.password.empty())
        c.proxy.password = proxyPassword;
    return c;
}

}  // namespace servers
}  // namespace tessaline
