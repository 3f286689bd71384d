// The SMTP client: one connection, one command at a time.
//
// Every command returns the numeric code of the server's last reply line (a
// multi-line reply is read whole) or 0 when the command could not be sent or no
// reply came within the time limit. Nothing waits longer than the limit given at
// construction, connection set-up and TLS handshakes included. Paths are sent in
// angle brackets; the data is sent with every line ended by CR LF and leading dots
// doubled, then ".". A command that gets no reply (time-out, connection closed,
// malformed reply) closes the connection, so that a late reply cannot pass for the
// answer to a later command; Quit then sends nothing. A negative reply keeps it open.
// The destructor closes it.
//
// TLS (implicit from the first byte, or after STARTTLS): the server's certificate
// must chain to the system's trust store or to the extra file given to SetTrustFile,
// and must name the host given to Open. A certificate that does not pass ends the
// connection (LastFailure says "certificate rejected: ..."); nothing ever asks a
// user. After a STARTTLS handshake every byte received before it and every
// capability learned before it are forgotten.
//
// Secrets: Login's password (and its encoded forms) is never kept after the call,
// and is replaced by "[hidden]" wherever the server's replies repeat it.
#ifndef TESSALINE_SMTP_SMTPCLIENT_H
#define TESSALINE_SMTP_SMTPCLIENT_H

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessaline {
namespace mime {
class Output;
}
namespace smtp {

// Writes a whole message to the output given (mime::Entity::Write, say).
using MessageWriter = std::function<void(mime::Output& out)>;

class SmtpClient {
public:
    explicit SmtpClient(unsigned timeoutSeconds = 30);
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;
    ~SmtpClient();

    // An extra trusted certificate file (PEM) for the TLS handshakes of later
    // Opens; "" for none.
    void SetTrustFile(const std::string& caFile) { itsTrustFile = caFile; }

    // Connects, with implicitTls first completes the TLS handshake, then reads the greeting.
    int Open(const std::string& host, unsigned short port, bool implicitTls = false);
    int Helo();                                   // "HELO" and this machine's FQDN
    int Ehlo();                                   // "EHLO" and the FQDN; learns the capabilities
    // STARTTLS; on a 220 reply the handshake follows. The reply's code, or 0 when the
    // handshake failed (the connection is then closed).
    int StartTls();
    // AUTH with the strongest mechanism that both sides offer: CRAM-SHA1, CRAM-MD5,
    // then, only inside TLS, LOGIN and PLAIN. The code of the last reply (235 on
    // success), or 0 with LastFailure() saying why (no usable mechanism, no reply).
    int Login(const std::string& user, const std::string& password);
    int Mail(const std::string& from);            // "MAIL FROM:<from>"
    int Rcpt(const std::string& to);              // "RCPT TO:<to>"
    int Data();                                   // "DATA"
    // The message, then ".": write is called once and writes the message to the
    // output it is given, in pieces as it likes; the bytes go to the server as they
    // come (DataEncoder: CR LF line ends, dots doubled), never as one whole copy.
    // When write throws (a file of the message cannot be read) or the sending
    // fails, the connection is closed without the final ".", so the server never
    // takes a part of a message for the whole; 0 then, with LastFailure saying why.
    int SendData(const MessageWriter& write);
    int SendData(const std::string& message);     // the text as the message
    int Quit();                                   // "QUIT"; sends nothing when not connected

    bool IsOpen() const;
    bool IsSecure() const;
    // Whether the last EHLO reply (since the last handshake) offered the keyword
    // (case-insensitive, e.g. "STARTTLS").
    bool Offers(const std::string& keyword) const;
    // The last reply, all its lines joined by "\n" without their CR LF ("" when none);
    // and why there was none, for reports ("time-out", "connection closed", ...).
    const std::string& LastReply() const { return itsLastReply; }
    const std::string& LastFailure() const { return itsLastFailure; }

    // The data as it goes on the wire after DATA: CR LF line ends, dots doubled,
    // terminated by ".\r\n".
    static std::string EncodeData(const std::string& message);
    // The name HELO and EHLO give: this machine's name (platform/Util.h,
    // LocalHostName), found once per process; "localhost" when it is not a
    // well-formed domain name, since it goes into a command line.
    static std::string LocalHostName();

private:
    struct Impl;
    int Command(const std::string& line);
    int ReadReply();
    // Every byte of the data after DATA leaves through here, in order, in pieces of
    // at most kDataChunk bytes: the one place to count progress or stop a transfer.
    void SendDataChunk(const char* data, std::size_t size);
    static constexpr std::size_t kDataChunk = 256 * 1024;
    bool Handshake();
    int Authenticate(const std::string& mechanism, const std::string& user, const std::string& password);
    void Redact(std::string& text) const;
    std::unique_ptr<Impl> itsImpl;
    unsigned itsTimeout;
    std::string itsTrustFile;
    std::string itsLastReply;
    std::string itsLastFailure;
    std::set<std::string> itsCapabilities;     // upper case keywords of the EHLO reply
    std::set<std::string> itsMechanisms;       // upper case AUTH mechanisms
    std::vector<std::string> itsSecrets;       // only while Login runs
};

}  // namespace smtp
}  // namespace tessaline

#endif
