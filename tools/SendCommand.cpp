// tessaline send: composes one message with the exported mail classes and delivers
// it, or writes it to a file for the user to look at first.
#include "Html.h"
#include "Options.h"

#include "NMailServer.h"
#include "PSendMail.h"
#include "PSendMailHTML.h"
#include "PSendTessaline.h"
#include "Util.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <iterator>
#include <memory>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tool {
namespace {

// The photo's pixel size from its JPEG frame header, so the placeholder keeps the
// photo's proportions; 0 x 0 when the file has none.
void JpegSize(const std::string& bytes, unsigned long& width, unsigned long& height)
{
    width = height = 0;
    std::size_t i = 2;
    while (i + 9 < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) != 0xFF) {
            ++i;
            continue;
        }
        unsigned char marker = static_cast<unsigned char>(bytes[i + 1]);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        std::size_t length = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            height = (static_cast<unsigned char>(bytes[i + 5]) << 8) | static_cast<unsigned char>(bytes[i + 6]);
            width = (static_cast<unsigned char>(bytes[i + 7]) << 8) | static_cast<unsigned char>(bytes[i + 8]);
            return;
        }
        i += 2 + length;
    }
}

std::string MessageText(const Options& o)
{
    if (o.Has("text") && o.Has("text-file"))
        throw UsageError("give the text with --text or --text-file, not both");
    if (o.Has("text"))
        return o.Get("text");
    if (o.Has("text-file"))
        return ReadWholeFile(o.Get("text-file"));
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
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

// Asks on the terminal with echo off. Only when standard input is a terminal: a
// program fed through a pipe must not stop to ask someone who is not there.
bool AskPassword(const std::string& prompt, std::string& password)
{
    if (!isatty(STDIN_FILENO))
        return false;
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0)
        return false;
    termios saved;
    if (tcgetattr(tty, &saved) != 0) {
        close(tty);
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    bool ok = write(tty, prompt.data(), prompt.size()) == static_cast<ssize_t>(prompt.size()) &&
              tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
    char c;
    while (ok && read(tty, &c, 1) == 1 && c != '\n')
        password += c;
    c = 0;
    tcsetattr(tty, TCSAFLUSH, &saved);
    close(tty);
    return ok;
}

// Hands the login password to the list, when the server to use names a user.
void HandOverPassword(NMailServer& servers)
{
    const SMTPServer* current = servers.GetCurrent();
    if (!current || current->itsUser.IsEmpty())
        return;
    std::string password;
    if (const char* given = std::getenv("TESSALINE_SMTP_PASSWORD"))
        password = given;
    else if (!AskPassword("Password for " + current->itsUser.Std() + " at " + current->itsAddress.Std() + ": ",
                          password))
        throw Failure("the server wants a password for " + current->itsUser.Std() +
                      ": set TESSALINE_SMTP_PASSWORD or run on a terminal");
    servers.SetPassword(PMBString(password));
    tessaline::platform::Wipe(password);
}

}  // namespace

int SendCommand(const std::vector<std::string>& args)
{
    Options o(args, {"to", "from", "subject", "cc", "bcc", "text", "text-file", "photo", "template", "eml"},
              {"html"});
    if (!o.Positional().empty())
        throw UsageError("unexpected argument '" + o.Positional()[0] + "'");
    if (!o.Has("to") && !o.Has("cc") && !o.Has("bcc"))
        throw UsageError("--to is required");
    if (!o.Has("from"))
        throw UsageError("--from is required");
    unsigned long templateId = ParseNumber(o.Get("template", "1"), "--template");
    const std::string text = MessageText(o);

    LibraryUse library;
    std::unique_ptr<PSendMail> mail;
    const char* kind = "plain message";
    if (o.Has("photo")) {
        auto photo = std::make_unique<PSendTessaline>();
        ++library.uses;
        if (!photo->SetHTMLTemplateId(templateId, true))
            throw Failure("template " + std::to_string(templateId) + " is not installed");
        const std::string path = o.Get("photo");
        if (!photo->InsertPhoto(PMBString(path)))
            throw Failure("cannot use " + path + " as the photo: it must be a readable JPEG file");
        photo->SetBody(PMBString(EscapeHtml(text, true)));
        unsigned long w, h;
        JpegSize(ReadWholeFile(path), w, h);
        if (w && h)
            photo->UpdatePlaceHolder(w, h);
        mail = std::move(photo);
        kind = "photo mail";
    } else if (o.Has("html")) {
        auto html = std::make_unique<PSendMailHTML>();
        ++library.uses;
        if (!html->SetHTMLTemplateId(templateId, true))
            throw Failure("template " + std::to_string(templateId) + " is not installed");
        html->SetBody(PMBString(EscapeHtml(text, true)));
        mail = std::move(html);
        kind = "HTML mail";
    } else {
        mail = std::make_unique<PSendMail>();
        ++library.uses;
        mail->SetBody(PMBString(text));
    }
    mail->SetTo(PMBString(o.Get("to")));
    mail->SetFrom(PMBString(o.Get("from")));
    mail->SetSubject(PMBString(o.Get("subject")));
    if (o.Has("cc"))
        mail->SetCc(PMBString(o.Get("cc")));
    if (o.Has("bcc"))
        mail->SetBcc(PMBString(o.Get("bcc")));
    mail->SetDate(static_cast<std::uint64_t>(std::time(nullptr)));

    if (o.Has("eml")) {
        PMBString message;
        if (!mail->BuildMessage(&message))
            throw Failure("the message cannot be made: " + mail->LastError().Std());
        WriteWholeFile(o.Get("eml"), message.Std());
        std::cout << "wrote the " << kind << " to " << o.Get("eml") << "\n";
        return 0;
    }

    NMailServer servers;
    if (servers.Count() == 0)
        throw Failure("no SMTP server is stored; store one with 'tessaline server set ADDRESS PORT PRIORITY'");
    servers.FindServer();
    HandOverPassword(servers);
    if (!mail->SendMail(&servers))
        throw Failure("sending failed: " + mail->LastError().Std());
    std::cout << "sent the " << kind << " through " << servers.GetAddress().Std() << ":" << servers.GetPort()
              << "\n";
    return 0;
}

}  // namespace tool
