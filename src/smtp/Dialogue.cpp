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

// The host's progress handler, asked while a reply was awaited or the data went,
// said stop.
bool Cancelled(const SmtpClient& client)
{
    return !client.IsOpen() && client.LastFailure() == "cancelled";
}

// The greeting a record asks for. Without security word and user it is the plain
// HELO dialogue; otherwise EHLO, then STARTTLS where asked (and EHLO again inside
// TLS), then the login where a user is named.
std::string Greet(SmtpClient& client, const Connection& c, const std::string& password, const std::string& token,
                  bool* answered, bool* extended)
{
    if (!c.securityKnown)
        return UnknownSecurity(c) + "; nothing was sent";
    if (!c.user.empty() && password.empty() && token.empty())
        return "no password or access token was given for the SMTP user " + c.user;
    if (!c.clientName.empty() && !IsGreetingName(c.clientName))
        return "the SMTP client name '" + c.clientName +
               "' is neither a domain name nor an address literal like [192.0.2.1]; nothing was sent";
    client.SetTrustFile(c.caFile);
    client.SetGreetingName(c.clientName);

    const std::string where = c.host + ":" + std::to_string(c.port);
    if (!IsClass(client.Open(c.host, c.port, c.security == Security::Tls), 2))
        return Failure("connection to " + where, client);
    *answered = true;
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
    *extended = true;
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
    const bool useToken = !token.empty() && (oauth || password.empty());
    code = useToken ? client.LoginWithToken(c.user, token) : client.Login(c.user, password);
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

Session::Session(const Connection& connection, const std::string& password, const std::string& token)
    : itsConnection(connection), itsPassword(password), itsToken(token), itsClient(connection.timeoutSeconds)
{
}

Session::~Session()
{
    Close();
}

void Session::SetTrace(SmtpClient::Trace trace)
{
    itsTrace = std::move(trace);
    itsClient.SetTrace(itsTrace);
}

std::string Session::Connect()
{
    ++itsConnections;
    itsCarried = 0;
    itsRefused = false;
    itsAnswered = false;
    itsExtended = false;
    try {
        std::string error = Greet(itsClient, itsConnection, itsPassword, itsToken, &itsAnswered, &itsExtended);
        if (!error.empty())
            itsClient.Quit();
        return error;
    } catch (const std::exception& e) {
        itsClient.Quit();
        return std::string("delivery failed: ") + e.what();
    }
}

std::string Session::Open()
{
    Close();
    std::string error = Connect();
    itsOpen = error.empty();
    return error;
}

// The connection may have been ended since the last message (or since Open: the
// host may wait long before its first); one on which the last message was refused
// is reset first.
std::string Session::Ready(const std::string& from, bool* reopened)
{
    if (itsClient.IsOpen() && !itsClient.Quiet() && !itsClient.ServerLeft())
        return Failure("MAIL FROM:<" + from + ">", itsClient);
    if (itsClient.IsOpen() && itsRefused && !IsClass(itsClient.Rset(), 2))
        itsClient.Quit();
    itsRefused = false;
    if (itsClient.IsOpen())
        return std::string();
    *reopened = true;
    return Connect();
}

std::string Session::Transaction(const std::string& from, const std::vector<std::string>& recipients,
                                 const std::string& utf8Address, const MessageWriter& message,
                                 const Progress& progress, bool* inData)
{
    SmtpClient& client = itsClient;
    // With progress, the size is known from the start, and the handler is asked
    // while each reply of the envelope is awaited too (sent 0): a cancel takes
    // effect there, not only once the data goes. From the data on, progress counts
    // the bytes: its call with sent == total is its last.
    DataSize measured;
    struct Asking {
        SmtpClient& client;
        ~Asking() { client.SetCancel(nullptr); }
    } asking{client};
    if (progress) {
        measured = MeasureData(message);
        client.SetCancel([&] { return !progress(0, measured.wire); });
    }
    // Each step must get the reply class its command expects; the first that does
    // not ends the transaction.
    std::string error;
    const bool utf8 = !utf8Address.empty();
    if (utf8) {
        // Only EHLO learns what the server offers (and a second greeting is allowed
        // at any time between transactions).
        if (!itsExtended) {
            if (!IsClass(client.Ehlo(), 2))
                return Failure("EHLO", client) + " (" + utf8Address + " needs the server's SMTPUTF8)";
            itsExtended = true;
        }
        if (!client.Offers("SMTPUTF8"))
            return utf8Address + " has characters outside ASCII before its \"@\", which only a server offering "
                   "SMTPUTF8 takes; " + itsConnection.host + ":" + std::to_string(itsConnection.port) +
                   " does not offer it; nothing was sent";
    }
    // SIZE: a message the server has said it will refuse is not sent at all.
    std::uint64_t size = 0;
    if (client.Offers("SIZE")) {
        size = progress ? measured.message : MeasureData(message).message;
        if (client.SizeLimit() != 0 && size > client.SizeLimit())
            return TooLarge(size, client.SizeLimit());
    }
    if (!IsClass(client.Mail(from, size, utf8), 2))
        return Cancelled(client) ? "cancelled" : Failure("MAIL FROM:<" + from + ">", client);
    // Every recipient is offered, so the report names each one refused; but the
    // message goes to all of them or to none.
    const std::vector<SmtpClient::Reply> replies = client.RcptAll(recipients);
    for (std::size_t i = 0; i < replies.size(); ++i)
        if (!IsClass(replies[i].code, 2))
            error += (error.empty() ? "" : "; ") + Failure("RCPT TO:<" + recipients[i] + ">", replies[i]);
    if (error.empty() && !IsClass(client.Data(), 3))
        error = Failure("DATA", client);
    if (!error.empty())
        return Cancelled(client) ? "cancelled" : error;
    *inData = true;
    client.SetCancel(nullptr);
    if (!IsClass(client.SendData(message, progress, measured.wire), 2))
        return Cancelled(client) ? "cancelled" : Failure("end of data", client);
    return std::string();
}

std::string Session::Send(const std::string& from, const std::vector<std::string>& recipients,
                          const std::string& utf8Address, const MessageWriter& message, const Watch& watch)
{
    if (!itsOpen)
        return "the session is not open";
    // The message's own trace sees its part of the conversation beside the session's.
    struct Traced {
        SmtpClient& client;
        const SmtpClient::Trace& session;
        Traced(SmtpClient& c, const SmtpClient::Trace& s, const Watch& w) : client(c), session(s)
        {
            if (w.trace || (w.shown && s))
                client.SetTrace([&s, &w](const std::string& line) {
                    const std::string shown = w.shown ? w.shown(line) : line;
                    if (s)
                        s(shown);
                    if (w.trace)
                        w.trace(shown);
                });
        }
        ~Traced() { client.SetTrace(session); }
    } traced(itsClient, itsTrace, watch);
    try {
        bool reopened = false;
        std::string error = Ready(from, &reopened);
        if (!error.empty())
            return error;
        for (;;) {
            const bool used = itsCarried > 0;
            bool inData = false;
            error = Transaction(from, recipients, utf8Address, message, watch.progress, &inData);
            ++itsCarried;
            if (error.empty())
                return error;
            // The server ended a connection it had kept for us, before it could
            // have taken this message: once more on a new one.
            if (!inData && used && !reopened && itsClient.ServerLeft()) {
                reopened = true;
                itsClient.Quit();
                error = Connect();
                if (!error.empty())
                    return error;
                continue;
            }
            itsRefused = itsClient.IsOpen();
            return error;
        }
    } catch (const std::exception& e) {
        itsClient.Quit();
        return std::string("delivery failed: ") + e.what();
    }
}

std::string Session::Close()
{
    if (!itsOpen && !itsClient.IsOpen())
        return std::string();
    itsOpen = false;
    platform::Wipe(itsPassword);
    platform::Wipe(itsToken);
    itsPassword.clear();
    itsToken.clear();
    const bool outOfStep = itsClient.OutOfStep();
    try {
        itsClient.Quit();
    } catch (const std::exception&) {
        // Quit sends at most a line: nothing it could fail on changes an outcome.
    }
    // A reply waiting at QUIT means the one read as the answer to the data may
    // not have been it: the server's own verdict could be the one still waiting.
    if (!outOfStep && itsClient.OutOfStep())
        return "end of data: the reply cannot be trusted: " + itsClient.LastFailure();
    return std::string();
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
