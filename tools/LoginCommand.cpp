// tessaline login and logout: the sign-in kept in the system's keychain for the
// stored server.
#include "ExitStatus.h"
#include "Options.h"

#include "Browser.h"
#include "Console.h"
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

// What the user is shown, and Ctrl-C as the way out of the wait.
bool Show(const char* url, const char* code, void*)
{
    if (!url)
        return !tessaline::platform::InterruptRequest::Requested();
    if (code) {
        std::cout << "To sign in, open " << url << " in a browser (on any device) and enter the code: " << code
                  << "\n";
    } else {
        // Printed whether or not a browser starts: on a machine whose browser is
        // elsewhere the user copies it.
        std::cout << "To sign in, open this address in your browser:\n  " << url << "\n";
        if (!tessaline::platform::OpenInBrowser(url))
            std::cout << "(no browser could be started here: open it by hand)\n";
    }
    std::cout << "Waiting for the sign-in... (Ctrl-C cancels)" << std::endl;
    return true;
}

}  // namespace

int LoginCommand(const std::vector<std::string>& args)
{
    Options o(args, {"time-limit"}, {"device"});
    if (!o.Positional().empty())
        throw UsageError("login takes no arguments");
    const unsigned long limit = o.Has("time-limit") ? ParseNumber(o.Get("time-limit"), "--time-limit") : 0;
    NMailServer servers;
    const SMTPServer& server = StoredServer(servers);
    tessaline::platform::InterruptRequest interrupt;
    if (!servers.SignIn(o.Has("device"), Show, nullptr, limit))
        throw Failure(servers.LastError().Std(), ExitStatusOf(servers.LastErrorKind()));
    std::cout << "signed in as " << server.itsUser.Std() << " at " << server.itsAddress.Std()
              << "; the sign-in is kept in the system's keychain\n";
    return kSuccess;
}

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
