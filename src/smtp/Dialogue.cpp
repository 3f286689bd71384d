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
using Step = PFailureStep;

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
// CA file the settings name; or for want of TLS itself, which no server can mend:
// the install is what cannot work.
Kind HandshakeKind(const SmtpClient& client, Kind otherwise)
{
    switch (client.LastDistrust()) {
    case SmtpClient::Distrust::kCertificate: return Kind::kCertificate;
    case SmtpClient::Distrust::kTrustFile: return Kind::kSettings;
    case SmtpClient::Distrust::kNoModule: return Kind::kSettings;
    case SmtpClient::Distrust::kNone: break;
    }
    return otherwise;
}

// The host's progress handler, asked while a reply was awaited or the data went,
// said stop.
bool Cancelled(const SmtpClient& client)
{
    return !client.IsOpen() && client.LastFailure() == "cancelled";
}

// A cancel at step (where the handler was asked).
Outcome CancelledAt(Step step)
{
    return {Kind::kCancelled, step, "cancelled"};
}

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

Outcome Failed(Step step, const std::string& command, const SmtpClient& client, int code)
{
    return {KindOf(code), step, Failure(command, client)};
}

// What a delivery and the probe check before connecting.
Outcome Unusable(const Connection& c)
{
    if (!c.securityKnown)
        return {Kind::kSettings, Step::kSettings,
                "unknown SMTP security '" + c.securityWord + "' (say none, starttls or tls); nothing was sent"};
    if (!c.proxyKnown)
        return {Kind::kSettings, Step::kSettings, "the proxy cannot be used: " + c.proxyProblem + "; nothing was sent"};
    if (!c.clientName.empty() && !IsGreetingName(c.clientName))
        return {Kind::kSettings, Step::kSettings, "the SMTP client name '" + c.clientName +
                                     "' is neither a domain name nor an address literal like [192.0.2.1]; "
                                     "nothing was sent"};
    return {};
}

// The way in, as far as a delivery and the probe share it: the connection (for
// Tls through its handshake) and the greeting (*answered then true); for StartTls
// also EHLO, STARTTLS and the handshake, whose certificate must pass.
Outcome Reach(SmtpClient& client, const Connection& c, bool* answered)
{
    client.SetTrustFile(c.caFile);
    client.SetGreetingName(c.clientName);
    client.SetProxy(c.proxy);
    client.SetResolve(c.resolve);
    const std::string where = c.host + ":" + std::to_string(c.port);
    int code = client.Open(c.host, c.port, c.security == Security::Tls);
    if (!IsClass(code, 2)) {
        // Silence or no connection at all is a server that does not answer; a
        // greeting other than 2xx (421, 554) is one that answers and will not serve.
        // A proxy that refuses its login is a login to fix, like the server's own.
        const Step setup = client.LastSetupStep();
        const Kind kind = code != 0                      ? KindOf(code)
                          : setup == Step::kProxyLogin   ? Kind::kLogin
                          : Cancelled(client)            ? Kind::kCancelled
                                                         : HandshakeKind(client, Kind::kNoServer);
        const Step step = code == 0 && setup != Step::kNone ? setup : Step::kGreeting;
        return {kind, step, Failure("connection to " + where, client)};
    }
    *answered = true;
    if (c.security != Security::StartTls)
        return {};
    code = client.Ehlo();
    if (!IsClass(code, 2))
        return Failed(Step::kEhlo, "EHLO", client, code);
    if (!client.Offers("STARTTLS"))
        return {Kind::kRefused, Step::kStartTls, "STARTTLS refused: the server does not offer it; nothing was sent in the clear"};
    code = client.StartTls();
    if (code == 220)
        return {};
    if (code == 0 && client.LastReply().empty()) {
        const Step step = client.LastSetupStep() != Step::kNone ? client.LastSetupStep() : Step::kStartTls;
        return {HandshakeKind(client, Kind::kTemporary), step, Failure("STARTTLS", client)};
    }
    return {KindOf(code), Step::kStartTls, "STARTTLS refused: " + client.LastReply()};
}

// The first extension the message needs, and why: what only EHLO learns of.
std::pair<const char*, std::string> NeededExtension(const Needs& needs)
{
    if (!needs.utf8.empty())
        return {"SMTPUTF8", needs.utf8};
    return {"8BITMIME", needs.eightBit};
}

// The greeting a record asks for. Without security word and user it is the plain
// HELO dialogue, unless the message needs an extension: the greeting is decided
// before the first word, since a server may refuse an EHLO after a HELO ("503
// Already identified"). Otherwise EHLO, then STARTTLS where asked (and EHLO again
// inside TLS), then the login where a user is named.
Outcome Greet(SmtpClient& client, const Connection& c, const std::string& password, const std::string& token,
              const Needs& needs, bool* answered, bool* extended, bool* tokenRefused)
{
    const auto [extension, needed] = NeededExtension(needs);
    if (Outcome unusable = Unusable(c); unusable.Failed())
        return unusable;
    if (!c.user.empty() && password.empty() && token.empty())
        return {Kind::kSettings, Step::kLogin, "no password or access token was given for the SMTP user " + c.user};
    if (Outcome reached = Reach(client, c, answered); reached.Failed())
        return reached;
    int code = 0;
    if (c.security == Security::StartTls) {
        code = client.Ehlo();
        if (!IsClass(code, 2))
            return Failed(Step::kEhlo, "EHLO inside TLS", client, code);
        *extended = true;
    } else if (c.security == Security::Unset && c.user.empty() && needed.empty()) {
        code = client.Helo();
        return IsClass(code, 2) ? Outcome() : Failed(Step::kEhlo, "HELO", client, code);
    } else {
        code = client.Ehlo();
        if (!IsClass(code, 2)) {
            // HELO can do nothing more than greet: only where no login and no
            // extension is needed may it stand in for a refused EHLO, and only for a
            // server that does not know EHLO (5xx). A 421 is the server closing.
            if (!needed.empty())
                return {KindOf(code), Step::kEhlo,
                        Failure("EHLO", client) + " (" + needed + ": it needs the server's " + extension + ")"};
            if (!IsClass(code, 5) || !client.IsOpen() || !c.user.empty())
                return Failed(Step::kEhlo, "EHLO", client, code);
            code = client.Helo();
            return IsClass(code, 2) ? Outcome() : Failed(Step::kEhlo, "HELO", client, code);
        }
        *extended = true;
    }
    if (c.user.empty())
        return {};
    // The token where the server takes one; the password stays the way into a
    // server that does not.
    const bool oauth = client.OffersMechanism("OAUTHBEARER") || client.OffersMechanism("XOAUTH2");
    const bool useToken = !token.empty() && (oauth || password.empty());
    code = useToken ? client.LoginWithToken(c.user, token) : client.Login(c.user, password);
    if (code == 235)
        return {};
    // A refused token has two parts worth reading: the reply and the reason the
    // server gave in its challenge.
    std::string why = client.LastReply();
    if (!client.LastFailure().empty())
        why += (why.empty() ? "" : "; ") + client.LastFailure();
    // No reply and a connection still standing: nothing was sent, for want of a
    // mechanism both sides have.
    const Kind kind = IsClass(code, 5)                                               ? Kind::kLogin
                      : code == 0 && client.IsOpen() && client.LastReply().empty() ? Kind::kRefused
                                                                                   : Kind::kTemporary;
    *tokenRefused = useToken && kind == Kind::kLogin;
    return {kind, Step::kLogin, "login as " + c.user + " failed: " + (why.empty() ? "no reply" : why)};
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

bool Outcome::OfMessage() const
{
    if (!Failed())
        return false;
    switch (step) {
    case Step::kMail:
    case Step::kRcpt:
    case Step::kData:
    case Step::kEndOfData:
    case Step::kSize: return true;
    case Step::kNone:
    case Step::kResolve:
    case Step::kConnect:
    case Step::kProxy:
    case Step::kProxyLogin:
    case Step::kGreeting:
    case Step::kEhlo:
    case Step::kStartTls:
    case Step::kTls:
    case Step::kCertificate:
    case Step::kLogin:
    case Step::kSettings:
    case Step::kNoServer:
    case Step::kAddress:
    case Step::kTemplate:
    case Step::kPhoto:
    case Step::kFile:
    case Step::kMessage: return false;
    }
    return false;
}

Credentials::~Credentials()
{
    platform::Wipe(password);
    platform::Wipe(token);
}

Session::Session(const Connection& connection, Credentials credentials)
    : itsConnection(connection), itsCredentials(std::move(credentials)), itsClient(connection.timeoutSeconds)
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

Outcome Session::Connect()
{
    if (itsCredentials.unusable.Failed())
        return itsCredentials.unusable;
    // A refused token is renewed once and tried once more, on a new connection (a
    // server may end one after a failed login); a second refusal is the answer.
    bool renewed = false;
    for (;;) {
        ++itsConnections;
        itsCarried = 0;
        itsRefused = false;
        itsAnswered = false;
        itsExtended = false;
        bool tokenRefused = false;
        try {
            Outcome outcome = Greet(itsClient, itsConnection, itsCredentials.password, itsCredentials.token, itsNeeds,
                                    &itsAnswered, &itsExtended, &tokenRefused);
            if (outcome.Failed())
                itsClient.Quit();
            if (!outcome.Failed() || !tokenRefused || renewed || !itsCredentials.renew)
                return outcome;
        } catch (const std::exception& e) {
            itsClient.Quit();
            return {Kind::kInternal, Step::kNone, std::string("delivery failed: ") + e.what()};
        }
        renewed = true;
        std::string fresh;
        Outcome why;
        const bool got = itsCredentials.renew(fresh, why);
        platform::Wipe(itsCredentials.token);
        itsCredentials.token = fresh;
        platform::Wipe(fresh);
        if (!got)
            return why.Failed() ? why
                                : Outcome{Kind::kLogin, Step::kLogin, "the access token was refused and cannot be renewed"};
    }
}

Outcome Session::Open(const Needs& needs)
{
    itsNeeds = needs;
    Close();
    Outcome outcome = Connect();
    itsOpen = !outcome.Failed();
    return outcome;
}

// The connection may have been ended since the last message (or since Open: the
// host may wait long before its first); one on which the last message was refused
// is reset first. Bytes nobody asked for end the connection without this message
// having been offered: the next try, on a new connection, may pass.
Outcome Session::Ready(const std::string& from, bool* reopened)
{
    if (itsClient.IsOpen() && !itsClient.Quiet() && !itsClient.ServerLeft())
        return {Kind::kTemporary, Step::kMail, Failure("MAIL FROM:<" + from + ">", itsClient)};
    if (itsClient.IsOpen() && itsRefused && !IsClass(itsClient.Rset(), 2))
        itsClient.Quit();
    itsRefused = false;
    if (itsClient.IsOpen())
        return {};
    *reopened = true;
    return Connect();
}

Outcome Session::Transaction(const std::string& from, const std::vector<std::string>& recipients,
                             const Needs& needs, const MessageWriter& message, const Progress& progress,
                             bool* inData)
{
    SmtpClient& client = itsClient;
    // Each step must get the reply class its command expects; the first that does
    // not ends the transaction.
    const std::pair<const char*, const std::string&> extensions[] = {{"SMTPUTF8", needs.utf8},
                                                                     {"8BITMIME", needs.eightBit}};
    for (const auto& [extension, why] : extensions) {
        if (why.empty())
            continue;
        // Only EHLO learns what the server offers (and a second greeting is allowed
        // at any time between transactions).
        if (!itsExtended) {
            const int code = client.Ehlo();
            if (!IsClass(code, 2))
                return {KindOf(code), Step::kEhlo,
                        Failure("EHLO", client) + " (" + why + ": it needs the server's " + extension + ")"};
            itsExtended = true;
        }
        if (!client.Offers(extension))
            return {Kind::kRefused, Step::kMail,
                    why + ", which only a server offering " + extension + " takes; " + itsConnection.host + ":" +
                        std::to_string(itsConnection.port) + " does not offer it; nothing was sent"};
    }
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
    // SIZE: a message the server has said it will refuse is not sent at all.
    std::uint64_t size = 0;
    if (client.Offers("SIZE")) {
        size = progress ? measured.message : MeasureData(message).message;
        if (client.SizeLimit() != 0 && size > client.SizeLimit())
            return {Kind::kRefused, Step::kSize, TooLarge(size, client.SizeLimit())};
    }
    int code = client.Mail(from, size, !needs.utf8.empty(), !needs.eightBit.empty());
    if (!IsClass(code, 2))
        return Cancelled(client) ? CancelledAt(Step::kMail)
                                 : Failed(Step::kMail, "MAIL FROM:<" + from + ">", client, code);
    // Every recipient is offered, so the report names each one refused; but the
    // message goes to all of them or to none. One refused for good makes the whole
    // refused: trying again cannot reach that one.
    Outcome outcome;
    outcome.step = Step::kRcpt;
    const std::vector<SmtpClient::Reply> replies = client.RcptAll(recipients);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (IsClass(replies[i].code, 2))
            continue;
        if (outcome.kind != Kind::kRefused)
            outcome.kind = KindOf(replies[i].code);
        outcome.reason += (outcome.reason.empty() ? "" : "; ") + Failure("RCPT TO:<" + recipients[i] + ">", replies[i]);
    }
    if (!outcome.Failed() && !IsClass(code = client.Data(), 3))
        outcome = Failed(Step::kData, "DATA", client, code);
    if (outcome.Failed())
        return Cancelled(client) ? CancelledAt(outcome.step) : outcome;
    *inData = true;
    client.SetCancel(nullptr);
    if (!IsClass(code = client.SendData(message, progress, measured.wire), 2))
        return Cancelled(client) ? CancelledAt(Step::kEndOfData)
                                 : Failed(Step::kEndOfData, "end of data", client, code);
    return {};
}

Outcome Session::Send(const std::string& from, const std::vector<std::string>& recipients,
                      const Needs& needs, const MessageWriter& message, const Watch& watch)
{
    if (!itsOpen)
        return {Kind::kInternal, Step::kNone, "the session is not open"};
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
        Outcome outcome = Ready(from, &reopened);
        if (outcome.Failed())
            return outcome;
        for (;;) {
            const bool used = itsCarried > 0;
            bool inData = false;
            outcome = Transaction(from, recipients, needs, message, watch.progress, &inData);
            ++itsCarried;
            if (!outcome.Failed())
                return outcome;
            // The server ended a connection it had kept for us, before it could
            // have taken this message: once more on a new one.
            if (!inData && used && !reopened && itsClient.ServerLeft()) {
                reopened = true;
                itsClient.Quit();
                outcome = Connect();
                if (outcome.Failed())
                    return outcome;
                continue;
            }
            itsRefused = itsClient.IsOpen();
            return outcome;
        }
    } catch (const std::exception& e) {
        itsClient.Quit();
        return {Kind::kInternal, Step::kNone, std::string("delivery failed: ") + e.what()};
    }
}

Outcome Session::Close()
{
    if (!itsOpen && !itsClient.IsOpen())
        return {};
    itsOpen = false;
    platform::Wipe(itsCredentials.password);
    platform::Wipe(itsCredentials.token);
    const bool outOfStep = itsClient.OutOfStep();
    try {
        itsClient.Quit();
    } catch (const std::exception&) {
        // Quit sends at most a line: nothing it could fail on changes an outcome.
    }
    // A reply waiting at QUIT means the one read as the answer to the data may
    // not have been it: the server's own verdict could be the one still waiting.
    // Sending again could deliver twice, so this is not worth another try.
    if (!outOfStep && itsClient.OutOfStep())
        return {Kind::kRefused, Step::kEndOfData, "end of data: the reply cannot be trusted: " + itsClient.LastFailure()};
    return {};
}

LoginProbe ProbeLogin(const Connection& connection, const std::function<bool()>& cancel)
{
    LoginProbe probe;
    probe.outcome = Unusable(connection);
    if (probe.outcome.Failed())
        return probe;
    try {
        SmtpClient client(connection.timeoutSeconds);
        client.SetCancel(cancel);
        bool answered = false;
        probe.outcome = Reach(client, connection, &answered);
        if (!probe.outcome.Failed()) {
            const int code = client.Ehlo();
            if (!IsClass(code, 2)) {
                probe.outcome = Failed(Step::kEhlo, connection.security == Security::StartTls ? "EHLO inside TLS"
                                                                                              : "EHLO",
                                       client, code);
            } else {
                probe.secure = client.IsSecure();
                probe.mechanisms = client.Mechanisms();
            }
        }
        if (client.IsOpen())
            client.Quit();
    } catch (const std::exception& e) {
        probe.outcome = {Kind::kInternal, Step::kNone, std::string("probe failed: ") + e.what()};
    }
    return probe;
}

bool Probe(const Connection& connection, Outcome* why)
{
    Outcome outcome = Unusable(connection);
    if (!outcome.Failed()) {
        try {
            SmtpClient client(connection.timeoutSeconds);
            bool answered = false;
            outcome = Reach(client, connection, &answered);
            if (client.IsOpen())
                client.Quit();
        } catch (const std::exception& e) {
            outcome = {Kind::kInternal, Step::kNone, std::string("probe failed: ") + e.what()};
        }
    }
    if (why)
        *why = outcome;
    return !outcome.Failed();
}

}  // namespace smtp
}  // namespace tessaline
