// tessaline server: the stored SMTP server.
#include "Console.h"
#include "ExitStatus.h"
#include "Options.h"
#include "Secrets.h"

#include "NMailServer.h"
#include "NServerDiscovery.h"
#include "SMTPServerSettings.h"
#include "Util.h"

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <set>

namespace tool {

namespace {

// The server's settings that `server set` takes as options, in the table's order.
std::vector<const SMTPServerSetting*> SetOptions()
{
    unsigned long count = 0;
    const SMTPServerSetting* settings = SMTPServerSettings(&count);
    std::vector<const SMTPServerSetting*> options;
    for (unsigned long i = 0; i < count; ++i)
        if (settings[i].option)
            options.push_back(&settings[i]);
    return options;
}

// The record's settings that show names, each on its own line.
void ShowSettings(const SMTPServer& record)
{
    unsigned long count = 0;
    const SMTPServerSetting* settings = SMTPServerSettings(&count);
    for (unsigned long i = 0; i < count; ++i) {
        const SMTPServerSetting& s = settings[i];
        if (!s.label)
            continue;
        const std::string value = record.Setting(PMBString(s.entry)).Std();
        if (value.empty() && !s.unsetShown)
            continue;
        std::cout << std::left << std::setw(10) << (std::string(s.label) + ":")
                  << (value.empty() ? s.unsetShown : s.secret ? "[hidden]" : value) << "\n";
    }
}

// tessaline server discover ADDRESS: the candidates best first, one per line,
// tab-separated; --store keeps the best that passed its probe.
int Discover(const Options& o, const std::vector<std::string>& p)
{
    if (p.size() != 2)
        throw UsageError("discover needs ADDRESS");
    NServerDiscovery found;
    found.SetCAFile(PMBString(AbsolutePath(o.Get("ca-file"))));
    // The environment's proxy, as a send without a stored one takes it.
    std::string variable;
    if (const std::string url = EnvironmentProxy(&variable); !url.empty() && !found.SetProxy(PMBString(url)))
        throw Failure(variable + ": " + found.LastError().Std(), kConfig);
    // The first Ctrl-C cancels (exit status 130); the discovery ends within a quarter second.
    tessaline::platform::InterruptRequest interrupt;
    found.SetProgressHandler(
        [](void*, std::uint64_t, std::uint64_t) { return !tessaline::platform::InterruptRequest::Requested(); },
        nullptr);
    const bool passed = NMailServer::Discover(PMBString(p[1]), found);
    if (o.Has("verbose") && !found.Log().IsEmpty())
        std::cerr << found.Log().Std() << "\n";
    for (unsigned long i = 0; i < found.Count(); ++i) {
        const std::string methods = found.Methods(i).Std();
        std::cout << found.Source(i).Std() << "\t" << found.Address(i).Std() << "\t" << found.Port(i) << "\t"
                  << found.Security(i).Std() << "\t" << found.User(i).Std() << "\t" << (methods.empty() ? "-" : methods)
                  << "\t" << (found.NeedsConfirmation(i) ? "confirm" : "ok") << "\t" << found.ProbeResult(i).Std()
                  << "\n";
    }
    if (!passed)
        throw Failure(found.LastError().Std(), ExitStatusOf(found.LastErrorKind()));
    if (!o.Has("store"))
        return kSuccess;
    if (!found.Store(0, o.Has("yes")))
        throw Failure(found.LastError().Std() + (found.NeedsConfirmation(0) ? " (--yes confirms it)" : ""),
                      found.NeedsConfirmation(0) ? kConfig : kCannotCreate);
    std::cout << "stored " << found.Address(0).Std() << ":" << found.Port(0) << " (" << found.Security(0).Std()
              << ", user " << found.User(0).Std() << ")\n";
    return kSuccess;
}

}  // namespace

int ServerCommand(const std::vector<std::string>& args)
{
    const std::vector<const SMTPServerSetting*> settable = SetOptions();
    std::set<std::string> valued = {"ca-file"};   // discover takes it too
    std::vector<std::string> setOnly;
    for (const SMTPServerSetting* s : settable) {
        valued.insert(s->option);
        setOnly.push_back(s->option);
    }
    setOnly.push_back("remember-password");
    Options o(args, valued, {"store", "yes", "verbose", "remember-password"});
    const auto& p = o.Positional();
    if (p.empty())
        throw UsageError("say show, set, probe, clean or discover");
    const std::string& verb = p[0];
    if (verb != "discover" && (o.Has("store") || o.Has("yes") || o.Has("verbose")))
        throw UsageError("--store, --yes and --verbose go with discover");
    if (verb == "discover") {
        for (const std::string& name : setOnly)
            if (name != "ca-file" && o.Has(name))
                throw UsageError("--" + name + " goes with set");
        if (o.Has("yes") && !o.Has("store"))
            throw UsageError("--yes confirms what --store stores");
        return Discover(o, p);
    }
    NMailServer servers;
    if (verb != "set")
        for (const std::string& name : setOnly)
            if (o.Has(name))
                throw UsageError("--" + name + " goes with set");
    if (verb == "show" || verb == "probe") {
        if (p.size() != 1)
            throw UsageError(verb + " takes no arguments");
        const SMTPServer* current = servers.GetCurrent();
        if (!current && !servers.LastError().IsEmpty())
            throw Failure(servers.LastError().Std(), ExitStatusOf(servers.LastErrorKind()));
        if (!current) {
            std::cout << "no SMTP server is stored\n";
            return verb == "show" ? kSuccess : kConfig;
        }
        std::cout << "address:  " << current->itsAddress.Std() << "\n"
                  << "port:     " << current->itsPort << "\n"
                  << "priority: " << current->itsPriority << "\n";
        ShowSettings(*current);
        // show only reads: a silent server would hold it for the whole time-out.
        if (verb == "show")
            return kSuccess;
        // The tree holds one server, so the walk probes just the one shown, and
        // a "no" can say what happened, at which step; the probe goes as far as
        // the send will before it logs in (TLS and its certificate included).
        HandOverProxy(servers);
        bool answers = servers.FindServer();
        std::cout << "answers:  " << (answers ? "yes" : "no: " + servers.LastError().Std()) << "\n";
        return answers ? kSuccess : ExitStatusOf(servers.LastErrorKind());
    }
    if (verb == "set") {
        if (p.size() != 4)
            throw UsageError("set needs ADDRESS PORT PRIORITY");
        unsigned long port = ParseNumber(p[2], "PORT");
        if (port == 0 || port > 65535)
            throw UsageError("PORT must be between 1 and 65535");
        char* end = nullptr;
        float priority = std::strtof(p[3].c_str(), &end);
        if (p[3].empty() || *end != '\0')
            throw UsageError("PRIORITY must be a number, not '" + p[3] + "'");
        // The whole server is replaced: a setting left out is not kept from the old
        // one. Every value is checked before anything is written. A file is stored
        // absolute: every later send, from wherever it runs, must find the file the
        // user meant.
        std::vector<std::pair<PMBString, PMBString>> values;
        for (const SMTPServerSetting* s : settable) {
            std::string value = o.Get(s->option);
            if (s->type == SMTPServerSetting::kPath)
                value = AbsolutePath(value);
            const std::string why = SMTPServerSettingProblem(*s, PMBString(value));
            if (!why.empty())
                throw UsageError("--" + std::string(s->option) + " " + why);
            values.emplace_back(PMBString(s->entry), PMBString(value));
        }
        if (o.Has("remember-password") && o.Get("user").empty())
            throw UsageError("--remember-password needs --user NAME");
        // Asked before anything is stored, so that a password that cannot be had
        // leaves the stored server as it was.
        std::string password;
        if (o.Has("remember-password"))
            password = ReadPasswordOnce("Password for " + o.Get("user") + " at " + p[1] + " (kept in the system's "
                                        "keychain): ");
        bool stored = servers.SetServer(PMBString(p[1]), port, priority, 0);
        for (const auto& [entry, value] : values)
            stored = stored && servers.StoreSetting(entry, value);
        if (!stored)
            throw Failure("the preference tree cannot be written: " + servers.LastError().Std(), kCannotCreate);
        std::cout << "stored " << p[1] << ":" << port << " with priority " << priority << "\n";
        if (o.Has("remember-password")) {
            NMailServer stored;   // the record just written
            const bool kept = stored.RememberPassword(PMBString(password));
            tessaline::platform::Wipe(password);
            if (!kept)
                throw Failure(stored.LastError().Std(), kCannotCreate);
            std::cout << "the password is kept in the system's keychain\n";
        }
        return 0;
    }
    if (verb == "clean") {
        if (p.size() != 1)
            throw UsageError("clean takes no arguments");
        servers.CleanServers();
        if (!servers.LastError().IsEmpty())
            throw Failure("the stored SMTP server cannot be removed: " + servers.LastError().Std(), kCannotCreate);
        std::cout << "removed the stored SMTP server\n";
        return 0;
    }
    throw UsageError("unknown server command '" + verb + "'");
}

}  // namespace tool
