#include "smtp/Dialogue.h"

#include "Util.h"
#include "smtp/GreetingName.h"
#include "smtp/SmtpClient.h"

#include <cstdint>
#include <exception>

namespace tessaline {
namespace smtp {

namespace {

using Kind = PFailureKind;

bool IsClass(int code, int hundreds)
{
    return code / 100 == hundreds;
}

// A step that got a reply other than the one it wanted: a 4xx asks to try again
// later, anything else refuses for good. No reply at all means the connection was
// lost or the server went silent mid-dialogue: that may pass.
Kind KindOf(int code)
{
    return code == 0 || IsClass(code, 4) ? Kind::kTemporary : Kind::kRefused;
}

// A TLS handshake that failed for want of trust: the server's certificate, or the
// CA file the settings name.
Kind HandshakeKind(const SmtpClient& client, Kind otherwise)
{
    switch (client.LastDistrust()) {
    case SmtpClient::Distrust::kCertificate: return Kind::kCertificate;
    case SmtpClient::Distrust::kTrustFile: return Kind::kSettings;
    case SmtpClient::Distrust::kNone: break;
    }
    return otherwise;
}

// What a step that failed leaves for LastError: the server's reply, or why none came.
std::string Failure(const std::string& step, const SmtpClient::Reply& reply)
{
    if (!reply.text.empty())
        return step + " refused: " + reply.text;
    return step + " failed: " + (reply.failure.empty() ? "no reply" : reply.failure);
}

Outcome Failed(const std::string& step, const SmtpClient& client, int code)
{
    return {KindOf(code), Failure(step, SmtpClient::Reply{0, client.LastReply(), client.LastFailure()})};
}

// What a delivery and the probe check before connecting.
Outcome Unusable(const Connection& c)
{
    if (!c.securityKnown)
        return {Kind::kSettings,
                "unknown SMTP security '" + c.securityWord + "' (say none, starttls or tls); nothing was sent"};
    if (!c.clientName.empty() && !IsGreetingName(c.clientName))
        return {Kind::kSettings, "the SMTP client name '" + c.clientName +
                                     "' is neither a domain name nor an address literal like [192.0.2.1]; "
                                     "nothing was sent"};
    return {};
}

// The way in, as far as a delivery and the probe share it: the connection (for
// Tls through its handshake) and the greeting; for StartTls also EHLO, STARTTLS
// and the handshake, whose certificate must pass.
Outcome Reach(SmtpClient& client, const Connection& c)
{
    client.SetTrustFile(c.caFile);
    client.SetGreetingName(c.clientName);
    const std::string where = c.host + ":" + std::to_string(c.port);
    int code = client.Open(c.host, c.port, c.security == Security::Tls);
    if (!IsClass(code, 2)) {
        // Silence or no connection at all is a server that does not answer; a
        // greeting other than 2xx (421, 554) is one that answers and will not serve.
        const Kind kind = code == 0 ? HandshakeKind(client, Kind::kNoServer) : KindOf(code);
        return {kind, Failure("connection to " + where, SmtpClient::Reply{0, client.LastReply(), client.LastFailure()})};
    }
    if (c.security != Security::StartTls)
        return {};
    code = client.Ehlo();
    if (!IsClass(code, 2))
        return Failed("EHLO", client, code);
    if (!client.Offers("STARTTLS"))
        return {Kind::kRefused, "STARTTLS refused: the server does not offer it; nothing was sent in the clear"};
    code = client.StartTls();
    if (code == 220)
        return {};
    if (code == 0 && client.LastReply().empty())
        return {HandshakeKind(client, Kind::kTemporary), Failure("STARTTLS", SmtpClient::Reply{0, "", client.LastFailure()})};
    return {KindOf(code), "STARTTLS refused: " + client.LastReply()};
}

// The greeting a record asks for. Without security word and user it is the plain
// HELO dialogue; otherwise EHLO, then STARTTLS where asked (and EHLO again inside
// TLS), then the login where a user is named.
Outcome Greet(SmtpClient& client, const Connection& c, const Credentials& credentials)
{
    if (Outcome unusable = Unusable(c); unusable.Failed())
        return unusable;
    if (!c.user.empty() && credentials.password.empty() && credentials.token.empty())
        return {Kind::kSettings, "no password or access token was given for the SMTP user " + c.user};
    if (Outcome reached = Reach(client, c); reached.Failed())
        return reached;
    int code = 0;
    if (c.security == Security::StartTls) {
        code = client.Ehlo();
        if (!IsClass(code, 2))
            return Failed("EHLO inside TLS", client, code);
    } else if (c.security == Security::Unset && c.user.empty()) {
        code = client.Helo();
        return IsClass(code, 2) ? Outcome() : Failed("HELO", client, code);
    } else {
        code = client.Ehlo();
        if (!IsClass(code, 2)) {
            // HELO can do nothing more than greet: only where no login is needed may
            // it stand in for a refused EHLO.
            if (code == 0 || !client.IsOpen() || !c.user.empty())
                return Failed("EHLO", client, code);
            code = client.Helo();
            return IsClass(code, 2) ? Outcome() : Failed("HELO", client, code);
        }
    }
    if (c.user.empty())
        return {};
    // The token where the server takes one; the password stays the way into a
    // server that does not.
    const bool oauth = client.OffersMechanism("OAUTHBEARER") || client.OffersMechanism("XOAUTH2");
    const bool useToken = !credentials.token.empty() && (oauth || credentials.password.empty());
    code = useToken ? client.LoginWithToken(c.user, credentials.token) : client.Login(c.user, credentials.password);
    if (code == 235)
        return {};
    // A refused token has two parts worth reading: the reply and the reason the
    // server gave in its challenge.
    std::string why = client.LastReply();
    if (!client.LastFailure().empty())
        why += (why.empty() ? "" : "; ") + client.LastFailure();
    // No reply and a connection still standing: nothing was sent, for want of a
    // mechanism both sides have.
    const Kind kind = IsClass(code, 5)                              ? Kind::kLogin
                      : code == 0 && client.IsOpen() && client.LastReply().empty() ? Kind::kRefused
                                                                                 : Kind::kTemporary;
    return {kind, "login as " + c.user + " failed: " + (why.empty() ? "no reply" : why)};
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

Outcome Deliver(const Connection& connection, const Credentials& credentials, const std::string& from,
                const std::vector<std::string>& recipients, const MessageWriter& message, const Watch& watch)
{
    try {
        SmtpClient client(connection.timeoutSeconds);
        client.SetTrace(watch.trace);
        // Each step must get the reply class its command expects; the first that
        // does not ends the dialogue, which is then closed with QUIT.
        Outcome outcome = Greet(client, connection, credentials);
        // SIZE: a message the server has said it will refuse is not sent at all.
        std::uint64_t size = 0;
        if (!outcome.Failed() && client.Offers("SIZE")) {
            size = MeasureData(message).message;
            if (client.SizeLimit() != 0 && size > client.SizeLimit())
                outcome = {Kind::kRefused, TooLarge(size, client.SizeLimit())};
        }
        int code = 0;
        if (!outcome.Failed() && !IsClass(code = client.Mail(from, size), 2))
            outcome = Failed("MAIL FROM:<" + from + ">", client, code);
        if (!outcome.Failed()) {
            // Every recipient is offered, so the report names each one refused; but
            // the message goes to all of them or to none. One refused for good makes
            // the whole refused: trying again cannot reach that one.
            const std::vector<SmtpClient::Reply> replies = client.RcptAll(recipients);
            for (std::size_t i = 0; i < replies.size(); ++i) {
                if (IsClass(replies[i].code, 2))
                    continue;
                if (outcome.kind != Kind::kRefused)
                    outcome.kind = KindOf(replies[i].code);
                outcome.reason += (outcome.reason.empty() ? "" : "; ") +
                                  Failure("RCPT TO:<" + recipients[i] + ">", replies[i]);
            }
        }
        if (!outcome.Failed() && !IsClass(code = client.Data(), 3))
            outcome = Failed("DATA", client, code);
        if (!outcome.Failed() && !IsClass(code = client.SendData(message, watch.progress), 2))
            outcome = client.LastFailure() == "cancelled" ? Outcome{Kind::kCancelled, "cancelled"}
                                                          : Failed("end of data", client, code);
        client.Quit();
        // A reply waiting at QUIT means the one read as the answer to the data may
        // not have been it: the server's own verdict could be the one still waiting.
        // Sending again could deliver twice, so this is not worth another try.
        if (!outcome.Failed() && client.OutOfStep())
            outcome = {Kind::kRefused, "end of data: the reply cannot be trusted: " + client.LastFailure()};
        return outcome;
    } catch (const std::exception& e) {
        return {Kind::kInternal, std::string("delivery failed: ") + e.what()};
    }
}

bool Probe(const Connection& connection, Outcome* why)
{
    Outcome outcome = Unusable(connection);
    if (!outcome.Failed()) {
        try {
            SmtpClient client(connection.timeoutSeconds);
            outcome = Reach(client, connection);
            if (client.IsOpen())
                client.Quit();
        } catch (const std::exception& e) {
            outcome = {Kind::kInternal, std::string("probe failed: ") + e.what()};
        }
    }
    if (why)
        *why = outcome;
    return !outcome.Failed();
}

}  // namespace smtp
}  // namespace tessaline
