// The SMTP client: one connection and its dialogue.
//
// Every command returns the numeric code of the server's last reply line (a
// multi-line reply is read whole, smtp/Reply.h) or 0 when the command could not be
// sent or no reply came within the time limit. Nothing waits longer than the limit
// given at construction, connection set-up and TLS handshakes included; the data
// may take longer, but never stands still for longer (SendData). Paths are sent in
// angle brackets; the data is sent with every line ended by CR LF and leading dots
// doubled, then ".". A command that gets no reply (time-out, connection closed,
// malformed reply) closes the connection, so that a late reply cannot pass for the
// answer to a later command; Quit then sends nothing. A negative reply keeps it open.
// The destructor closes it.
//
// The server speaks only when asked: each command waits for its reply, except the
// RCPT commands that RcptAll sends together where PIPELINING is offered, whose
// replies it then reads in order. Bytes that are waiting when a command or the data
// is about to be written are therefore a reply nobody asked for: the command is
// not sent, the connection is closed, OutOfStep() turns true and LastFailure()
// quotes them; except a 421, the server's notice that it closes, which it may send
// at any time (ServerLeft() instead). A reply that never completes (the connection
// closed in the middle, a malformed line, a line over 4096 bytes) is no reply:
// LastReply() is then empty and LastFailure() quotes what came.
//
// TLS (implicit from the first byte, or after STARTTLS): the server's certificate
// must chain to the system's trust store or to the extra file given to SetTrustFile,
// and must name the host given to Open (net/TlsLayer.h, tls/TlsContext.h). A
// certificate that does not pass ends the connection (LastFailure says "certificate
// rejected: ..."); nothing ever asks a user. Where the TLS module cannot be opened,
// every handshake fails with "TLS is not available: ...". After a STARTTLS handshake every byte received before it and every
// capability learned before it are forgotten.
//
// Secrets: Login's password and LoginWithToken's token (and their encoded forms)
// are never kept after the call. The client's lines inside AUTH and the server's
// challenges (334) are hidden by their place in the dialogue, whatever they hold:
// a challenge keeps its code ("334 [hidden]"). The reply that ends the exchange
// keeps its text, where a provider explains a refusal, with every form of the secret
// in it masked (smtp/SecretMask.h), in LastReply, LastFailure and the trace alike.
//
// Reply text is kept with its control characters escaped (\xNN, smtp/Reply.h), so
// LastReply, LastFailure and the trace can be shown on a terminal as they are.
//
// Trace: a function given to SetTrace sees the conversation as it happens, one line
// per call: "C: " and a command, "S: " and a reply line, "* " and an event of the
// connection (connected, TLS, closed). What the client says inside AUTH shows as
// "[hidden]" (the command keeps its mechanism) and the message data as its size,
// so a trace can be shown and kept without care.
//
// One client belongs to one thread at a time; distinct clients may run on distinct
// threads.
#ifndef TESSALINE_SMTP_SMTPCLIENT_H
#define TESSALINE_SMTP_SMTPCLIENT_H

#include "PFailureKind.h"
#include "net/Layer.h"
#include "net/Proxy.h"
#include "net/Wait.h"
#include "smtp/Capabilities.h"
#include "smtp/DataTransfer.h"
#include "smtp/SecretMask.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaline {
namespace smtp {

struct Socket;

class SmtpClient {
public:
    using Trace = std::function<void(const std::string& line)>;
    using Progress = smtp::Progress;

    // The time limit in seconds; 0 is taken as 1.
    explicit SmtpClient(unsigned timeoutSeconds);
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;
    ~SmtpClient();

    // An extra trusted certificate file (PEM) for the TLS handshakes of later
    // Opens; "" for none.
    void SetTrustFile(const std::string& caFile) { itsTrustFile = caFile; }
    // How later Opens look up the host's address (smtp/Connection.h); empty for the
    // system's resolver. The certificate is still checked against the name.
    void SetResolve(std::function<std::string(const std::string&, std::string*)> resolve)
    {
        itsResolve = std::move(resolve);
    }
    // Where the trace goes; an empty function for none (the default).
    void SetTrace(Trace trace) { itsTrace = std::move(trace); }
    // The proxy later Opens go through (net/Proxy.h); type kNone (the default) for
    // none. Its password is wiped when the client closes.
    void SetProxy(const net::Proxy& proxy) { itsProxy = proxy; }
    // Asked every quarter second while a reply is awaited (the greeting, the login,
    // the envelope) and while connecting (the proxy's answers too); true resets the
    // connection at once, and the command gives 0 with LastFailure "cancelled". An
    // empty function for none (the default).
    void SetCancel(std::function<bool()> cancel) { itsCancel = std::move(cancel); }

    // Connects, with implicitTls first completes the TLS handshake, then reads the greeting.
    int Open(const std::string& host, unsigned short port, bool implicitTls = false);
    // The name HELO and EHLO give from now on; "" for the default (DefaultGreetingName
    // of the connection's local end). The caller checks it with IsGreetingName.
    void SetGreetingName(const std::string& name) { itsGreetingName = name; }
    int Helo();                                   // "HELO" and the greeting name
    int Ehlo();                                   // "EHLO" and the same name; learns the capabilities
    // STARTTLS; on a 220 reply the handshake follows. The reply's code, or 0 when the
    // handshake failed (the connection is then closed).
    int StartTls();
    // AUTH with the strongest mechanism that both sides offer: CRAM-SHA1, CRAM-MD5,
    // then, only inside TLS, LOGIN and PLAIN. The code of the last reply (235 on
    // success), or 0 with LastFailure() saying why (no usable mechanism, no reply).
    int Login(const std::string& user, const std::string& password);
    // AUTH with an OAuth 2.0 access token: OAUTHBEARER, else XOAUTH2, only inside
    // TLS (the token opens the account as a password does). 235 on success;
    // otherwise the last reply's code, or 0, and LastFailure() saying why: no
    // usable mechanism, or the server's reason for refusing the token (its base64
    // JSON error, decoded).
    int LoginWithToken(const std::string& user, const std::string& token);
    // "MAIL FROM:<from>", with " SIZE=size" when size is not 0 (RFC 1870),
    // " BODY=8BITMIME" when eightBit is set (RFC 6152: a body with bytes outside
    // ASCII) and " SMTPUTF8" when utf8 is set (RFC 6531: addresses and header
    // fields in UTF-8).
    int Mail(const std::string& from, std::uint64_t size = 0, bool utf8 = false, bool eightBit = false);
    int Rcpt(const std::string& to);              // "RCPT TO:<to>"
    int Rset();                                   // "RSET"
    // One reply of several: its code (0 when none came), its text and why none came,
    // as LastReply and LastFailure would give them.
    struct Reply {
        int code = 0;
        std::string text;
        std::string failure;
    };
    // "RCPT TO:<to>" for every address, in order. Where the last EHLO reply offered
    // PIPELINING (RFC 2920), the commands go out together, up to kPipelined in one
    // write, and then their replies are read in order: a round trip per batch
    // instead of one per recipient. Otherwise each command waits for its reply. One
    // Reply per command, up to and including the first that got none (the
    // connection is then closed, and the rest are not offered).
    std::vector<Reply> RcptAll(const std::vector<std::string>& recipients);
    static constexpr std::size_t kPipelined = 100;
    int Data();                                   // "DATA"
    // The message, then ".": write is called once and writes the message to the
    // output it is given, in pieces as it likes, and the bytes go to the server as
    // they come (smtp/DataTransfer.h: pieces, progress, the limit for a standstill).
    // When write throws (a file of the message cannot be read) or the sending
    // fails, the connection is closed without the final ".", so the server never
    // takes a part of a message for the whole; 0 then, with LastFailure saying why.
    // With progress (or a trace) the message is written once before, into a
    // counter, for its total. Returning false from progress before the final line
    // cancels cleanly: the connection is reset at once, the server never sees the
    // end of the data and delivers nothing (0, LastFailure "cancelled"). A server
    // that takes nothing for the time limit ends it the same way ("the server took
    // no data for N seconds").
    // wire: the data's size when the caller has measured it (MeasureData), 0 when not.
    int SendData(const MessageWriter& write, const Progress& progress = Progress(), std::uint64_t wire = 0);
    int SendData(const std::string& message, const Progress& progress = Progress());   // the text as the message
    int Quit();                                   // "QUIT"; sends nothing when not connected

    bool IsOpen() const;
    bool IsSecure() const;
    // Whether the last EHLO reply (since the last handshake) offered the keyword
    // (case-insensitive, e.g. "STARTTLS").
    bool Offers(const std::string& keyword) const { return itsCapabilities.Offers(keyword); }
    // The largest message the last EHLO reply's SIZE line admits, in bytes; 0 when it
    // states none (no SIZE line, or "SIZE" or "SIZE 0" without a limit).
    std::uint64_t SizeLimit() const { return itsCapabilities.sizeLimit; }
    // Whether the last EHLO reply's AUTH line named the mechanism (case-insensitive).
    bool OffersMechanism(const std::string& mechanism) const { return itsCapabilities.OffersMechanism(mechanism); }
    // Every mechanism of that AUTH line, upper case, sorted.
    std::vector<std::string> Mechanisms() const
    {
        return std::vector<std::string>(itsCapabilities.mechanisms.begin(), itsCapabilities.mechanisms.end());
    }
    // The last reply, all its lines joined by "\n" without their CR LF ("" when none);
    // and why there was none, for reports ("time-out", "connection closed", ...).
    const std::string& LastReply() const { return itsLastReply; }
    const std::string& LastFailure() const { return itsLastFailure; }
    // Whether the connection was closed because the server sent something that no
    // command had asked for (see above); until the next Open.
    bool OutOfStep() const { return itsOutOfStep; }
    // Whether the last TLS handshake failed for want of trust, and whose: the
    // server's certificate (not trusted, or naming another host) or the file given to
    // SetTrustFile (it cannot be read or used); or whether TLS could not be had at
    // all, the library's TLS module missing or broken (kNoModule: the install is at
    // fault, not the server). kNone after any other outcome; until the next Open.
    enum class Distrust { kNone, kCertificate, kTrustFile, kNoModule };
    Distrust LastDistrust() const { return itsDistrust; }
    // Where the way in of the last Open or StartTls stopped, before any reply:
    // kNoServer (no address), kResolve, kConnect, kProxy, kProxyLogin (the layers,
    // net/Layer.h), kTls (the handshake), kCertificate (the certificate or the trust
    // file, LastDistrust says whose); kNone when it got as far as the server's reply
    // (or no further step was tried). Until the next Open or StartTls.
    PFailureStep LastSetupStep() const { return itsSetupStep; }
    // Whether the server has ended the dialogue since the last Open: a 421 reply
    // (asked for or not, RFC 5321 3.8), or the connection closed or reset by it.
    bool ServerLeft() const { return itsServerLeft; }
    // Between commands: true when the connection stands and the server has sent
    // nothing since its last reply. Otherwise false; bytes that came are handled as
    // a reply nobody asked for (the connection is closed, LastFailure quotes them).
    bool Quiet();

private:
    std::string Greeting();
    // `shown` stands for the line in the trace; nullptr shows the line itself.
    int Command(const std::string& line, const char* shown = nullptr);
    int ReadReply();
    bool Connected();
    // The time limit from now, and the host's cancel.
    net::Wait Wait() const;
    bool Unrequested();
    bool Handshake();
    int Authenticate(const std::string& mechanism, const std::string& user, const std::string& password);
    int AuthenticateWithToken(const std::string& mechanism);
    // Runs one AUTH exchange over itsSecrets and wipes them, whatever happens.
    int Exchange(const std::string& mechanism, const std::function<int()>& exchange);
    void Note(const std::string& line) const;
    void Redact(std::string& text) const;
    std::unique_ptr<Socket> itsSocket;
    unsigned itsTimeout;
    std::string itsTrustFile;
    net::Proxy itsProxy;
    std::string itsGreetingName;
    Trace itsTrace;
    std::function<bool()> itsCancel;
    std::function<std::string(const std::string&, std::string*)> itsResolve;
    std::string itsLastReply;
    std::string itsLastFailure;
    bool itsOutOfStep = false;
    Distrust itsDistrust = Distrust::kNone;
    PFailureStep itsSetupStep = PFailureStep::kNone;
    bool itsServerLeft = false;
    Capabilities itsCapabilities;              // of the last EHLO reply
    std::vector<std::string> itsSecrets;       // only while a login runs, to be wiped
    SecretMask itsMask;                        // the secret's forms, as long as itsSecrets
    bool itsInLogin = false;                   // replies are redacted meanwhile
};

}  // namespace smtp
}  // namespace tessaline

#endif
