#include "smtp/SmtpClient.h"

#include "Util.h"
#include "mime/Message.h"
#include "PlatformSystem.h"
#include "smtp/DataEncoder.h"

#include <Poco/Exception.h>
#include <Poco/HMACEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/SHA1Engine.h>
#include <Poco/Timespan.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tessaline {
namespace smtp {

using mime::DecodeBase64;
using mime::EncodeBase64;
using platform::Wipe;

namespace {

// A server that keeps sending continuation lines must not hold us for ever, nor
// fill memory: the whole reply shares one time limit, and its size is capped.
const int kMaxReplyLines = 256;

// The data goes out in pieces no larger than the step in which the host is told of
// it; while the server takes nothing, the host hears again at this interval.
const std::size_t kDataPiece = 64 * 1024;
const auto kWatchInterval = std::chrono::milliseconds(250);
// Where the system does not tell what the server has acknowledged, the bytes it may
// buffer for the connection are bounded instead: otherwise megabytes (4 MB measured
// under wine) would count as taken before the server has read them, and its reply
// to the end of data, due within the time limit, would wait behind all of them.
const std::size_t kUnacknowledgedBound = 4 * kDataPiece;

// A signal the host handles (Ctrl-C in a console program) interrupts a socket call
// that has a time limit even under SA_RESTART; such a call is simply made again.
template <class Call>
int Retrying(Call call)
{
    for (;;) {
        try {
            return call();
        } catch (const Poco::IOException& e) {
            if (e.code() != POCO_EINTR)
                throw;
        }
    }
}

// The two ways a transfer ends early on our side.
struct TransferEnded : std::runtime_error {
    using std::runtime_error::runtime_error;
};
const std::size_t kMaxLineLength = 4096;

using Clock = std::chrono::steady_clock;

// A server breaking the protocol: the text is the whole reason.
struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the server sent, fit to quote in a reason: one line, control characters
// shown as "?", at most 200 characters.
std::string Quoted(const std::string& text)
{
    std::string shown;
    for (char c : text.substr(0, 200)) {
        if (c == '\r')
            continue;
        shown += c == '\n' ? '|' : (static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    }
    return "\"" + shown + (text.size() > 200 ? "...\"" : "\"");
}

Poco::Timespan Seconds(unsigned s)
{
    return Poco::Timespan(static_cast<long>(s), 0);
}

Poco::Timespan Until(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        throw Poco::TimeoutException();
    return Poco::Timespan(left.count());
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

template <class Engine>
std::string HmacHex(const std::string& key, const std::string& text)
{
    Poco::HMACEngine<Engine> hmac(key);
    hmac.update(text);
    return Poco::DigestEngine::digestToHex(hmac.digest());
}

bool IsDomainName(const std::string& name)
{
    if (name.empty() || name.size() > 253)
        return false;
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

// The name goes into a command line: only a well-formed domain name may, and a
// server that checks it wants a fully-qualified one.
std::string FullyQualifiedHostName()
{
    const std::string name = platform::LocalHostName();
    return IsDomainName(name) && name.find('.') != std::string::npos && name.back() != '.' ? name : std::string();
}

// Poco's default for a certificate that fails verification is chosen from an
// application configuration, and may be a handler that asks on the console. A
// library must never ask: every such certificate is rejected.
void InitializeTls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Poco::Net::initializeSSL();
        Poco::Net::Context::Params params;
        params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
        params.loadDefaultCAs = true;
        Poco::Net::Context::Ptr fallback = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
        Poco::Net::SSLManager::instance().initializeClient(
            nullptr, new Poco::Net::RejectCertificateHandler(false), fallback);
    });
}

// Where OpenSSL does not read the system's own trust store (Windows), its
// certificates are trusted beside OpenSSL's defaults and the server's CA file. The
// store is read once per process: it changes with system updates, not per message.
void TrustSystemCertificates(Poco::Net::Context& context)
{
    static const std::vector<std::string> system = tessaline::platform::SystemTrustedCertificates();
    X509_STORE* store = SSL_CTX_get_cert_store(context.sslContext());
    for (const std::string& der : system) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()))) {
            X509_STORE_add_cert(store, cert);   // a duplicate is refused harmlessly
            X509_free(cert);
        }
    }
}

// STRICT, because Poco's RELAXED mode skips the name check for a loopback host.
Poco::Net::Context::Ptr ClientContext(const std::string& caFile)
{
    InitializeTls();
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    params.loadDefaultCAs = true;
    params.caLocation = caFile;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    TrustSystemCertificates(*context);
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    return context;
}

}  // namespace

struct SmtpClient::Impl {
    Poco::Net::StreamSocket socket;
    // The TCP connection itself; under TLS the layer beneath socket. Poco keeps the
    // blocking mode per socket object: while this one counts as blocking, the TLS
    // layer waits by itself, up to the send time limit, instead of returning.
    Poco::Net::StreamSocket tcp;
    std::string host;
    unsigned short port = 0;
    std::string pending;   // bytes received and not read as a line yet
    bool open = false;
    bool secure = false;

    // Ends the connection. With abort: at once, no TLS close alert, and a reset, so
    // that the kernel throws away what is still queued instead of sending it on.
    void Close(bool abort = false)
    {
        pending.clear();
        if (!open)
            return;
        open = false;
        secure = false;
        try {
            if (!abort) {
                socket.close();
                return;
            }
            socket.setLinger(true, 0);
            if (auto* tls = dynamic_cast<Poco::Net::SecureStreamSocketImpl*>(socket.impl()))
                tls->abort();
            else
                socket.close();
        } catch (...) {
        }
    }

    // Blocking with this send time limit, or (zero) non-blocking without one. The
    // limit goes too, because where Poco emulates time limits (Windows before 8, and
    // wine, which reports Windows 7) it waits for it before each send, blocking or not.
    void SetSendLimit(unsigned seconds)
    {
        for (Poco::Net::StreamSocket* s : {&socket, &tcp}) {
            s->setSendTimeout(Seconds(seconds));
            s->setBlocking(seconds > 0);
        }
    }

    void SendAll(const std::string& bytes) { SendAll(bytes.data(), bytes.size()); }

    void SendAll(const char* p, std::size_t left)
    {
        while (left > 0) {
            int n = Retrying([&] { return socket.sendBytes(p, static_cast<int>(left)); });
            if (n <= 0)
                throw Poco::IOException("connection closed");
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    // Whether the server has sent bytes that were not read yet: left over from an
    // earlier read, waiting in the socket, or decrypted and held by TLS. Such bytes
    // are moved into pending, so that a report can quote them.
    bool Waiting()
    {
        if (!pending.empty())
            return true;
        try {
            int ready = socket.available();
            if (ready <= 0)
                return false;
            char buffer[512];
            int n = socket.receiveBytes(buffer, std::min<int>(ready, static_cast<int>(sizeof buffer)));
            if (n > 0)
                pending.append(buffer, static_cast<std::size_t>(n));
            return n > 0;
        } catch (...) {
            return false;
        }
    }

    // One line without its CR LF; false when the connection ended first.
    bool ReadLine(std::string& line, Clock::time_point deadline)
    {
        std::size_t lf;
        while ((lf = pending.find('\n')) == std::string::npos) {
            if (pending.size() > kMaxLineLength)
                throw ProtocolError("a reply line longer than " + std::to_string(kMaxLineLength) + " bytes");
            // Under TLS a receive whose time runs out as "try again" is waited for
            // once more by Poco, as long again (OpenSSL asks to be called again,
            // and Poco polls with the socket's own limit): each of the two waits
            // gets half of what is left. Records that carry no reply (the session
            // tickets that follow a handshake) make the first receive wait even
            // when the server says nothing: silence waited for twice the limit.
            Poco::Timespan left = Until(deadline);
            if (secure && platform::TimedOutReceiveSaysTryAgain())
                left = Poco::Timespan(std::max<Poco::Timespan::TimeDiff>(left.totalMicroseconds() / 2, 1000));
            socket.setReceiveTimeout(left);
            char buffer[4096];
            int n = Retrying([&] { return socket.receiveBytes(buffer, sizeof buffer); });
            if (n <= 0)
                return false;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    }
};

// Each client holds a use of the network for its lifetime: Windows sockets work
// only between WSAStartup and WSACleanup, which Poco counts, and a host may probe a
// server before it has made any mail object. Elsewhere the calls do nothing.
SmtpClient::SmtpClient(unsigned timeoutSeconds)
    : itsImpl(new Impl), itsTimeout(timeoutSeconds == 0 ? 30 : timeoutSeconds)
{
    Poco::Net::initializeNetwork();
}

SmtpClient::~SmtpClient()
{
    itsImpl->Close();
    Poco::Net::uninitializeNetwork();
}

bool SmtpClient::IsOpen() const
{
    return itsImpl->open;
}

bool SmtpClient::IsSecure() const
{
    return itsImpl->open && itsImpl->secure;
}

bool SmtpClient::Offers(const std::string& keyword) const
{
    return itsCapabilities.count(Upper(keyword)) > 0;
}

bool SmtpClient::OffersMechanism(const std::string& mechanism) const
{
    return itsMechanisms.count(Upper(mechanism)) > 0;
}

int SmtpClient::Open(const std::string& host, unsigned short port, bool implicitTls)
{
    itsImpl->Close();
    itsLastReply.clear();
    itsLastFailure.clear();
    itsOutOfStep = false;
    itsCapabilities.clear();
    itsMechanisms.clear();
    if (host.empty()) {
        itsLastFailure = "no server address";
        return 0;
    }
    try {
        Poco::Net::SocketAddress address(host, port);
        itsImpl->socket = Poco::Net::StreamSocket();
        itsImpl->socket.connect(address, Seconds(itsTimeout));
        itsImpl->socket.setSendTimeout(Seconds(itsTimeout));
        itsImpl->tcp = itsImpl->socket;
        // Every command and every data chunk is whole when it is sent: waiting for
        // more to fill a segment only delays the end of the data.
        itsImpl->socket.setNoDelay(true);
        itsImpl->host = host;
        itsImpl->port = port;
        itsImpl->open = true;
    } catch (const Poco::TimeoutException&) {
        itsLastFailure = "time-out while connecting";
    } catch (const Poco::Net::HostNotFoundException&) {
        itsLastFailure = "cannot resolve " + host;
    } catch (const Poco::Net::NoAddressFoundException&) {
        itsLastFailure = "cannot resolve " + host;
    } catch (const Poco::Exception& e) {
        itsLastFailure = "cannot connect: " + e.displayText();
    } catch (const std::exception& e) {
        itsLastFailure = std::string("cannot connect: ") + e.what();
    }
    if (!itsImpl->open) {
        Note("* " + itsLastFailure + " (" + host + ":" + std::to_string(port) + ")");
        return 0;
    }
    Note("* connected to " + host + ":" + std::to_string(port));
    if (implicitTls && !Handshake())
        return 0;
    return ReadReply();
}

// Replaces the plain socket by a TLS one over the same connection. What the server
// sent before the handshake was not protected, so it is dropped, and what it said
// it could do is asked again.
bool SmtpClient::Handshake()
{
    itsImpl->pending.clear();
    itsCapabilities.clear();
    itsMechanisms.clear();
    Poco::Net::Context::Ptr context;
    try {
        context = ClientContext(itsTrustFile);
    } catch (const std::exception& e) {
        const Poco::Exception* poco = dynamic_cast<const Poco::Exception*>(&e);
        itsLastFailure = "the trusted certificate file " + itsTrustFile + " cannot be used: " +
                         (poco ? poco->displayText() : std::string(e.what()));
        itsLastReply.clear();
        itsImpl->Close();
        return false;
    }
    try {
        const auto deadline = Clock::now() + std::chrono::seconds(itsTimeout);
        itsImpl->socket.setReceiveTimeout(Until(deadline));
        Poco::Net::SecureStreamSocket tls =
            Poco::Net::SecureStreamSocket::attach(itsImpl->socket, itsImpl->host, context);
        tls.setReceiveTimeout(Until(deadline));
        tls.completeHandshake();
        itsImpl->socket = tls;
        itsImpl->secure = true;
        Note("* TLS handshake done, the server's certificate verified");
        return true;
    } catch (const Poco::TimeoutException&) {
        itsLastFailure = "time-out during the TLS handshake";
    } catch (const Poco::Net::CertificateValidationException& e) {
        itsLastFailure = "certificate rejected: " + e.displayText();
    } catch (const Poco::Net::InvalidCertificateException& e) {
        itsLastFailure = "certificate rejected: " + e.displayText();
    } catch (const Poco::Exception& e) {
        const std::string text = e.displayText();
        itsLastFailure = (text.find("certificate") != std::string::npos ? "certificate rejected: "
                                                                          : "TLS handshake failed: ") + text;
    } catch (const std::exception& e) {
        itsLastFailure = std::string("TLS handshake failed: ") + e.what();
    }
    Note("* " + itsLastFailure);
    itsLastReply.clear();
    itsImpl->Close();
    return false;
}

std::string SmtpClient::Greeting()
{
    if (!itsGreetingName.empty())
        return itsGreetingName;
    std::string local;
    try {
        local = itsImpl->socket.address().host().toString();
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
    itsCapabilities.clear();
    itsMechanisms.clear();
    itsSizeLimit = 0;
    int code = Command("EHLO " + Greeting());
    if (code / 100 != 2)
        return code;
    // Every line after the first names one extension and its parameters.
    std::size_t start = itsLastReply.find('\n');
    while (start != std::string::npos) {
        std::size_t end = itsLastReply.find('\n', start + 1);
        std::string line = Upper(itsLastReply.substr(start + 1, end == std::string::npos ? std::string::npos
                                                                                          : end - start - 1));
        start = end;
        if (line.size() < 4)
            continue;
        std::string rest = line.substr(4);
        std::size_t cut = rest.find_first_of(" =");
        std::string keyword = rest.substr(0, cut);
        itsCapabilities.insert(keyword);
        if (keyword == "SIZE" && cut != std::string::npos) {
            // A limit that is not a plain number states nothing we could hold to.
            std::string number = rest.substr(cut + 1);
            itsSizeLimit = 0;
            if (!number.empty() && number.size() <= 19 &&
                number.find_first_not_of("0123456789") == std::string::npos)
                itsSizeLimit = std::stoull(number);
        }
        if (keyword != "AUTH" || cut == std::string::npos)
            continue;
        std::string mechanisms = rest.substr(cut + 1);
        for (std::size_t at = 0; at < mechanisms.size();) {
            std::size_t next = mechanisms.find(' ', at);
            std::string one = mechanisms.substr(at, next == std::string::npos ? std::string::npos : next - at);
            if (!one.empty())
                itsMechanisms.insert(one);
            at = next == std::string::npos ? mechanisms.size() : next + 1;
        }
    }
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
    // Strongest first. LOGIN and PLAIN carry the password itself, so only inside TLS.
    const char* const kPreferred[] = {"CRAM-SHA1", "CRAM-MD5", "LOGIN", "PLAIN"};
    std::string chosen;
    for (const char* m : kPreferred) {
        bool clearText = std::strcmp(m, "LOGIN") == 0 || std::strcmp(m, "PLAIN") == 0;
        if (itsMechanisms.count(m) && (!clearText || IsSecure())) {
            chosen = m;
            break;
        }
    }
    if (chosen.empty()) {
        itsLastFailure = itsMechanisms.empty() ? "the server offers no AUTH mechanism"
                                               : "the server offers no usable AUTH mechanism";
        if (!IsSecure() && (itsMechanisms.count("LOGIN") || itsMechanisms.count("PLAIN")))
            itsLastFailure += " (LOGIN and PLAIN are used only inside TLS)";
        return 0;
    }
    itsSecrets = {password, EncodeBase64(password, 0), EncodeBase64(std::string(1, '\0') + user + '\0' + password, 0)};
    return Exchange(chosen, [&] { return Authenticate(chosen, user, password); });
}

int SmtpClient::LoginWithToken(const std::string& user, const std::string& token)
{
    if (!Connected())
        return 0;
    // OAUTHBEARER is the standard form; XOAUTH2 is its older twin that some
    // providers still offer alone.
    std::string chosen = itsMechanisms.count("OAUTHBEARER") ? "OAUTHBEARER"
                         : itsMechanisms.count("XOAUTH2")   ? "XOAUTH2"
                                                            : "";
    if (chosen.empty()) {
        itsLastFailure = "the server offers no OAuth 2.0 mechanism (OAUTHBEARER or XOAUTH2)";
        return 0;
    }
    // A bearer token opens the account to whoever reads it.
    if (!IsSecure()) {
        itsLastFailure = "AUTH " + chosen + ": an access token is sent only inside TLS";
        return 0;
    }
    std::string response;
    if (chosen == "OAUTHBEARER") {
        // RFC 7628: the GS2 header names the user (",", "=" escaped), then
        // key=value pairs each ended by ^A, and a final ^A.
        std::string name;
        for (char c : user)
            name += c == ',' ? std::string("=2C") : c == '=' ? std::string("=3D") : std::string(1, c);
        response = "n,a=" + name + ",\x01host=" + itsImpl->host + "\x01port=" + std::to_string(itsImpl->port) +
                   "\x01" "auth=Bearer " + token + "\x01\x01";
    } else {
        response = "user=" + user + "\x01" "auth=Bearer " + token + "\x01\x01";
    }
    itsSecrets = {token, EncodeBase64(response, 0)};
    Wipe(response);
    return Exchange(chosen, [&] { return AuthenticateWithToken(chosen); });
}

int SmtpClient::Exchange(const std::string& mechanism, const std::function<int()>& exchange)
{
    int code = 0;
    try {
        code = exchange();
    } catch (const std::exception& e) {
        code = 0;
        itsLastFailure = std::string("login failed: ") + e.what();
        Redact(itsLastFailure);
    }
    for (std::string& s : itsSecrets)
        Wipe(s);
    itsSecrets.clear();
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
    std::string digest = mechanism == "CRAM-SHA1" ? HmacHex<Poco::SHA1Engine>(password, challenge)
                                                  : HmacHex<Poco::MD5Engine>(password, challenge);
    std::string answer = EncodeBase64(user + " " + digest, 0);
    itsSecrets.push_back(answer);
    code = Command(answer, "[hidden]");
    Wipe(digest);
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
    for (char& c : reason)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    if (reason.size() > 512)
        reason.resize(512);
    code = Command(mechanism == "OAUTHBEARER" ? EncodeBase64("\x01", 0) : std::string(), "[hidden]");
    if (code != 235 && !reason.empty())
        itsLastFailure = "the server's reason: " + reason;
    return code;
}

int SmtpClient::Mail(const std::string& from, std::uint64_t size)
{
    return Command("MAIL FROM:<" + from + ">" + (size ? " SIZE=" + std::to_string(size) : std::string()));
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
        if (!itsImpl->open) {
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
            itsImpl->SendAll(wire);
        } catch (const std::exception& e) {
            itsLastFailure = std::string("sending failed: ") + e.what();
            itsImpl->Close();
            keep(0);
            return replies;
        }
        for (std::size_t i = first; i < end; ++i)
            if (!keep(ReadReply()))
                return replies;
    }
    return replies;
}

int SmtpClient::Data()
{
    return Command("DATA");
}

// One data transfer: how far it has got and when it last moved.
struct SmtpClient::Transfer {
    const Progress* progress = nullptr;
    std::uint64_t total = 0;
    std::uint64_t sent = 0;     // written to the connection
    std::uint64_t told = 0;     // the count progress was last told
    Clock::time_point moved = Clock::now();
    std::chrono::seconds limit{30};
    bool queueKnown = false;    // the system tells how much the server has not acknowledged
    std::size_t queued = 0;     // ... and that was the amount at the last look
};

namespace {

// A failure of the connection while the data goes out, told apart from a failure
// of the message's own writing.
struct WireFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// The data goes out on a non-blocking socket, whatever way the data ends: a send
// returns at once with what it took, and waiting is done by a poll with a short
// limit. A blocking send with a short send time limit would do the same on Linux,
// but a Windows socket whose send timed out is in an undefined state: a slice that
// ran out could lose or repeat bytes of the message.
struct SmtpClient::Unblocked {
    Impl& impl;
    unsigned timeout;
    Unblocked(Impl& connection, unsigned seconds) : impl(connection), timeout(seconds)
    {
        try {
            impl.SetSendLimit(0);
        } catch (const std::exception& e) {
            throw WireFailure(e.what());
        }
    }
    ~Unblocked()
    {
        try {
            impl.SetSendLimit(timeout);
        } catch (...) {
            // A connection that cannot be set back is broken: the next call says so.
        }
    }
    Unblocked(const Unblocked&) = delete;
    Unblocked& operator=(const Unblocked&) = delete;
};

int SmtpClient::SendData(const MessageWriter& write, const Progress& progress)
{
    if (!Connected())
        return 0;
    if (Unrequested())
        return 0;
    Transfer transfer;
    transfer.progress = progress ? &progress : nullptr;
    transfer.limit = std::chrono::seconds(itsTimeout);
    platform::BoundUnacknowledged(static_cast<long long>(itsImpl->socket.impl()->sockfd()), kUnacknowledgedBound);
    try {
        // Progress counts against the total, and the trace names it before the data.
        const bool measured = transfer.progress || itsTrace;
        if (measured) {
            transfer.total = MeasureData(write).wire;
            Note("C: [message data: " + std::to_string(transfer.total) + " bytes]");
        }
        DataEncoder data(
            [this, &transfer](const char* bytes, std::size_t size) {
                try {
                    SendWatched(bytes, size, transfer);
                } catch (const TransferEnded&) {
                    throw;
                } catch (const std::exception& e) {
                    throw WireFailure(e.what());
                }
            });
        {
            Unblocked unblocked(*itsImpl, itsTimeout);
            write(data);
            // The final ".\r\n" is held back until the server has acknowledged the
            // rest: until it goes, the message can still be abandoned undelivered.
            data.FinishLines();
            Drain(transfer);
        }
        itsImpl->SendAll(std::string(".\r\n"));
        transfer.sent += 3;
        transfer.total = transfer.sent;
        // Too late to cancel now: the server has the whole message.
        if (transfer.progress)
            (*transfer.progress)(transfer.total, transfer.total);
    } catch (const TransferEnded& e) {
        itsLastFailure = e.what();
        Note("* " + itsLastFailure + "; connection reset");
        itsImpl->Close(true);
        return 0;
    } catch (const WireFailure& e) {
        itsLastFailure = std::string("sending failed: ") + e.what();
        Note("* " + itsLastFailure + "; connection closed");
        itsImpl->Close(true);
        return 0;
    } catch (const std::exception& e) {
        // Not a byte more: what reached the server stays a message without its end.
        itsLastFailure = std::string("the message could not be written: ") + e.what();
        Note("* " + itsLastFailure + "; connection reset");
        itsImpl->Close(true);
        return 0;
    }
    return ReadReply();
}

int SmtpClient::SendData(const std::string& message, const Progress& progress)
{
    return SendData([&message](mime::Output& out) { out.Write(message.data(), message.size()); }, progress);
}

// Each send takes what fits, at once; when it took nothing, a poll waits for room
// no longer than the watch interval. Under TLS a write that could not finish says
// what it waits for, and must be repeated with the same bytes, which this loop does:
// data and size are unchanged until it has taken the whole piece.
void SmtpClient::SendWatched(const char* data, std::size_t size, Transfer& t)
{
    using Poco::Net::SecureStreamSocket;
    while (size > 0) {
        int n;
        try {
            n = Retrying([&] { return itsImpl->socket.sendBytes(data, static_cast<int>(std::min(size, kDataPiece))); });
            if (n == 0)
                throw Poco::IOException("connection closed");
        } catch (const Poco::IOException& e) {
            // Without TLS a full buffer is the error "would block".
            if (e.code() != POCO_EAGAIN && e.code() != POCO_EWOULDBLOCK)
                throw;
            n = SecureStreamSocket::ERR_SSL_WANT_WRITE;
        }
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            t.sent += static_cast<std::size_t>(n);
            t.moved = Clock::now();
        }
        Watch(t);
        if (n < 0) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t.moved + t.limit - Clock::now());
            const auto wait = std::max(std::min(left, std::chrono::microseconds(kWatchInterval)),
                                       std::chrono::microseconds(1000));
            itsImpl->socket.poll(Poco::Timespan(wait.count()), n == SecureStreamSocket::ERR_SSL_WANT_READ
                                                                   ? Poco::Net::Socket::SELECT_READ
                                                                   : Poco::Net::Socket::SELECT_WRITE);
        }
    }
}

// What the server has acknowledged counts as movement too: when the kernel's
// buffer is full, that is the only sign that a slow server still reads.
void SmtpClient::Watch(Transfer& t)
{
    std::size_t queued = 0;
    if (platform::UnacknowledgedBytes(static_cast<long long>(itsImpl->socket.impl()->sockfd()), &queued)) {
        if (t.queueKnown && queued < t.queued)
            t.moved = Clock::now();
        t.queueKnown = true;
        t.queued = queued;
    }
    if (Clock::now() - t.moved >= t.limit)
        throw TransferEnded("the server took no data for " + std::to_string(t.limit.count()) +
                            (t.limit.count() == 1 ? " second" : " seconds"));
    if (!t.progress)
        return;
    // The host is told what has reached the server, not what sits in our kernel's
    // buffer (megabytes, on a fast machine with a slow line). Under TLS the queue
    // counts record overhead too, so the figure can lag a little, never run ahead;
    // it never goes back. A jump is told in steps of a piece, as the contract says.
    std::uint64_t reached = t.sent;
    if (t.queueKnown)
        reached = t.sent > t.queued ? t.sent - t.queued : 0;
    reached = std::max(reached, t.told);
    do {
        t.told = std::min(reached, t.told + kDataPiece);
        if (!(*t.progress)(t.told, t.total))
            throw TransferEnded("cancelled");
    } while (t.told < reached);
}

// Waits until the server has acknowledged everything written, watching as while
// writing; where the system cannot tell, there is nothing to wait for.
void SmtpClient::Drain(Transfer& t)
{
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        Watch(t);
        if (!t.queueKnown || t.queued == 0)
            return;
        std::this_thread::sleep_for(pause);
        // Short steps: on a fast link the last acknowledgement comes within a delayed
        // ACK (40 ms), and doubling to a quarter second would overshoot it by half.
        pause = std::min(pause * 2, std::chrono::milliseconds(4));
    }
}

int SmtpClient::Quit()
{
    if (!itsImpl->open)
        return 0;
    int code = Command("QUIT");
    itsImpl->Close();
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
        itsImpl->SendAll(wire);
        Wipe(wire);
    } catch (const std::exception& e) {
        Wipe(wire);
        itsLastFailure = std::string("sending failed: ") + e.what();
        itsImpl->Close();
        return 0;
    }
    return ReadReply();
}

// The client never pipelines, so the server has nothing to say before it is asked.
// The start of every step: the last step's reply is gone, and a step without a
// connection fails with that reason.
bool SmtpClient::Connected()
{
    itsLastReply.clear();
    if (itsImpl->open)
        return true;
    itsLastFailure = "not connected";
    return false;
}

// Bytes that are there already are a reply nobody asked for: the one read before
// them may have been as unrequested as they are, so the dialogue is out of step
// and ends here.
bool SmtpClient::Unrequested()
{
    itsLastReply.clear();
    if (!itsImpl->Waiting())
        return false;
    std::string early = itsImpl->pending.substr(0, itsImpl->pending.find('\n'));
    Redact(early);
    itsLastFailure = "the server sent a reply that was not asked for (" + Quoted(early) + ")";
    itsOutOfStep = true;
    Note("* " + itsLastFailure + "; connection closed");
    itsImpl->Close();
    return true;
}

void SmtpClient::Note(const std::string& line) const
{
    if (!itsTrace)
        return;
    std::string shown = line;
    Redact(shown);
    itsTrace(shown);
}

void SmtpClient::Redact(std::string& text) const
{
    for (const std::string& secret : itsSecrets) {
        if (secret.empty())
            continue;
        for (std::size_t at; (at = text.find(secret)) != std::string::npos;)
            text.replace(at, secret.size(), "[hidden]");
    }
}

// Reads one whole reply within one time limit. Our own loop rather than Poco's
// DialogSocket: its receiveStatusMessage never returns when the peer closes in the
// middle of a multi-line reply ("250-a", then nothing), and it has no limit for a
// whole reply nor for the length of a line.
int SmtpClient::ReadReply()
{
    itsLastReply.clear();
    itsLastFailure.clear();
    const auto deadline = Clock::now() + std::chrono::seconds(itsTimeout);
    int code = 0;
    try {
        for (int lines = 0; lines < kMaxReplyLines; ++lines) {
            std::string line;
            if (!itsImpl->ReadLine(line, deadline)) {
                itsLastFailure = itsLastReply.empty() && itsImpl->pending.empty()
                                     ? "connection closed by the server"
                                     : "connection closed by the server in the middle of a reply";
                if (!itsImpl->pending.empty())
                    itsLastReply += (itsLastReply.empty() ? "" : "\n") + itsImpl->pending;
                break;
            }
            Redact(line);
            Note("S: " + line);
            if (!itsLastReply.empty())
                itsLastReply += "\n";
            itsLastReply += line;
            bool coded = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                         std::isdigit(static_cast<unsigned char>(line[1])) &&
                         std::isdigit(static_cast<unsigned char>(line[2])) &&
                         (line.size() == 3 || line[3] == ' ' || line[3] == '-');
            if (!coded) {
                itsLastFailure = "malformed reply";
                break;
            }
            if (line.size() == 3 || line[3] == ' ') {
                code = std::stoi(line.substr(0, 3));
                break;
            }
        }
        if (code == 0 && itsLastFailure.empty())
            itsLastFailure = "a reply of more than " + std::to_string(kMaxReplyLines) + " lines";
    } catch (const Poco::TimeoutException&) {
        itsLastFailure = itsLastReply.empty() ? "time-out waiting for a reply"
                                              : "time-out in the middle of a reply";
    } catch (const ProtocolError& e) {
        itsLastFailure = e.what();
    } catch (const Poco::Exception& e) {
        itsLastFailure = "receiving failed: " + e.displayText();
    } catch (const std::exception& e) {
        itsLastFailure = std::string("receiving failed: ") + e.what();
    }
    Redact(itsLastReply);
    if (code != 0)
        return code;
    // What came of a reply that never completed is no reply: it is quoted in the
    // reason, so that no caller reports it as the server's answer.
    if (!itsLastReply.empty()) {
        itsLastFailure += " (" + Quoted(itsLastReply) + ")";
        itsLastReply.clear();
    }
    // Without a reply the dialogue is out of step: a late reply must not be taken
    // for the answer to a later command, so the connection goes.
    Note("* " + itsLastFailure + "; connection closed");
    itsImpl->Close();
    return 0;
}

std::string SmtpClient::EncodeData(const std::string& message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 32 + 8);
    DataEncoder data([&out](const char* bytes, std::size_t size) { out.append(bytes, size); });
    data.Write(message.data(), message.size());
    data.Finish();
    return out;
}

SmtpClient::DataSize SmtpClient::MeasureData(const MessageWriter& write)
{
    DataSize size;
    DataEncoder data([&size](const char*, std::size_t bytes) { size.wire += bytes; }, DataEncoder::kDefaultCapacity,
                     DataEncoder::Form::kCount);
    write(data);
    data.Finish();
    size.wire += data.Skipped();
    // The wire has every doubled dot and the end-of-data line on top of the message.
    size.message = size.wire - data.DoubledDots() - 3;
    return size;
}

SmtpClient::DataSize SmtpClient::MeasureData(const std::string& message)
{
    return MeasureData([&message](mime::Output& out) { out.Write(message.data(), message.size()); });
}

std::string SmtpClient::DefaultGreetingName(const std::string& localAddress)
{
    static const std::string fullName = FullyQualifiedHostName();
    if (!fullName.empty())
        return fullName;
    if (localAddress.find(':') != std::string::npos)
        return "[IPv6:" + localAddress + "]";
    return "[" + (localAddress.empty() ? std::string("127.0.0.1") : localAddress) + "]";
}

bool SmtpClient::IsGreetingName(const std::string& name)
{
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        for (unsigned char c : name.substr(1, name.size() - 2))
            if (!(std::isalnum(c) || c == '.' || c == ':' || c == '-'))
                return false;
        return true;
    }
    return IsDomainName(name);
}

}  // namespace smtp
}  // namespace tessaline
