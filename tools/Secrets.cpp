#include "Secrets.h"

#include "ExitStatus.h"
#include "Options.h"

#include "Console.h"
#include "NMailServer.h"
#include "Util.h"

#include <cstdlib>
#include <string>

namespace tool {

void HandOverProxy(NMailServer& servers)
{
    const SMTPServer* current = servers.GetCurrent();
    if (!current)
        return;
    if (current->itsProxy.IsEmpty()) {
        const char* name = std::getenv("ALL_PROXY") ? "ALL_PROXY" : "all_proxy";
        const char* url = std::getenv(name);
        if (url && *url && !servers.SetDefaultProxy(PMBString(url)))
            throw Failure(std::string(name) + ": " + servers.LastError().Std(), kConfig);
    }
    if (const char* password = std::getenv("TESSALINE_PROXY_PASSWORD"))
        servers.SetProxyPassword(PMBString(password));
}

void HandOverSecrets(NMailServer& servers)
{
    HandOverProxy(servers);
    const SMTPServer* current = servers.GetCurrent();
    if (!current || current->itsUser.IsEmpty())
        return;
    const char* token = std::getenv("TESSALINE_SMTP_TOKEN");
    if (token && *token)
        servers.SetAccessToken(PMBString(token));
    std::string password;
    if (const char* given = std::getenv("TESSALINE_SMTP_PASSWORD"))
        password = given;
    else if (token && *token)
        return;
    else if (!tessaline::platform::AskHidden(
                 "Password for " + current->itsUser.Std() + " at " + current->itsAddress.Std() + ": ", password))
        throw Failure("the server wants a password for " + current->itsUser.Std() +
                      ": set TESSALINE_SMTP_PASSWORD (or an access token in TESSALINE_SMTP_TOKEN) or run on a "
                      "terminal",
                      kConfig);
    servers.SetPassword(PMBString(password));
    tessaline::platform::Wipe(password);
}

}  // namespace tool
