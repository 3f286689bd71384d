// Delivery of a message in one SMTP dialogue: envelope recipients from the address
// texts, the bare From address, the completed header, and the dialogue itself.
#include "PSendMail.h"

#include "NMailServer.h"
#include "mime/Message.h"
#include "mime/SmtpClient.h"

#include <exception>
#include <string>
#include <vector>

namespace {

bool HasControl(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

std::string Trimmed(const std::string& text)
{
    const char* space = " \t\r\n";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Appends the addresses of one address text, in the order in which they stand.
// Items are separated by commas or semicolons outside quotes and angle brackets.
// The text between a "<" and the next ">" is one address (an item may hold several
// such pairs; display names around them are ignored); an item with no pair that
// holds an "@" is a bare address, taken whole. A "<" left open ends the scan. Angle
// brackets and separators inside a quoted display name are part of the name.
void AppendAddresses(const std::string& text, std::vector<std::string>& out)
{
    bool quoted = false;
    bool paired = false;   // the current item has had a "<"
    std::size_t item = 0;
    auto endItem = [&](std::size_t end) {
        std::string bare = text.substr(item, end - item);
        if (!paired && bare.find('@') != std::string::npos)
            out.push_back(Trimmed(bare));
        paired = false;
        item = end + 1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            std::size_t gt = text.find('>', i + 1);
            if (gt == std::string::npos)
                return;
            out.push_back(text.substr(i + 1, gt - i - 1));
            paired = true;
            i = gt;
        } else if (c == ',' || c == ';') {
            endItem(i);
        }
    }
    endItem(text.size());
}

// From a display form to the bare address: the text between the first "<" and the
// ">" after it, or the whole text when there is no such pair.
std::string BareAddress(const std::string& from)
{
    std::size_t lt = from.find('<');
    std::size_t gt = lt == std::string::npos ? std::string::npos : from.find('>', lt + 1);
    if (gt == std::string::npos)
        return from;
    return from.substr(lt + 1, gt - lt - 1);
}

std::vector<std::string> Recipients(const PSendMail& mail)
{
    std::vector<std::string> recipients;
    AppendAddresses(mail.To().Std(), recipients);
    AppendAddresses(mail.Cc().Std(), recipients);
    AppendAddresses(mail.Bcc().Std(), recipients);
    return recipients;
}

// What a step that failed leaves for LastError: the server's reply, or why none came.
std::string Failure(const std::string& step, const tessaline::mime::SmtpClient& client)
{
    if (!client.LastReply().empty())
        return step + " refused: " + client.LastReply();
    return step + " failed: " + (client.LastFailure().empty() ? "no reply" : client.LastFailure());
}

bool IsClass(int code, int hundreds)
{
    return code / 100 == hundreds;
}

// The dialogue a record asks for. Without security word and user it is the plain
// HELO dialogue; otherwise EHLO, then STARTTLS where asked (and EHLO again inside
// TLS), then the login where a user is named.
std::string Dialogue(tessaline::mime::SmtpClient& client, const SMTPServer* record, const std::string& address,
                     unsigned short port, const std::string& password)
{
    const std::string security = record ? record->itsSecurity.Std() : std::string();
    const std::string user = record ? record->itsUser.Std() : std::string();
    if (!security.empty() && security != "none" && security != "starttls" && security != "tls")
        return "unknown SMTP security '" + security + "' (say none, starttls or tls); nothing was sent";
    if (!user.empty() && password.empty())
        return "no password was given for the SMTP user " + user;
    if (record)
        client.SetTrustFile(record->itsCAFile.Std());

    const std::string where = address + ":" + std::to_string(port);
    if (!IsClass(client.Open(address, port, security == "tls"), 2))
        return Failure("connection to " + where, client);
    if (security.empty() && user.empty())
        return IsClass(client.Helo(), 2) ? std::string() : Failure("HELO", client);

    int code = client.Ehlo();
    if (!IsClass(code, 2)) {
        // HELO can do nothing more than greet: only where neither STARTTLS nor a
        // login is needed may it stand in for a refused EHLO.
        if (code == 0 || !client.IsOpen() || security == "starttls" || !user.empty())
            return Failure("EHLO", client);
        return IsClass(client.Helo(), 2) ? std::string() : Failure("HELO", client);
    }
    if (security == "starttls") {
        if (!client.Offers("STARTTLS"))
            return "STARTTLS refused: the server does not offer it; nothing was sent in the clear";
        code = client.StartTls();
        if (code != 220)
            return code == 0 && client.LastReply().empty() ? Failure("STARTTLS", client)
                                                          : "STARTTLS refused: " + client.LastReply();
        if (!IsClass(client.Ehlo(), 2))
            return Failure("EHLO inside TLS", client);
    }
    if (!user.empty() && client.Login(user, password) != 235) {
        if (!client.LastReply().empty())
            return "login as " + user + " failed: " + client.LastReply();
        return "login as " + user + " failed: " + (client.LastFailure().empty() ? "no reply" : client.LastFailure());
    }
    return std::string();
}

}  // namespace

bool PSendMail::BuildMessage(PMBString* text)
{
    try {
        SetLastError(PMBString());
        // Addresses become command lines: a control character in one would let the
        // text that follows it pass as a command of its own.
        for (const std::string& to : Recipients(*this)) {
            if (HasControl(to)) {
                SetLastError(PMBString("recipient address holds a control character"));
                return false;
            }
        }
        const std::string from = BareAddress(itsFrom.Std());
        if (HasControl(from)) {
            SetLastError(PMBString("sender address holds a control character"));
            return false;
        }
        SetFrom(PMBString(from));

        tessaline::mime::Headers& headers = itsMessage->GetHeaders();
        headers.SetFieldBody("To", itsTo.Std());
        headers.SetFieldBody("From", from);
        if (!itsSubject.IsEmpty())
            headers.SetFieldBody("Subject", itsSubject.Std());

        CreateHeader();
        if (!FormatMessage()) {
            if (LastError().IsEmpty())
                SetLastError(PMBString("the message could not be formatted"));
            return false;
        }
        // Every Bcc addressee would see the others if the field travelled.
        std::string assembled = itsMessage->Assemble({"Bcc"});
        if (text)
            *text = PMBString(assembled);
        return true;
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("the message could not be built: ") + e.what()));
    } catch (...) {
        SetLastError(PMBString("the message could not be built"));
    }
    return false;
}

bool PSendMail::SendMail(NMailServer* server)
{
    PMBString text;
    if (!BuildMessage(&text))
        return false;
    if (!server) {
        SetLastError(PMBString("no server"));
        return false;
    }
    try {
        const SMTPServer* current = server->GetCurrent();
        tessaline::mime::SmtpClient client(current ? static_cast<unsigned>(current->itsTimeout) : 30);
        const std::string address = server->GetAddress().Std();
        const unsigned short port = static_cast<unsigned short>(server->GetPort() & 0xFFFF);

        // Each step must get the reply class its command expects; the first that
        // does not ends the dialogue, which is then closed with QUIT.
        std::string error = Dialogue(client, current, address, port, server->itsPassword);
        if (error.empty() && !IsClass(client.Mail(itsFrom.Std()), 2))
            error = Failure("MAIL FROM:<" + itsFrom.Std() + ">", client);
        if (error.empty()) {
            // Every recipient is offered, so the report names each one refused; but
            // the message goes to all of them or to none.
            for (const std::string& to : Recipients(*this)) {
                if (!IsClass(client.Rcpt(to), 2)) {
                    error += (error.empty() ? "" : "; ") + Failure("RCPT TO:<" + to + ">", client);
                    if (!client.IsOpen())
                        break;
                }
            }
        }
        if (error.empty() && !IsClass(client.Data(), 3))
            error = Failure("DATA", client);
        if (error.empty() && !IsClass(client.SendData(text.Std()), 2))
            error = Failure("end of data", client);
        client.Quit();
        SetLastError(PMBString(error));
        return error.empty();
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("delivery failed: ") + e.what()));
    } catch (...) {
        SetLastError(PMBString("delivery failed"));
    }
    return false;
}
