/*
 * Fills a server list with what a delivery needs from the environment, the system's keychain or
 * the user: first the proxy, then, if the current server names a user, the token and password.
 * Both steps act on whatever GetCurrent returns, so the server must be chosen before they run. A
 * separate reader takes one password from the terminal or standard input for its caller.
 */
#include "Secrets.h"

#include "ExitStatus.h"
#include "Options.h"

#include "Console.h"
#include "NMailServer.h"
#include "Util.h"

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <string>

namespace tool {

namespace {

// NO_PROXY as curl reads it: "*", or a comma list of names and addresses, each
// exempting itself and, for a name, every name below it (".example.org" alike).
// The words are the tool's own: the library takes the proxy it is given.
bool Exempt(const std::string& host)
{
    // NO_PROXY wins as soon as it is set, even to nothing; the lowercase name is then not looked
    // at.
    const char* list = std::getenv("NO_PROXY") ? std::getenv("NO_PROXY") : std::getenv("no_proxy");
    if (!list)
        return false;
    const auto lowered = [](std::string text) {
        // The cast to unsigned char matters: tolower is undefined for a negative char, which a
        // byte above 127 can be.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string name = lowered(host);
    // An address matches only itself: "0.0.1" is no domain above "127.0.0.1".
    const bool address = name.find_first_not_of("0123456789.") == std::string::npos || name.find(':') != std::string::npos;
    std::string rest = list;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string entry = lowered(rest.substr(0, comma));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        // Leading dots go with the blanks, so ".example.org" also matches the bare host. An entry
        // of only blanks and dots becomes empty and is skipped.
        entry.erase(0, entry.find_first_not_of(" \t."));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        if (entry.empty())
            continue;
        // The dot before the tail keeps the match on a label boundary: for "mail.example.org" and
        // "example.org" (16 and 11 characters) index 4 is the dot, while "badexample.org" has a
        // "d" at index 2 and fails. The size test comes first so the index cannot wrap below zero.
        const bool below = !address && name.size() > entry.size() && name[name.size() - entry.size() - 1] == '.' &&
                           name.compare(name.size() - entry.size(), entry.size(), entry) == 0;
        if (entry == "*" || name == entry || below)
            return true;
    }
    return false;
}

}  // namespace

std::string EnvironmentProxy(std::string* variable)
{
    *variable = std::getenv("ALL_PROXY") ? "ALL_PROXY" : "all_proxy";
    const char* url = std::getenv(variable->c_str());
    return url ? url : "";
}

void HandOverProxy(NMailServer& servers)
{
    const SMTPServer* current = servers.GetCurrent();
    if (!current)
        return;
    std::string name;
    const std::string url = EnvironmentProxy(&name);
    if (current->itsProxy.IsEmpty() && !url.empty() && !Exempt(current->itsAddress.Std())) {
        if (!servers.SetDefaultProxy(PMBString(url)))
            throw Failure(name + ": " + servers.LastError().Std(), kConfig);
    }
    // Handed over whichever way the proxy was set, since a stored one may need it too.
    if (const char* password = std::getenv("TESSALINE_PROXY_PASSWORD"))
        servers.SetProxyPassword(PMBString(password));
}

void HandOverSecrets(NMailServer& servers)
{
    // Comes before the user check, as a server without a login may still need the proxy.
    HandOverProxy(servers);
    const SMTPServer* current = servers.GetCurrent();
    if (!current || current->itsUser.IsEmpty())
        return;
    const char* token = std::getenv("TESSALINE_SMTP_TOKEN");
    if (token && *token)
        servers.SetAccessToken(PMBString(token));
    std::string password;
    // A password that is set, even empty, is passed on along with a token and prevents the prompt.
    if (const char* given = std::getenv("TESSALINE_SMTP_PASSWORD"))
        password = given;
    else if ((token && *token) || servers.HasStoredLogin())
        return;
    else if (!tessaline::platform::AskHidden(
                 "Password for " + current->itsUser.Std() + " at " + current->itsAddress.Std() + ": ", password))
        throw Failure("the server wants a password for " + current->itsUser.Std() +
                      ": set TESSALINE_SMTP_PASSWORD (or an access token in TESSALINE_SMTP_TOKEN), keep one with "
                      "'tessaline server set ... --remember-password' or 'tessaline login', or run on a terminal",
                      kConfig);
    servers.SetPassword(PMBString(password));
    tessaline::platform::Wipe(password);
}

}  // namespace tool

namespace tool {

std::string ReadPasswordOnce(const std::string& prompt)
{
    std::string password;
    if (tessaline::platform::AskHidden(prompt, password))
        return password;
    if (!std::getline(std::cin, password))
        throw Failure("no password came on standard input", kUsage);
    // getline strips only the "\n", so a line ending in CRLF would leave "\r" in the password.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

}  // namespace tool
