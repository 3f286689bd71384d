// The SMTP dialogues the library holds: the session that delivers messages, and the
// probe. Both use a client of their own with the record's time limit; neither
// throws: a failure comes back as the reason, worded for LastError, which never
// holds a secret, and its kind (PFailureKind.h): this is the one place where what
// happened on the wire is sorted into those kinds.
#ifndef TESSALINE_SMTP_DIALOGUE_H
#define TESSALINE_SMTP_DIALOGUE_H

#include "PFailureKind.h"
#include "smtp/Connection.h"
#include "smtp/SmtpClient.h"

#include <functional>
#include <string>
#include <vector>

namespace tessaline {
namespace smtp {

// How a step of a dialogue ended: kind kNone and no reason when all went well.
// The kind and the step are what a program decides by; the reason is for people.
struct Outcome {
    PFailureKind kind = PFailureKind::kNone;
    PFailureStep step = PFailureStep::kNone;
    std::string reason;
    bool Failed() const { return kind != PFailureKind::kNone; }
    // The failure is the message's own (its MAIL FROM, a recipient, DATA, its data,
    // its size), not the connection's (connecting, greeting, TLS, the login): the
    // next message to the same server may pass.
    bool OfMessage() const;
};

// What a message asks of the server beyond 7-bit ASCII, each worded to begin the
// reason that names it ("recipient address 'jos\xC3\xA9@x.test' has characters
// outside ASCII before its \"@\""); "" for what it does not ask.
struct Needs {
    std::string utf8;       // SMTPUTF8 (RFC 6531): an address or header field in UTF-8
    std::string eightBit;   // 8BITMIME (RFC 6152): a body with bytes outside ASCII
};

// What the caller watches of one message; every member may be empty.
struct Watch {
    SmtpClient::Trace trace;   // the message's part of the conversation, as SmtpClient describes it
    Progress progress;         // the data's progress; false cancels (SmtpClient::SendData)
    // Each line of the message's part, for this trace and the session's alike, as
    // the user is to read it (the addresses as written beside their wire form).
    std::function<std::string(const std::string&)> shown;
};

// The secrets a session logs in with. renew, where set, is asked once per
// connection when the server refuses the token (a 5xx to AUTH, a 334 challenge
// with the provider's error): a fresh token into its argument, or false with the
// outcome to report; the session then connects once more with the new token, and
// a second refusal is the failure. unusable, when failed, is why no secret could be
// had (a sign-in refused, the keychain): the session fails with it before
// connecting. The secrets are wiped when the object goes.
struct Credentials {
    std::string password;
    std::string token;
    std::function<bool(std::string& token, Outcome& why)> renew;
    Outcome unusable;
    ~Credentials();
};

// One connection to one server, greeted and logged in once, that carries any number
// of messages one after the other; QUIT at Close (or destruction).
//
// Open greets as the settings ask: HELO without security word and user; otherwise
// EHLO, STARTTLS where asked and EHLO again, the login where a user is named: with
// the token where the server offers an OAuth mechanism, else with the password. An
// unknown security word, a user with neither password nor token, or a client name
// that cannot be one fail before connecting.
//
// Send: MAIL FROM (declaring the size where the server offers SIZE), every
// recipient (in one go where it offers PIPELINING), DATA and the text. A message
// larger than the server's stated limit fails before MAIL FROM. A message with
// Needs goes with MAIL FROM's SMTPUTF8 parameter and BODY=8BITMIME as it asks,
// after an EHLO where the connection was greeted with HELO; where the server does
// not offer the extension it fails before MAIL FROM with the reason that Needs
// begins: no 8-bit byte reaches a server that has not said it takes them. Every
// recipient is
// offered, so the reason names each one refused; the message goes to all or none.
// After a refused message the next one starts with RSET. Before every message the
// client checks that the server has said
// nothing since (SmtpClient::Quiet): a server that has ended the connection (a
// 421, an idle limit) is connected to, greeted and logged in to again, once for
// that message; so is one that ends a connection that has carried a message at
// this message's MAIL, RCPT or DATA. Never once the data has begun: the server may
// have taken the message. Other bytes that nobody asked for fail the message; the
// next one opens a new connection.
//
// Every result is no failure, or the reason, worded for LastError, which never
// holds a secret (the step that failed and the server's reply or why none came, or
// "cancelled" when progress cancelled: it is asked, with sent 0, while each reply
// of the envelope is awaited too), with its kind. Nothing throws. The secrets are copied for
// the reopening and wiped at Close and destruction. One session belongs to one
// thread at a time.
class Session {
public:
    Session(const Connection& connection, Credentials credentials);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // The whole conversation from now on, reopenings included; empty for none.
    void SetTrace(SmtpClient::Trace trace);
    // needs: what the first message needs of the server, where it is known before
    // connecting (a record without security word then greets with EHLO, not HELO).
    Outcome Open(const Needs& needs = Needs());
    // message writes the text when the server has said yes to DATA, its bytes
    // going to the wire as they are written; where the server offers SIZE, or
    // progress or a trace is watched, it is written once before, into a counter,
    // for its size. Fails at once when the session is not open.
    Outcome Send(const std::string& from, const std::vector<std::string>& recipients,
                 const Needs& needs, const MessageWriter& message, const Watch& watch = Watch());
    // QUIT where a connection stands. No failure or, when a reply that nobody asked for
    // waited at QUIT, why the reply read for the last message's data cannot be
    // trusted (the server's own verdict could be the one still waiting).
    Outcome Close();
    // Between a successful Open and Close, whether or not the server has ended the
    // connection since (the next Send opens it again).
    bool IsOpen() const { return itsOpen; }
    // The connections made since construction, reopenings included.
    unsigned Connections() const { return itsConnections; }
    // Whether the server of the last connection greeted it with a 2xx reply (what
    // Probe asks), whatever failed after.
    bool Answered() const { return itsAnswered; }
    // The largest message the server's EHLO reply admits (SIZE), in bytes; 0 when
    // it states none or was not greeted with EHLO.
    std::uint64_t SizeLimit() const { return itsExtended ? itsClient.SizeLimit() : 0; }

private:
    Outcome Connect();
    Outcome Ready(const std::string& from, bool* reopened);
    Outcome Transaction(const std::string& from, const std::vector<std::string>& recipients,
                        const Needs& needs, const MessageWriter& message, const Progress& progress,
                        bool* inData);
    Connection itsConnection;
    Credentials itsCredentials;
    SmtpClient itsClient;
    SmtpClient::Trace itsTrace;
    bool itsOpen = false;
    bool itsRefused = false;     // the last transaction failed on a standing connection
    bool itsExtended = false;    // the present connection has been greeted with EHLO
    Needs itsNeeds;              // what Open was told the message needs, for reconnections too
    unsigned itsCarried = 0;     // messages tried over the present connection
    unsigned itsConnections = 0;
    bool itsAnswered = false;
};

// True when the server can be reached as a delivery will reach it, up to and
// including TLS: it greets with a 2xx reply (for Tls, through the handshake), and
// for StartTls it also takes EHLO and STARTTLS, and its certificate passes the
// same checks. The login is not tried (the probe holds no secret). False for an
// unknown security word or a bad client name, without connecting. When false,
// *why (if given) says which step failed and how, as a delivery's LastError would.
bool Probe(const Connection& connection, Outcome* why = nullptr);

// What a server found for an address is asked before it is offered: Probe's way
// in, then EHLO (inside TLS where there is TLS) for the login mechanisms it
// offers. No login is tried. cancel is asked while replies are awaited.
struct LoginProbe {
    Outcome outcome;                      // no failure when the server passed; else its kind and step
    bool secure = false;                  // the EHLO was answered inside TLS
    std::vector<std::string> mechanisms;  // of its AUTH line, upper case, sorted
};
LoginProbe ProbeLogin(const Connection& connection, const std::function<bool()>& cancel);

}  // namespace smtp
}  // namespace tessaline

#endif
