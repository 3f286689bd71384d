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

#include <algorithm>
#include <cstdint>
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

// --max-mail-size: bytes, or KB and MB of 1024 with a K or M behind the number.
std::uint64_t ParseMailSize(const std::string& text)
{
    std::string digits = text;
    std::uint64_t unit = 1;
    if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k'))
        unit = 1024;
    else if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm'))
        unit = 1024 * 1024;
    if (unit != 1)
        digits.pop_back();
    const std::uint64_t number = ParseNumber(digits, "--max-mail-size (bytes, or a number with K or M)");
    if (number == 0 || number > (std::uint64_t(1) << 40) / unit)
        throw UsageError("--max-mail-size must be more than 0 and at most 1024G, not '" + text + "'");
    return number * unit;
}

// The file of mail number (counted from 1) of an album written with --eml FILE:
// FILE itself, then FILE with -2, -3 ... before its extension.
std::string NumberedFile(const std::string& file, unsigned long number)
{
    if (number == 1)
        return file;
    const std::size_t slash = file.find_last_of("/\\");
    const std::size_t dot = file.rfind('.');
    const std::string mark = "-" + std::to_string(number);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return file + mark;
    return file.substr(0, dot) + mark + file.substr(dot);
}

// The smallest of the limits that are set (0: none is).
std::uint64_t Smallest(std::uint64_t a, std::uint64_t b)
{
    return a == 0 ? b : b == 0 ? a : std::min(a, b);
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
                                  "queue", "estimate", "max-mail-size"})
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
                     "photo-size", "message", "max-mail-size"},
              {"html", "keep-location", "photo-as-is", "verbose", "no-text-part", "each", "queue", "remove-bcc",
               "estimate"},
              {"to", "cc", "bcc", "photo"});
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
    if (o.Has("estimate") && (o.Has("queue") || o.Has("eml") || o.Has("each")))
        throw UsageError("--estimate only measures the mail: it takes no --queue, --eml or --each");
    if (o.Has("max-mail-size") && !o.Has("photo"))
        throw UsageError("--max-mail-size splits a photo album: it goes with --photo");
    const std::uint64_t wantedLimit = o.Has("max-mail-size") ? ParseMailSize(o.Get("max-mail-size")) : 0;
    unsigned long templateId = ParseNumber(o.Get("template", "1"), "--template");
    const std::string to = Joined(o.All("to"));
    const std::vector<std::string> recipients = o.Has("each") ? EachRecipient(to) : std::vector<std::string>{to};
    const std::string text = MessageText(o);

    // The command reads dozens of settings (server, templates, names, charset): one
    // store connection serves them all, closed when the command ends.
    NPrefReadScope settings;
    LibraryUse library;
    std::unique_ptr<PSendMail> mail;
    PSendTessaline* album = nullptr;   // the photo mail, which may go as several
    const char* kind = "plain message";
    if (o.Has("photo")) {
        auto photo = std::make_unique<PSendTessaline>();
        ++library.uses;
        if (!photo->SetHTMLTemplateId(templateId, true))
            throw Failure("cannot use template " + std::to_string(templateId) + ": " + photo->LastError().Std(),
                          ExitStatusOf(photo->LastErrorKind()));
        // The first photo is the one the template's photo block was made for; the
        // others are added behind it, each prepared the same way.
        const std::vector<std::string> paths = o.All("photo");
        PPhotoPreparation how;
        if (!o.Has("photo-as-is")) {
            how.itsLongEdge = PhotoLongEdge(o.Get("photo-size", "large"));
            how.itsKeepLocation = o.Has("keep-location");
        }
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const PMBString path(paths[i]);
            // --photo-as-is: the file byte for byte: nothing is decoded, so nothing but
            // its type is checked.
            const bool inserted = o.Has("photo-as-is") ? (i == 0 ? photo->InsertPhoto(path) : photo->AddPhoto(path))
                                                       : (i == 0 ? photo->InsertPreparedPhoto(path, how)
                                                                 : photo->AddPreparedPhoto(path, how));
            if (!inserted)
                throw Failure(photo->LastError().Std(), ExitStatusOf(photo->LastErrorKind()));
        }
        photo->SetPlainTextAlternative(!o.Has("no-text-part"));
        photo->SetBody(PMBString(EscapeHtml(text, true)));
        // The placeholder takes the proportions of the photo as it will be shown.
        unsigned long w = 0, h = 0;
        if (photo->GetPhotoDisplaySize(photo->GetTempImageName(), &w, &h))
            photo->UpdatePlaceHolder(w, h);
        double bytes = 0;
        for (unsigned long i = 0; i < photo->PhotoCount(); ++i)
            bytes += PhotoMessageBytes(photo->GetTempImageName(i));
        if (bytes > kLargeMessageBytes && !o.Has("max-mail-size")) {
            char size[32];
            std::snprintf(size, sizeof size, "%.1f", bytes / 1e6);
            std::cerr << "warning: the photo mail will be about " << size
                      << " MB; many providers refuse mail over 20 MB (a smaller --photo-size or a"
                         " --max-mail-size that splits it helps)\n";
        }
        album = photo.get();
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

    // An album larger than the limit known now (--max-mail-size, the stored
    // server's "Maximum mail size (KB)") goes as several mails, and one photo too
    // large for any is refused before anything is written or connected.
    NMailServer servers;
    const SMTPServer* record = servers.GetCurrent();
    const std::uint64_t stored = record ? std::uint64_t(record->Number(PMBString("Maximum mail size (KB)"))) : 0;
    const std::uint64_t limit = Smallest(wantedLimit, stored * 1024);
    unsigned long mails = 1;
    if (album && !album->SplitAlbum(limit, &mails))
        throw Failure("the album cannot be sent: " + album->LastError().Std(), ExitStatusOf(album->LastErrorKind()));
    // Each mail of the album in turn, as number of mails.
    auto eachMail = [&](const std::function<void(unsigned long)>& work) {
        for (unsigned long number = 1; number <= mails; ++number) {
            if (album)
                album->SelectAlbumMail(number);
            work(number);
        }
        if (album)
            album->SelectAlbumMail(0);
    };

    if (o.Has("estimate")) {
        std::cout << mails << (mails == 1 ? " mail" : " mails") << "\n";
        eachMail([&](unsigned long number) {
            std::uint64_t size = 0;
            if (!mail->MessageSize(&size))
                throw Failure("the message cannot be made: " + mail->LastError().Std(),
                              ExitStatusOf(mail->LastErrorKind()));
            std::cout << "mail " << number << " of " << mails << ": " << size << " bytes\n";
        });
        return kSuccess;
    }
    if (o.Get("eml") == "-") {
        if (mails > 1)
            throw Failure("the album goes as " + std::to_string(mails) +
                              " mails, which standard output cannot tell apart: give --eml a file name",
                          kUsage);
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
        eachMail([&](unsigned long number) {
            const std::string file = NumberedFile(o.Get("eml"), number);
            if (!mail->WriteMessage(PMBString(file)))
                throw Failure("the message cannot be made: " + mail->LastError().Std(),
                              ExitStatusOf(mail->LastErrorKind()));
            std::cout << "wrote the " << kind << (mails > 1 ? " " + std::to_string(number) + " of " +
                                                                  std::to_string(mails)
                                                            : std::string())
                      << " to " << file << "\n";
        });
        return kSuccess;
    }

    // What would stop the send before it connects (a recipient without "@", text a
    // template has no place for) stops it before the probe connects, too.
    if (!mail->BuildMessage(nullptr))
        throw Failure("sending failed: " + mail->LastError().Std(), ExitStatusOf(mail->LastErrorKind()));
    if (o.Has("queue")) {
        if (servers.Count() == 0 && !servers.LastError().IsEmpty())
            throw Failure(servers.LastError().Std(), ExitStatusOf(servers.LastErrorKind()));
        // Stored as it is now, for the server stored now; nothing connects. With
        // --each, one message per recipient, as a send would make them.
        NMailQueue queue;
        // An album that splits is queued as its mails, each a message of its own.
        QueueRepair repair("send");
        for (const std::string& recipient : recipients) {
            mail->SetTo(PMBString(recipient));
            eachMail([&](unsigned long number) {
                unsigned long long id = 0;
                // The queue is where the message is written: its file failing is 73
                // (EX_CANTCREAT), as for the preference tree.
                if (!queue.Enqueue(*mail, &servers, &id))
                    throw Failure(queue.LastError().Std(), queue.LastErrorKind() == PFailureKind::kFile
                                                               ? kCannotCreate
                                                               : ExitStatusOf(queue.LastErrorKind()));
                repair.Note(queue);
                std::cout << "queued the " << kind
                          << (mails > 1 ? " " + std::to_string(number) + " of " + std::to_string(mails)
                                        : std::string())
                          << " as message " << id << (o.Has("each") ? " for " + recipient : std::string()) << "\n";
            });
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
        // An album goes as the mails the server's stated limit (SIZE) asks for too,
        // the progress counting them all.
        const bool sent = album ? album->SendAlbum(session, limit) : session.Send(*mail);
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
            std::cout << "sent the " << kind << " through " << through
                      << (album && album->AlbumMailCount() > 1
                              ? " as " + std::to_string(album->AlbumMailCount()) + " mails"
                              : std::string())
                      << "\n";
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
