// tessaline login and logout: the sign-in kept in the system's keychain for the
// stored server.
#include "ExitStatus.h"
#include "Options.h"

#include "NMailServer.h"

#include <iostream>

namespace tool {

namespace {

// The stored server, which must name a user to keep anything for.
const SMTPServer& StoredServer(NMailServer& servers)
{
    const SMTPServer* current = servers.GetCurrent();
    if (!current && !servers.LastError().IsEmpty())
        throw Failure(servers.LastError().Std(), ExitStatusOf(servers.LastErrorKind()));
    if (!current || current->itsAddress.IsEmpty())
        throw Failure("no SMTP server is stored (tessaline server set ...)", kConfig);
    if (current->itsUser.IsEmpty())
        throw Failure("the stored SMTP server names no user (tessaline server set ... --user NAME)", kConfig);
    return *current;
}

}  // namespace

int LogoutCommand(const std::vector<std::string>& args)
{
    Options o(args, {}, {});
    if (!o.Positional().empty())
        throw UsageError("logout takes no arguments");
    NMailServer servers;
    const SMTPServer& server = StoredServer(servers);
    const bool had = servers.HasStoredLogin();
    if (!servers.ForgetLogin())
        throw Failure(servers.LastError().Std(), kCannotCreate);
    std::cout << (had ? "removed the password and sign-in kept for " : "nothing was kept for ")
              << server.itsUser.Std() << " at " << server.itsAddress.Std() << ":" << server.itsPort << "\n";
    return kSuccess;
}

}  // namespace tool
