// tessaline send: composes one message with the exported mail classes and delivers
// it, or writes it to a file for the user to look at first.
#include "ExitStatus.h"
#include "Html.h"
#include "Options.h"
#include "QueueRepair.h"
#include "Secrets.h"
#include "SendProgress.h"

#include "NFSObjectRef.h"
#include "NMailQueue.h"
#include "NMailServer.h"
#include "NTessalineConfig.h"
#include "NPrefSection.h"
#include "PMailSession.h"
#include "PSendMail.h"
#include "PSendMailHTML.h"
#include "PSendTessaline.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace tool {
namespace {

// The long edge of each --photo-size word; 0 keeps the photo's size.
unsigned long PhotoLongEdge(const std::string& word)
{
    static const std::pair<const char*, unsigned long> sizes[] = {
        {"small", 640}, {"medium", 1280}, {"large", 2048}, {"original", 0}};
    for (const auto& size : sizes)
        if (word == size.first)
            return size.second;
    throw UsageError("--photo-size must be small, medium, large or original, not '" + word + "'");
}

// Above this, many providers refuse a message; the user may still want to try.
constexpr double kLargeMessageBytes = 20.0 * 1000 * 1000;

// The photo's share of the message: base64 grows it by a third, line ends by 2 in 76.
// The library's names use "\\" between folders; the file is opened by its native path.
double PhotoMessageBytes(const PMBString& photoCopy)
{
    std::ifstream in(WINFSObjectRef(photoCopy, true).FullPath(true).Std(), std::ios::binary | std::ios::ate);
    return in ? static_cast<double>(in.tellg()) * 4 / 3 * 78 / 76 : 0;
}

std::string MessageText(const Options& o)
{
    if (o.Has("text") && o.Has("text-file"))
        throw UsageError("give the text with --text or --text-file, not both");
    if (o.Has("text"))
        return o.Get("text");
    if (o.Has("text-file"))
        return ReadWholeFile(o.Get("text-file"));
    return ReadStandardInput("the text", "to send it");
}

// Balances the use count of the library for the objects made here, so the outbox
// copies are gone when the command ends, whatever the outcome.
struct LibraryUse {
    LibraryUse() { PSendMail::TessalineInitialize(); }
    ~LibraryUse()
    {
        for (int i = 0; i < uses; ++i)
            PSendMail::TessalineUnInitialize();
    }
    int uses = 1;
};

// Every value of a repeatable address option, as one address text.
std::string Joined(const std::vector<std::string>& values)
{
    std::string joined;
    for (const std::string& v : values)
        joined += (joined.empty() || v.empty() ? "" : ", ") + v;
    return joined;
}

// No server took the connection as far as a send: why, and what to do. A setting
// that cannot work (the client name) is the cause itself, not a server's silence,
// and waiting in the queue would not mend it.
Failure Unreached(const std::string& reason, PFailureKind kind)
{
    if (kind == PFailureKind::kSettings)
        return Failure(reason, ExitStatusOf(kind));
    return Failure("no stored SMTP server answers: " + reason +
                       " (with --queue the mail waits, and 'tessaline queue send' sends it later)",
                   ExitStatusOf(kind));
}

// The stored servers, ready for a delivery: the one to use chosen where there are
// several (of one server the delivery's own connection is the probe: a server that
// does not greet fails it as it fails a probe), the secrets handed over.
void ReadyServers(NMailServer& servers)
{
    if (servers.Count() == 0 && !servers.LastError().IsEmpty())
        throw Failure(servers.LastError().Std(), ExitStatusOf(servers.LastErrorKind()));
    if (servers.Count() == 0)
        throw Failure("no SMTP server is stored; store one with 'tessaline server set ADDRESS PORT PRIORITY'",
                      kConfig);
    if ((servers.Count() > 1 || servers.GetAddress().IsEmpty()) && !servers.FindServer())
        throw Unreached(servers.LastError().Std(), servers.LastErrorKind());
    HandOverSecrets(servers);
}

// --message: a finished message, its bytes sent as they are (a signature over them
// must still verify on arrival).
int SendFinished(const Options& o)
{
    for (const char* composing : {"subject", "cc", "bcc", "text", "text-file", "photo", "template", "eml",
                                  "photo-size", "html", "keep-location", "photo-as-is", "no-text-part", "each",
                                  "queue"})
        if (o.Has(composing))
            throw UsageError(std::string("--message sends a finished message as it is: it takes no --") + composing);
    const std::string file = o.Get("message");
    const std::string bytes =
        file == "-" ? ReadStandardInput("the message, its header fields first", "to send it") : ReadWholeFile(file);
    LibraryUse library;
    PSendMail mail;
    ++library.uses;
    // Given, they are the envelope; otherwise the message's own fields are.
    mail.SetTo(PMBString(Joined(o.All("to"))));
    mail.SetFrom(PMBString(o.Get("from")));
    NMailServer servers;
    ReadyServers(servers);
    bool sent, cancelled;
    {
        SendProgress progress;
        mail.SetProgressHandler(SendProgress::OnProgress, &progress);
        if (o.Has("verbose"))
            mail.SetTraceHandler(SendProgress::OnTrace, &progress);
        sent = mail.SendFinishedMessage(&servers, PMBString(bytes), o.Has("remove-bcc"));
        cancelled = !sent && progress.Interrupted() && mail.LastErrorKind() == PFailureKind::kCancelled;
    }
    if (cancelled) {
        std::cerr << "tessaline send: cancelled; the server has not received the message\n";
        return kCancelled;
    }
    if (!sent)
        throw Failure("sending failed: " + mail.LastError().Std(), ExitStatusOf(mail.LastErrorKind()));
    std::cout << "sent the message through " << servers.GetAddress().Std() << ":" << servers.GetPort() << "\n";
    return kSuccess;
}


// With --each, one mail for every recipient of every --to, in order.
std::vector<std::string> EachRecipient(const std::string& to)
{
    std::vector<PMBString> items;
    PMBString why;
    if (!PSendMail::AddressItems(PMBString(to), &items, &why))
        throw UsageError("--to " + why.Std());
    std::vector<std::string> recipients;
    for (const PMBString& item : items)
        recipients.push_back(item.Std());
    if (recipients.empty())
        throw UsageError("--each needs at least one recipient in --to");
    return recipients;
}

}  // namespace

int SendCommand(const std::vector<std::string>& args)
{
    Options o(args, {"to", "from", "subject", "cc", "bcc", "text", "text-file", "photo", "template", "eml",
                     "photo-size", "message"},
              {"html", "keep-location", "photo-as-is", "verbose", "no-text-part", "each", "queue", "remove-bcc"},
              {"to", "cc", "bcc"});
    if (!o.Positional().empty())
        throw UsageError("unexpected argument '" + o.Positional()[0] + "'");
    if (o.Has("message"))
        return SendFinished(o);
    if (o.Has("remove-bcc"))
        throw UsageError("--remove-bcc goes with --message (a composed mail never sends its Bcc field)");
    if (!o.Has("to") && !o.Has("cc") && !o.Has("bcc"))
        throw UsageError("--to is required");
    if (!o.Has("from"))
        throw UsageError("--from is required");
    if (o.Has("each") && (o.Has("cc") || o.Has("bcc")))
        throw UsageError("--each sends every --to recipient a mail of their own: it takes no --cc or --bcc");
    if (o.Has("each") && o.Has("eml"))
        throw UsageError("--each sends one mail per recipient: it takes no --eml");
    if (o.Has("photo-as-is") && (o.Has("photo-size") || o.Has("keep-location")))
        throw UsageError("--photo-as-is sends the file unchanged: it takes no --photo-size or --keep-location");
    if (o.Has("queue") && o.Has("eml"))
        throw UsageError("--queue stores the message for a later send, --eml writes it to a file: not both");
    unsigned long templateId = ParseNumber(o.Get("template", "1"), "--template");
    const std::string to = Joined(o.All("to"));
    const std::vector<std::string> recipients = o.Has("each") ? EachRecipient(to) : std::vector<std::string>{to};
    const std::string text = MessageText(o);

    // The command reads dozens of settings (server, templates, names, charset): one
    // store connection serves them all, closed when the command ends.
    NPrefReadScope settings;
    LibraryUse library;
    std::unique_ptr<PSendMail> mail;
    const char* kind = "plain message";
    if (o.Has("photo")) {
        auto photo = std::make_unique<PSendTessaline>();
        ++library.uses;
        if (!photo->SetHTMLTemplateId(templateId, true))
            throw Failure("cannot use template " + std::to_string(templateId) + ": " + photo->LastError().Std(),
                          ExitStatusOf(photo->LastErrorKind()));
        const std::string path = o.Get("photo");
        if (o.Has("photo-as-is")) {
            // The file byte for byte: nothing is decoded, so nothing but its type is checked.
            if (!photo->InsertPhoto(PMBString(path)))
                throw Failure(photo->LastError().Std(), ExitStatusOf(photo->LastErrorKind()));
        } else {
            PPhotoPreparation how;
            how.itsLongEdge = PhotoLongEdge(o.Get("photo-size", "large"));
            how.itsKeepLocation = o.Has("keep-location");
            if (!photo->InsertPreparedPhoto(PMBString(path), how))
                throw Failure(photo->LastError().Std(), ExitStatusOf(photo->LastErrorKind()));
        }
        photo->SetPlainTextAlternative(!o.Has("no-text-part"));
        photo->SetBody(PMBString(EscapeHtml(text, true)));
        // The placeholder takes the proportions of the photo as it will be shown.
        unsigned long w = 0, h = 0;
        if (photo->GetPhotoDisplaySize(photo->GetTempImageName(), &w, &h))
            photo->UpdatePlaceHolder(w, h);
        const double bytes = PhotoMessageBytes(photo->GetTempImageName());
        if (bytes > kLargeMessageBytes) {
            char size[32];
            std::snprintf(size, sizeof size, "%.1f", bytes / 1e6);
            std::cerr << "warning: the photo mail will be about " << size
                      << " MB; many providers refuse mail over 20 MB (a smaller --photo-size helps)\n";
        }
        mail = std::move(photo);
        kind = "photo mail";
    } else if (o.Has("html")) {
        auto html = std::make_unique<PSendMailHTML>();
        ++library.uses;
        // The photo template would show four pictures that an HTML mail cannot carry:
        // without --template, the one made for the HTML mail.
        const PMBString mailTemplate = o.Has("template") ? PMBString() : NTessalineConfig::GetHTMLMailTemplate();
        if (!o.Has("template") && mailTemplate.IsEmpty())
            throw Failure("cannot use the HTML mail template: " + NTessalineConfig::LastError().Std(), kConfig);
        const bool chosen = o.Has("template") ? html->SetHTMLTemplateId(templateId, true)
                                              : html->SetHTMLTemplateFile(mailTemplate);
        if (!chosen)
            throw Failure((o.Has("template") ? "cannot use template " + std::to_string(templateId)
                                             : std::string("cannot use the HTML mail template")) +
                          ": " + html->LastError().Std(),
                          ExitStatusOf(html->LastErrorKind()));
        html->SetPlainTextAlternative(!o.Has("no-text-part"));
        html->SetBody(PMBString(EscapeHtml(text, true)));
        mail = std::move(html);
        kind = "HTML mail";
    } else {
        mail = std::make_unique<PSendMail>();
        ++library.uses;
        mail->SetBody(PMBString(text));
    }
    mail->SetTo(PMBString(to));
    mail->SetFrom(PMBString(o.Get("from")));
    mail->SetSubject(PMBString(o.Get("subject")));
    if (o.Has("cc"))
        mail->SetCc(PMBString(Joined(o.All("cc"))));
    if (o.Has("bcc"))
        mail->SetBcc(PMBString(Joined(o.All("bcc"))));
    mail->SetDate(static_cast<std::uint64_t>(std::time(nullptr)));

    if (o.Get("eml") == "-") {
        // Standard output carries the message and nothing else, byte for byte.
        PMBString built;
        if (!mail->BuildMessage(&built))
            throw Failure("the message cannot be made: " + mail->LastError().Std(),
                          ExitStatusOf(mail->LastErrorKind()));
        tessaline::platform::MakeBinary(stdout);
        if (std::fwrite(built.Std().data(), 1, built.Std().size(), stdout) != built.Std().size() ||
            std::fflush(stdout) != 0)
            throw Failure("cannot write the message to standard output", kCannotCreate);
        return kSuccess;
    }
    if (o.Has("eml")) {
        // Written as it is made: a photo mail is never held whole in memory.
        if (!mail->WriteMessage(PMBString(o.Get("eml"))))
            throw Failure("the message cannot be made: " + mail->LastError().Std(),
                          ExitStatusOf(mail->LastErrorKind()));
        std::cout << "wrote the " << kind << " to " << o.Get("eml") << "\n";
        return kSuccess;
    }

    // What would stop the send before it connects (a recipient without "@", text a
    // template has no place for) stops it before the probe connects, too.
    if (!mail->BuildMessage(nullptr))
        throw Failure("sending failed: " + mail->LastError().Std(), ExitStatusOf(mail->LastErrorKind()));
    NMailServer servers;
    if (o.Has("queue")) {
        if (servers.Count() == 0 && !servers.LastError().IsEmpty())
            throw Failure(servers.LastError().Std(), ExitStatusOf(servers.LastErrorKind()));
        // Stored as it is now, for the server stored now; nothing connects. With
        // --each, one message per recipient, as a send would make them.
        NMailQueue queue;
        QueueRepair repair("send");
        for (const std::string& recipient : recipients) {
            mail->SetTo(PMBString(recipient));
            unsigned long long id = 0;
            // The queue is where the message is written: its file failing is 73
            // (EX_CANTCREAT), as for the preference tree.
            if (!queue.Enqueue(*mail, &servers, &id))
                throw Failure(queue.LastError().Std(), queue.LastErrorKind() == PFailureKind::kFile
                                                           ? kCannotCreate
                                                           : ExitStatusOf(queue.LastErrorKind()));
            repair.Note(queue);
            std::cout << "queued the " << kind << " as message " << id
                      << (o.Has("each") ? " for " + recipient : std::string()) << "\n";
        }
        std::cout << "'tessaline queue send' sends what is queued\n";
        return repair.Status(kSuccess);
    }
    ReadyServers(servers);
    const std::string through = servers.GetAddress().Std() + ":" + std::to_string(servers.GetPort());
    SendProgress progress;
    PMailSession session;
    if (o.Has("verbose"))
        session.SetTraceHandler(SendProgress::OnTrace, &progress);
    if (!session.Open(&servers))
        throw session.Answered() ? Failure("sending failed: " + session.LastError().Std(),
                                           ExitStatusOf(session.LastErrorKind()))
                                 : Unreached(session.LastError().Std(), session.LastErrorKind());
    mail->SetProgressHandler(SendProgress::OnProgress, &progress);
    std::size_t failed = 0;
    int firstFailure = kSuccess;
    for (const std::string& recipient : recipients) {
        mail->SetTo(PMBString(recipient));
        const bool sent = session.Send(*mail);
        if (!sent && progress.Interrupted() && mail->LastErrorKind() == PFailureKind::kCancelled) {
            session.Close();
            progress.Done();
            std::cerr << "tessaline send: cancelled; the server has not received the message"
                      << (o.Has("each") ? " to " + recipient + " nor any after it" : std::string()) << "\n";
            return kCancelled;
        }
        if (!o.Has("each")) {
            session.Close();
            progress.Done();
            if (!sent)
                throw Failure("sending failed: " + mail->LastError().Std(), ExitStatusOf(mail->LastErrorKind()));
            std::cout << "sent the " << kind << " through " << through << "\n";
            return kSuccess;
        }
        progress.Done();
        if (sent) {
            std::cout << "sent to " << recipient << "\n";
        } else {
            if (failed++ == 0)
                firstFailure = ExitStatusOf(mail->LastErrorKind());
            std::cout << "not sent to " << recipient << ": " << mail->LastError().Std() << "\n";
        }
        std::cout.flush();
    }
    const bool closed = session.Close();
    if (!closed)
        std::cerr << "tessaline send: " << session.LastError().Std() << "\n";
    if (failed > 0)
        std::cerr << "tessaline send: " << failed << " of " << recipients.size() << " mails not sent\n";
    // None sent: the first failure's status, as for one mail. Some sent: 1, since
    // sending all again (what 75 invites) would send those twice.
    if (failed == recipients.size())
        return firstFailure;
    if (failed > 0)
        return kNo;
    return closed ? kSuccess : ExitStatusOf(session.LastErrorKind());
}

}  // namespace tool
