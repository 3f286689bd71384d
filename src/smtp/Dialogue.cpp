#include "smtp/Dialogue.h"

#include "Util.h"
#include "smtp/GreetingName.h"
#include "smtp/SmtpClient.h"

#include <cstdint>
#include <exception>

namespace tessaline {
namespace smtp {

namespace {

// What a step that failed leaves for LastError: the server's reply, or why none came.
std::string Failure(const std::string& step, const SmtpClient::Reply& reply)
{
    if (!reply.text.empty())
        return step + " refused: " + reply.text;
    return step + " failed: " + (reply.failure.empty() ? "no reply" : reply.failure);
}

std::string Failure(const std::string& step, const SmtpClient& client)
{
    return Failure(step, SmtpClient::Reply{0, client.LastReply(), client.LastFailure()});
}

std::string UnknownSecurity(const Connection& c)
{
    return "unknown SMTP security '" + c.securityWord + "' (say none, starttls or tls)";
}

bool IsClass(int code, int hundreds)
{
    return code / 100 == hundreds;
}

// The greeting a record asks for. Without security word and user it is the plain
// HELO dialogue; otherwise EHLO, then STARTTLS where asked (and EHLO again inside
// TLS), then the login where a user is named.
std::string Greet(SmtpClient& client, const Connection& c, const Credentials& credentials)
{
    if (!c.securityKnown)
        return UnknownSecurity(c) + "; nothing was sent";
    if (!c.user.empty() && credentials.password.empty() && credentials.token.empty())
        return "no password or access token was given for the SMTP user " + c.user;
    if (!c.clientName.empty() && !IsGreetingName(c.clientName))
        return "the SMTP client name '" + c.clientName +
               "' is neither a domain name nor an address literal like [192.0.2.1]; nothing was sent";
    client.SetTrustFile(c.caFile);
    client.SetGreetingName(c.clientName);

    const std::string where = c.host + ":" + std::to_string(c.port);
    if (!IsClass(client.Open(c.host, c.port, c.security == Security::Tls), 2))
        return Failure("connection to " + where, client);
    if (c.security == Security::Unset && c.user.empty())
        return IsClass(client.Helo(), 2) ? std::string() : Failure("HELO", client);

    int code = client.Ehlo();
    if (!IsClass(code, 2)) {
        // HELO can do nothing more than greet: only where neither STARTTLS nor a
        // login is needed may it stand in for a refused EHLO, and only for a
        // server that does not know EHLO (5xx). A 421 is the server closing.
        if (!IsClass(code, 5) || !client.IsOpen() || c.security == Security::StartTls || !c.user.empty())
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
    if (c.user.empty())
        return std::string();
    // The token where the server takes one; the password stays the way into a
    // server that does not.
    const bool oauth = client.OffersMechanism("OAUTHBEARER") || client.OffersMechanism("XOAUTH2");
    const bool useToken = !credentials.token.empty() && (oauth || credentials.password.empty());
    code = useToken ? client.LoginWithToken(c.user, credentials.token)
                              : client.Login(c.user, credentials.password);
    if (code == 235)
        return std::string();
    // A refused token has two parts worth reading: the reply and the reason the
    // server gave in its challenge.
    std::string why = client.LastReply();
    if (!client.LastFailure().empty())
        why += (why.empty() ? "" : "; ") + client.LastFailure();
    return "login as " + c.user + " failed: " + (why.empty() ? "no reply" : why);
}

std::string TooLarge(std::uint64_t size, std::uint64_t limit)
{
    std::string is = platform::ReadableSize(size), most = platform::ReadableSize(limit);
    // Rounded alike, the two would read as if the message fitted.
    if (is == most) {
        is = std::to_string(size) + " bytes";
        most = std::to_string(limit) + " bytes";
    }
    return "the message is " + is + "; this server takes at most " + most + "; nothing was sent";
}

}  // namespace

std::string Deliver(const Connection& connection, const Credentials& credentials, const std::string& from,
                    const std::vector<std::string>& recipients, const MessageWriter& message, const Watch& watch)
{
    try {
        SmtpClient client(connection.timeoutSeconds);
        client.SetTrace(watch.trace);
        // With progress, the size is known from the start, and the handler is asked
        // while every reply is awaited too (sent 0): a cancel takes effect in the
        // greeting and the envelope, not only once the data goes.
        DataSize measured;
        if (watch.progress) {
            measured = MeasureData(message);
            client.SetCancel([&] { return !watch.progress(0, measured.wire); });
        }
        // Each step must get the reply class its command expects; the first that
        // does not ends the dialogue, which is then closed with QUIT.
        std::string error = Greet(client, connection, credentials);
        // SIZE: a message the server has said it will refuse is not sent at all.
        std::uint64_t size = 0;
        if (error.empty() && client.Offers("SIZE")) {
            size = watch.progress ? measured.message : MeasureData(message).message;
            if (client.SizeLimit() != 0 && size > client.SizeLimit())
                error = TooLarge(size, client.SizeLimit());
        }
        if (error.empty() && !IsClass(client.Mail(from, size), 2))
            error = Failure("MAIL FROM:<" + from + ">", client);
        if (error.empty()) {
            // Every recipient is offered, so the report names each one refused; but
            // the message goes to all of them or to none.
            const std::vector<SmtpClient::Reply> replies = client.RcptAll(recipients);
            for (std::size_t i = 0; i < replies.size(); ++i)
                if (!IsClass(replies[i].code, 2))
                    error += (error.empty() ? "" : "; ") + Failure("RCPT TO:<" + recipients[i] + ">", replies[i]);
        }
        if (error.empty() && !IsClass(client.Data(), 3))
            error = Failure("DATA", client);
        // From the data on, progress counts the bytes; its call with sent == total
        // is its last, and the reply to the data is too late to cancel.
        client.SetCancel(nullptr);
        if (error.empty() && !IsClass(client.SendData(message, watch.progress, measured.wire), 2))
            error = Failure("end of data", client);
        if (!error.empty() && client.LastFailure() == "cancelled")
            error = "cancelled";
        client.Quit();
        // A reply waiting at QUIT means the one read as the answer to the data may
        // not have been it: the server's own verdict could be the one still waiting.
        if (error.empty() && client.OutOfStep())
            error = "end of data: the reply cannot be trusted: " + client.LastFailure();
        return error;
    } catch (const std::exception& e) {
        return std::string("delivery failed: ") + e.what();
    }
}

// A greeting other than 2xx (421, 554) is the server refusing service: it answers,
// but mail cannot go through it. It still gets its QUIT.
bool Probe(const Connection& connection, std::string* why)
{
    std::string failure;
    if (!connection.securityKnown) {
        failure = UnknownSecurity(connection);
    } else {
        try {
            // A "tls" server greets only through its handshake; a certificate it fails
            // makes it as unusable as silence.
            SmtpClient client(connection.timeoutSeconds);
            client.SetTrustFile(connection.caFile);
            int code = client.Open(connection.host, connection.port, connection.security == Security::Tls);
            if (!IsClass(code, 2))
                failure = Failure("connection to " + connection.host + ":" + std::to_string(connection.port), client);
            if (code != 0)
                client.Quit();
        } catch (const std::exception& e) {
            failure = std::string("probe failed: ") + e.what();
        }
    }
    if (why)
        *why = failure;
    return failure.empty();
}

}  // namespace smtp
}  // namespace tessaline
