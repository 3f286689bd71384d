// tessaline queue: what waits in the send-later queue, sending it, dropping from it.
#include "ExitStatus.h"
#include "Options.h"
#include "QueueRepair.h"
#include "Secrets.h"

#include "NMailQueue.h"
#include "NMailServer.h"

#include <ctime>
#include <iostream>
#include <string>
#include <vector>

namespace tool {
namespace {

// A span of seconds as a person reads it at a glance.
std::string Span(std::uint64_t seconds)
{
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min";
    if (seconds < 2 * 86400)
        return std::to_string(seconds / 3600) + " h";
    return std::to_string(seconds / 86400) + " d";
}

std::string NextTry(const NQueuedMail& m, std::uint64_t now)
{
    if (m.itsFailed)
        return "never (refused for good)";
    return m.itsNextTry <= now ? "now" : "in " + Span(m.itsNextTry - now);
}

unsigned long long MessageNumber(const std::string& text)
{
    return ParseNumber(text, "the message number");
}

int List(NMailQueue& queue, QueueRepair& repair)
{
    std::vector<NQueuedMail> mails;
    if (!queue.List(&mails))
        throw Failure(queue.LastError().Std(), ExitStatusOf(queue.LastErrorKind()));
    repair.Note(queue);
    if (mails.empty()) {
        std::cout << "the queue is empty\n";
        return repair.Status(kSuccess);
    }
    const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
    std::cout << "ID\tAGE\tRECIPIENTS\tTRIES\tNEXT TRY\tLAST REASON\n";
    for (const NQueuedMail& m : mails)
        std::cout << m.itsId << "\t" << Span(now > m.itsCreated ? now - m.itsCreated : 0) << "\t"
                  << m.itsRecipients.Std() << "\t" << m.itsTries << "\t" << NextTry(m, now) << "\t"
                  << (m.itsLastReason.IsEmpty() ? "-" : m.itsLastReason.Std()) << "\n";
    return repair.Status(kSuccess);
}

int Send(NMailQueue& queue, const Options& o, QueueRepair& repair)
{
    for (std::size_t i = 1; i < o.Positional().size(); ++i) {
        if (!queue.SendNow(MessageNumber(o.Positional()[i])))
            throw Failure(queue.LastError().Std(), ExitStatusOf(queue.LastErrorKind()));
        repair.Note(queue);
    }
    std::vector<NQueuedMail> mails;
    if (!queue.List(&mails))
        throw Failure(queue.LastError().Std(), ExitStatusOf(queue.LastErrorKind()));
    repair.Note(queue);
    if (mails.empty()) {
        std::cout << "nothing waits in the queue\n";
        return repair.Status(kSuccess);
    }
    NMailServer servers;
    if (servers.Count() == 0)
        throw Failure("no SMTP server is stored; store one with 'tessaline server set ADDRESS PORT PRIORITY'",
                      kConfig);
    // The first server that answers; when none does, the first one is tried all the
    // same, so that each message due records the reason and its next try.
    servers.FindServer();
    HandOverSecrets(servers);
    const bool sent = queue.SendQueued(&servers, o.Has("all"));
    if (sent)
        repair.Note(queue);
    else
        std::cerr << "tessaline queue: " << queue.LastError().Std() << "\n";
    std::cout << "sent " << queue.SentCount() << "; " << queue.WaitingCount() << " waiting for a try; "
              << queue.FailedCount() << " refused for good\n";
    if (queue.WaitingCount() != 0 && !o.Has("all"))
        std::cout << "the waiting ones go at their next try ('tessaline queue list' shows when);"
                     " 'tessaline queue send --all' tries them now\n";
    // The round's first failure, as 'send' exits for the same cause, but for one
    // thing: a server that cannot be reached (or refuses a session) leaves every
    // message waiting for its next try, which is 75, "it goes later", as sendmail
    // says of a deferred mail; 69 is kept for what will not go without the user.
    // Then what the queue still holds: a message refused before waits for the user
    // (as a refusal for good does), one not due yet for its next try.
    if (!sent) {
        const int status = ExitStatusOf(queue.LastErrorKind());
        return status == kUnavailable && queue.FailedCount() == 0 ? kTemporary : status;
    }
    if (queue.FailedCount() != 0)
        return ExitStatusOf(PFailureKind::kRefused);
    if (queue.WaitingCount() != 0)
        return ExitStatusOf(PFailureKind::kTemporary);
    return repair.Status(kSuccess);
}

}  // namespace

int QueueCommand(const std::vector<std::string>& args)
{
    Options o(args, {}, {"all"});
    const auto& p = o.Positional();
    if (p.empty())
        throw UsageError("say list, send or drop");
    const std::string& verb = p[0];
    if (o.Has("all") && verb != "send")
        throw UsageError("--all goes with send");
    NMailQueue queue;
    QueueRepair repair("queue");
    if (verb == "list") {
        if (p.size() != 1)
            throw UsageError("list takes no arguments");
        return List(queue, repair);
    }
    if (verb == "send")
        return Send(queue, o, repair);
    if (verb == "drop") {
        if (p.size() < 2)
            throw UsageError("drop needs the number of a message ('tessaline queue list' shows them)");
        for (std::size_t i = 1; i < p.size(); ++i) {
            if (!queue.Drop(MessageNumber(p[i])))
                throw Failure(queue.LastError().Std(), ExitStatusOf(queue.LastErrorKind()));
            repair.Note(queue);
            std::cout << "dropped message " << p[i] << "\n";
        }
        return repair.Status(kSuccess);
    }
    throw UsageError("unknown queue command '" + verb + "'");
}

}  // namespace tool
