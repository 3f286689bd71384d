#include "smtp/Dialogue.h"

#include "smtp/SmtpClient.h"

#include <exception>

namespace tessaline {
namespace smtp {

namespace {

// What a step that failed leaves for LastError: the server's reply, or why none came.
std::string Failure(const std::string& step, const SmtpClient& client)
{
    if (!client.LastReply().empty())
        return step + " refused: " + client.LastReply();
    return step + " failed: " + (client.LastFailure().empty() ? "no reply" : client.LastFailure());
}

bool IsClass(int code, int hundreds)
{
    return code / 100 == hundreds;
}

// The greeting a record asks for. Without security word and user it is the plain
// HELO dialogue; otherwise EHLO, then STARTTLS where asked (and EHLO again inside
// TLS), then the login where a user is named.
std::string Greet(SmtpClient& client, const Connection& c, const std::string& password)
{
    if (!c.securityKnown)
        return "unknown SMTP security '" + c.securityWord + "' (say none, starttls or tls); nothing was sent";
    if (!c.user.empty() && password.empty())
        return "no password was given for the SMTP user " + c.user;
    client.SetTrustFile(c.caFile);

    const std::string where = c.host + ":" + std::to_string(c.port);
    if (!IsClass(client.Open(c.host, c.port, c.security == Security::Tls), 2))
        return Failure("connection to " + where, client);
    if (c.security == Security::Unset && c.user.empty())
        return IsClass(client.Helo(), 2) ? std::string() : Failure("HELO", client);

    int code = client.Ehlo();
    if (!IsClass(code, 2)) {
        // HELO can do nothing more than greet: only where neither STARTTLS nor a
        // login is needed may it stand in for a refused EHLO.
        if (code == 0 || !client.IsOpen() || c.security == Security::StartTls || !c.user.empty())
            return Failure("EHLO", client);
        return IsClass(client.Helo(), 2) ? std::string() : Failure("HELO", client);
    }
    if (c.security == Security::StartTls) {
        if (!client.Offers("STARTTLS"))
            return "STARTTLS refused: the server does not offer it; nothing was sent in the clear";
        code = client.StartTls();
        if (code != 220)
            return code == 0 && client.LastReply().empty() ? Failure("STARTTLS", client)
                                                          : "STARTTLS refused: " + client.LastReply();
        if (!IsClass(client.Ehlo(), 2))
            return Failure("EHLO inside TLS", client);
    }
    if (!c.user.empty() && client.Login(c.user, password) != 235) {
        if (!client.LastReply().empty())
            return "login as " + c.user + " failed: " + client.LastReply();
        return "login as " + c.user + " failed: " + (client.LastFailure().empty() ? "no reply" : client.LastFailure());
    }
    return std::string();
}

}  // namespace

std::string Deliver(const Connection& connection, const std::string& password, const std::string& from,
                    const std::vector<std::string>& recipients, const MessageWriter& message)
{
    try {
        SmtpClient client(connection.timeoutSeconds);
        // Each step must get the reply class its command expects; the first that
        // does not ends the dialogue, which is then closed with QUIT.
        std::string error = Greet(client, connection, password);
        if (error.empty() && !IsClass(client.Mail(from), 2))
            error = Failure("MAIL FROM:<" + from + ">", client);
        if (error.empty()) {
            // Every recipient is offered, so the report names each one refused; but
            // the message goes to all of them or to none.
            for (const std::string& to : recipients) {
                if (!IsClass(client.Rcpt(to), 2)) {
                    error += (error.empty() ? "" : "; ") + Failure("RCPT TO:<" + to + ">", client);
                    if (!client.IsOpen())
                        break;
                }
            }
        }
        if (error.empty() && !IsClass(client.Data(), 3))
            error = Failure("DATA", client);
        if (error.empty() && !IsClass(client.SendData(message), 2))
            error = Failure("end of data", client);
        client.Quit();
        return error;
    } catch (const std::exception& e) {
        return std::string("delivery failed: ") + e.what();
    }
}

// A greeting other than 2xx (421, 554) is the server refusing service: it answers,
// but mail cannot go through it. It still gets its QUIT.
bool Probe(const Connection& connection)
{
    if (!connection.securityKnown)
        return false;
    try {
        // A "tls" server greets only through its handshake; a certificate it fails
        // makes it as unusable as silence.
        SmtpClient client(connection.timeoutSeconds);
        client.SetTrustFile(connection.caFile);
        int code = client.Open(connection.host, connection.port, connection.security == Security::Tls);
        if (code != 0)
            client.Quit();
        return IsClass(code, 2);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace smtp
}  // namespace tessaline
