#include "smtp/SmtpClient.h"

#include "PlatformFiles.h"
#include "PlatformSystem.h"
#include "Util.h"
#include "mime/Message.h"
#include "smtp/GreetingName.h"
#include "smtp/Reply.h"
#include "smtp/Sasl.h"
#include "smtp/Socket.h"
#include "net/TlsLayer.h"

#include <Poco/Exception.h>
#include <Poco/Net/IPAddress.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessaline {
namespace smtp {

using mime::DecodeBase64;
using mime::EncodeBase64;
using platform::Wipe;

namespace {

// A step of the connection's layers as the failure's data names it.
PFailureStep StepOf(net::SetupStep step)
{
    switch (step) {
    case net::SetupStep::kResolve: return PFailureStep::kResolve;
    case net::SetupStep::kConnect: return PFailureStep::kConnect;
    case net::SetupStep::kProxy: return PFailureStep::kProxy;
    case net::SetupStep::kProxyLogin: return PFailureStep::kProxyLogin;
    }
    return PFailureStep::kConnect;
}

}  // namespace

// Each client holds a use of the network for its lifetime: Windows sockets work
// only between WSAStartup and WSACleanup, which Poco counts, and a host may probe a
// server before it has made any mail object. Elsewhere the calls do nothing.
SmtpClient::SmtpClient(unsigned timeoutSeconds)
    : itsSocket(new Socket), itsTimeout(timeoutSeconds == 0 ? 1 : timeoutSeconds)
{
    Poco::Net::initializeNetwork();
}

SmtpClient::~SmtpClient()
{
    itsSocket->Close();
    Wipe(itsProxy.password);
    Poco::Net::uninitializeNetwork();
}

bool SmtpClient::IsOpen() const
{
    return itsSocket->open;
}

bool SmtpClient::IsSecure() const
{
    return itsSocket->open && itsSocket->secure;
}

int SmtpClient::Open(const std::string& host, unsigned short port, bool implicitTls)
{
    itsSocket->Close();
    itsLastReply.clear();
    itsLastFailure.clear();
    itsOutOfStep = false;
    itsDistrust = Distrust::kNone;
    itsSetupStep = PFailureStep::kNone;
    itsServerLeft = false;
    itsCapabilities = Capabilities();
    if (host.empty()) {
        itsLastFailure = "no server address";
        itsSetupStep = PFailureStep::kNoServer;
        return 0;
    }
    itsSetupStep = PFailureStep::kConnect;
    try {
        itsSocket->Connect(net::Route{host, port, itsProxy, itsResolve}, itsTimeout, Wait(), itsTrace);
    } catch (const net::SetupFailure& e) {
        itsLastFailure = e.what();
        itsSetupStep = StepOf(e.step);
    } catch (const net::Cancelled&) {
        itsLastFailure = "cancelled";
    } catch (const Poco::Exception& e) {
        itsLastFailure = "cannot connect: " + e.displayText();
    } catch (const std::exception& e) {
        itsLastFailure = std::string("cannot connect: ") + e.what();
    }
    if (!itsSocket->open) {
        Note("* " + itsLastFailure + " (" + host + ":" + std::to_string(port) + ")");
        return 0;
    }
    itsSetupStep = PFailureStep::kNone;
    if (implicitTls && !Handshake())
        return 0;
    return ReadReply();
}

net::Wait SmtpClient::Wait() const
{
    return net::Wait{Clock::now() + std::chrono::seconds(itsTimeout), itsCancel};
}

// Replaces the plain socket by a TLS one over the same connection. What the server
// sent before the handshake was not protected, so it is dropped, and what it said
// it could do is asked again.
bool SmtpClient::Handshake()
{
    itsSocket->pending.clear();
    itsCapabilities = Capabilities();
    try {
        itsSocket->StartTls(itsTrustFile, Wait());
        itsSetupStep = PFailureStep::kNone;
        Note("* TLS handshake done, the server's certificate verified");
        return true;
    } catch (const net::TlsFailure& e) {
        itsLastFailure = e.what();
        itsSetupStep = PFailureStep::kCertificate;
        if (e.kind == net::TlsFailureKind::kTrustFile)
            itsDistrust = Distrust::kTrustFile;
        else if (e.kind == net::TlsFailureKind::kCertificate)
            itsDistrust = Distrust::kCertificate;
        else if (e.kind == net::TlsFailureKind::kModule)
            itsDistrust = Distrust::kNoModule;
        if (e.kind == net::TlsFailureKind::kHandshake || e.kind == net::TlsFailureKind::kModule)
            itsSetupStep = PFailureStep::kTls;
        if (e.kind != net::TlsFailureKind::kTrustFile)
            Note("* " + itsLastFailure);
    } catch (const std::exception& e) {
        itsSetupStep = PFailureStep::kTls;
        itsLastFailure = std::string("TLS handshake failed: ") + e.what();
        Note("* " + itsLastFailure);
    }
    itsLastReply.clear();
    itsSocket->Close();
    return false;
}

std::string SmtpClient::Greeting()
{
    if (!itsGreetingName.empty())
        return itsGreetingName;
    std::string local;
    try {
        local = itsSocket->socket.address().host().toString();
    } catch (const Poco::Exception&) {
        // Not connected: the command will fail on its own.
    }
    return DefaultGreetingName(local);
}

int SmtpClient::Helo()
{
    return Command("HELO " + Greeting());
}

int SmtpClient::Ehlo()
{
    itsCapabilities = Capabilities();
    int code = Command("EHLO " + Greeting());
    if (code / 100 == 2)
        itsCapabilities = Capabilities::OfEhloReply(itsLastReply);
    return code;
}

int SmtpClient::StartTls()
{
    int code = Command("STARTTLS");
    if (code != 220)
        return code;
    return Handshake() ? code : 0;
}

int SmtpClient::Login(const std::string& user, const std::string& password)
{
    if (!Connected())
        return 0;
    const std::string chosen = PasswordMechanism(itsCapabilities, IsSecure(), &itsLastFailure);
    if (chosen.empty())
        return 0;
    itsSecrets = {password, EncodeBase64(password, 0), PlainResponse(user, password)};
    itsMask.Add(password);
    return Exchange(chosen, [&] { return Authenticate(chosen, user, password); });
}

int SmtpClient::LoginWithToken(const std::string& user, const std::string& token)
{
    if (!Connected())
        return 0;
    const std::string chosen = TokenMechanism(itsCapabilities);
    if (chosen.empty()) {
        itsLastFailure = "the server offers no OAuth 2.0 mechanism (OAUTHBEARER or XOAUTH2)";
        return 0;
    }
    // A bearer token opens the account to whoever reads it.
    if (!IsSecure()) {
        itsLastFailure = "AUTH " + chosen + ": an access token is sent only inside TLS";
        return 0;
    }
    std::string response = BearerResponse(chosen, user, itsSocket->host, itsSocket->port, token);
    itsSecrets = {token, EncodeBase64(response, 0)};
    itsMask.Add(token);
    Wipe(response);
    return Exchange(chosen, [&] { return AuthenticateWithToken(chosen); });
}

int SmtpClient::Exchange(const std::string& mechanism, const std::function<int()>& exchange)
{
    int code = 0;
    itsInLogin = true;
    try {
        code = exchange();
    } catch (const std::exception& e) {
        code = 0;
        itsLastFailure = std::string("login failed: ") + e.what();
    }
    // Read whole for the exchange (a challenge is in it); redacted for showing.
    Redact(itsLastReply);
    itsMask.Apply(itsLastFailure);
    itsInLogin = false;
    for (std::string& s : itsSecrets)
        Wipe(s);
    itsSecrets.clear();
    itsMask.Clear();
    if (code != 235 && itsLastFailure.empty() && itsLastReply.empty())
        itsLastFailure = "no reply";
    if (code != 235 && !itsLastFailure.empty())
        itsLastFailure = "AUTH " + mechanism + ": " + itsLastFailure;
    return code;
}

int SmtpClient::Authenticate(const std::string& mechanism, const std::string& user, const std::string& password)
{
    if (mechanism == "PLAIN") {
        // The initial response saves a round trip and is what every server takes.
        std::string line = "AUTH PLAIN " + itsSecrets[2];
        int code = Command(line, "AUTH PLAIN [hidden]");
        Wipe(line);
        return code;
    }
    int code = Command("AUTH " + mechanism);
    if (code != 334)
        return code;
    if (mechanism == "LOGIN") {
        code = Command(EncodeBase64(user, 0), "[hidden]");
        if (code != 334)
            return code;
        return Command(itsSecrets[1], "[hidden]");
    }
    // CRAM: the challenge is the base64 text after "334 ".
    std::string challenge;
    if (itsLastReply.size() < 4 || !DecodeBase64(itsLastReply.substr(4), challenge)) {
        itsLastReply.clear();
        itsLastFailure = "the server's challenge is not base64";
        Command("*");   // cancels the exchange
        return 0;
    }
    std::string answer = CramAnswer(mechanism, user, password, challenge);
    itsSecrets.push_back(answer);
    itsMask.Add(answer);
    code = Command(answer, "[hidden]");
    Wipe(answer);
    return code;
}

int SmtpClient::AuthenticateWithToken(const std::string& mechanism)
{
    std::string line = "AUTH " + mechanism + " " + itsSecrets[1];
    int code = Command(line, ("AUTH " + mechanism + " [hidden]").c_str());
    Wipe(line);
    if (code != 334)
        return code;
    // A refused token: the challenge is the server's reason, base64 JSON. The
    // exchange still has to be finished (an empty line for XOAUTH2, a lone ^A for
    // OAUTHBEARER) before the final refusal comes.
    std::string reason;
    if (itsLastReply.size() <= 4 || !DecodeBase64(itsLastReply.substr(4), reason))
        reason.clear();
    reason = RefusalReason(reason);
    code = Command(mechanism == "OAUTHBEARER" ? EncodeBase64("\x01", 0) : std::string(), "[hidden]");
    if (code != 235 && !reason.empty())
        itsLastFailure = "the server's reason: " + reason;
    return code;
}

int SmtpClient::Mail(const std::string& from, std::uint64_t size, bool utf8, bool eightBit)
{
    return Command("MAIL FROM:<" + from + ">" + (size ? " SIZE=" + std::to_string(size) : std::string()) +
                   (eightBit ? " BODY=8BITMIME" : "") + (utf8 ? " SMTPUTF8" : ""));
}

int SmtpClient::Rcpt(const std::string& to)
{
    return Command("RCPT TO:<" + to + ">");
}

std::vector<SmtpClient::Reply> SmtpClient::RcptAll(const std::vector<std::string>& recipients)
{
    std::vector<Reply> replies;
    replies.reserve(recipients.size());
    auto keep = [this, &replies](int code) {
        replies.push_back({code, itsLastReply, itsLastFailure});
        return code != 0;
    };
    if (!Offers("PIPELINING")) {
        for (const std::string& to : recipients)
            if (!keep(Rcpt(to)))
                break;
        return replies;
    }
    // A batch is bounded so that its replies always fit the buffers between us and
    // the server: it can never wait on us reading while we wait on it reading.
    for (std::size_t first = 0; first < recipients.size(); first += kPipelined) {
        const std::size_t end = std::min(recipients.size(), first + kPipelined);
        itsLastReply.clear();
        if (!itsSocket->open) {
            itsLastFailure = "not connected";
            keep(0);
            return replies;
        }
        std::string wire;
        for (std::size_t i = first; i < end; ++i) {
            const std::string line = "RCPT TO:<" + recipients[i] + ">";
            Note("C: " + line);
            wire += line + "\r\n";
        }
        try {
            itsSocket->SendAll(wire);
        } catch (const std::exception& e) {
            itsLastFailure = std::string("sending failed: ") + e.what();
            itsSocket->Close();
            keep(0);
            return replies;
        }
        for (std::size_t i = first; i < end; ++i)
            if (!keep(ReadReply()))
                return replies;
    }
    return replies;
}

int SmtpClient::Rset()
{
    return Command("RSET");
}

bool SmtpClient::Quiet()
{
    if (!Connected())
        return false;
    return !Unrequested();
}

int SmtpClient::Data()
{
    return Command("DATA");
}

int SmtpClient::SendData(const MessageWriter& write, const Progress& progress, std::uint64_t wire)
{
    if (!Connected())
        return 0;
    if (Unrequested())
        return 0;
    try {
        // Progress counts against the total, and the trace names it before the data.
        std::uint64_t total = 0;
        if (progress || itsTrace) {
            total = wire != 0 ? wire : MeasureData(write).wire;
            Note("C: [message data: " + std::to_string(total) + " bytes]");
        }
        SendMessageData(*itsSocket, itsTimeout, write, progress ? &progress : nullptr, total);
    } catch (const TransferEnded& e) {
        itsLastFailure = e.what();
        Note("* " + itsLastFailure + "; connection reset");
        itsSocket->Close(true);
        return 0;
    } catch (const WireFailure& e) {
        itsLastFailure = std::string("sending failed: ") + e.what();
        Note("* " + itsLastFailure + "; connection closed");
        itsSocket->Close(true);
        return 0;
    } catch (const std::exception& e) {
        // Not a byte more: what reached the server stays a message without its end.
        itsLastFailure = std::string("the message could not be written: ") + e.what();
        Note("* " + itsLastFailure + "; connection reset");
        itsSocket->Close(true);
        return 0;
    }
    return ReadReply();
}

int SmtpClient::SendData(const std::string& message, const Progress& progress)
{
    return SendData([&message](mime::Output& out) { out.Write(message.data(), message.size()); }, progress);
}

int SmtpClient::Quit()
{
    if (!itsSocket->open)
        return 0;
    int code = Command("QUIT");
    itsSocket->Close();
    Note("* connection closed");
    return code;
}

int SmtpClient::Command(const std::string& line, const char* shown)
{
    if (!Connected())
        return 0;
    if (Unrequested())
        return 0;
    Note("C: " + (shown ? std::string(shown) : line));
    std::string wire = line + "\r\n";
    try {
        itsSocket->SendAll(wire);
        Wipe(wire);
    } catch (const std::exception& e) {
        Wipe(wire);
        itsLastFailure = std::string("sending failed: ") + e.what();
        itsServerLeft = true;
        itsSocket->Close();
        return 0;
    }
    return ReadReply();
}

// The start of every step: the last step's reply is gone, and a step without a
// connection fails with that reason.
bool SmtpClient::Connected()
{
    itsLastReply.clear();
    if (itsSocket->open)
        return true;
    itsLastFailure = "not connected";
    return false;
}

// Before a command, every earlier one has had its reply, so the server has nothing
// to say: bytes that are there already are a reply nobody asked for. The one read
// before them may have been as unrequested as they are, so the dialogue is out of
// step and ends here.
bool SmtpClient::Unrequested()
{
    itsLastReply.clear();
    if (!itsSocket->Waiting())
        return false;
    std::string early = itsSocket->pending.substr(0, itsSocket->pending.find('\n'));
    Redact(early);
    // A 421 may come at any time (RFC 5321 3.8): the server closing, not a reply to
    // anything, so it puts no reply read before it in doubt.
    itsServerLeft = early.compare(0, 4, "421 ") == 0 || early.compare(0, 4, "421-") == 0;
    itsLastFailure = itsServerLeft ? "the server closed the connection (" + Quoted(early) + ")"
                                   : "the server sent a reply that was not asked for (" + Quoted(early) + ")";
    itsOutOfStep = !itsServerLeft;
    Note("* " + itsLastFailure + "; connection closed");
    itsSocket->Close();
    return true;
}

void SmtpClient::Note(const std::string& line) const
{
    if (itsTrace)
        itsTrace(line);
}

// A challenge by its position, whatever it holds. The final reply is masked after
// its codes only, so that a password "235" cannot turn the server's "235" into
// something else; a line that is no reply at all is hidden whole.
void SmtpClient::Redact(std::string& text) const
{
    if (!itsInLogin)
        return;
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t codes = ReplyCodesLength(line);
        if (codes == 0 || line.compare(0, 3, "334") == 0) {
            line = HiddenReply(line);
        } else {
            std::string words = line.substr(codes);
            itsMask.Apply(words);
            line.replace(codes, std::string::npos, words);
            Wipe(words);
        }
        out += line;
        if (end == std::string::npos)
            break;
        out += '\n';
        start = end + 1;
    }
    Wipe(text);
    text = std::move(out);
}

int SmtpClient::ReadReply()
{
    const int code = smtp::ReadReply(
        *itsSocket, Clock::now() + std::chrono::seconds(itsTimeout), [this](std::string& text) { Redact(text); },
        [this](const std::string& line) { Note("S: " + line); }, itsLastReply, itsLastFailure, itsCancel);
    if (code == 421)
        itsServerLeft = true;
    if (code != 0)
        return code;
    if (itsLastFailure == "cancelled") {
        // Nothing more goes to the server, QUIT neither.
        Note("* cancelled; connection reset");
        itsSocket->Close(true);
        return 0;
    }
    // A reset shows as a receive that failed.
    if (itsLastFailure.compare(0, 31, "connection closed by the server") == 0 ||
        itsLastFailure.compare(0, 17, "receiving failed:") == 0)
        itsServerLeft = true;
    // Without a reply the dialogue is out of step: a late reply must not be taken
    // for the answer to a later command, so the connection goes.
    Note("* " + itsLastFailure + "; connection closed");
    itsSocket->Close();
    return 0;
}

}  // namespace smtp
}  // namespace tessaline
