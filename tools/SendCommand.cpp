// tessaline send: composes one message with the exported mail classes and delivers
// it, or writes it to a file for the user to look at first.
#include "Options.h"

#include "NMailServer.h"
#include "PSendMail.h"
#include "PSendMailHTML.h"
#include "PSendTessaline.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace tool {
namespace {

// The photo's pixel size from its JPEG frame header, so the placeholder keeps the
// photo's proportions; 0 x 0 when the file has none. Only the marker segments
// before the frame header are read, skipped by their lengths: a photo of a hundred
// megabytes is not read for four numbers. The walk ends at the first scan (its data
// holds no header of this image) or at the end of the file.
void JpegSize(const std::string& path, unsigned long& width, unsigned long& height)
{
    width = height = 0;
    std::ifstream in(path, std::ios::binary);
    unsigned char soi[2];
    if (!in.read(reinterpret_cast<char*>(soi), 2))
        return;
    int c;
    while ((c = in.get()) != EOF) {
        if (c != 0xFF)
            continue;
        int marker;
        while ((marker = in.get()) == 0xFF) {
        }
        if (marker == EOF || marker == 0xDA || marker == 0xD9)
            return;
        unsigned char segment[7];
        if (!in.read(reinterpret_cast<char*>(segment), 2))
            return;
        const std::streamoff length = (segment[0] << 8) | segment[1];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (in.read(reinterpret_cast<char*>(segment + 2), 5)) {
                height = (segment[3] << 8) | segment[4];
                width = (segment[5] << 8) | segment[6];
            }
            return;
        }
        in.seekg(length - 2, std::ios::cur);
    }
}

// The user writes text, the template is HTML: markup characters are shown as they
// are typed and every line break stays a line break.
std::string TextAsHtml(const std::string& text)
{
    std::string html;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n')
                break;
            html += "<br>\n";
            break;
        case '\n': html += "<br>\n"; break;
        default: html += c;
        }
    }
    return html;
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

// Overwrites a password before its memory is given back.
void Wipe(std::string& secret)
{
    volatile char* p = secret.empty() ? nullptr : &secret[0];
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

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
    Wipe(password);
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
        photo->SetBody(PMBString(TextAsHtml(text)));
        unsigned long w, h;
        JpegSize(path, w, h);
        if (w && h)
            photo->UpdatePlaceHolder(w, h);
        mail = std::move(photo);
        kind = "photo mail";
    } else if (o.Has("html")) {
        auto html = std::make_unique<PSendMailHTML>();
        ++library.uses;
        if (!html->SetHTMLTemplateId(templateId, true))
            throw Failure("template " + std::to_string(templateId) + " is not installed");
        html->SetBody(PMBString(TextAsHtml(text)));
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
