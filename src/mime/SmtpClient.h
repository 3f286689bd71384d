// The SMTP client: one connection, one command at a time.
//
// Every command returns the numeric code of the server's last reply line (a
// multi-line reply is read whole) or 0 when the command could not be sent or no
// reply came within the time limit. Nothing waits longer than the limit given at
// construction, connection set-up included. Paths are sent in angle brackets; the
// data is sent with every line ended by CR LF and leading dots doubled, then ".".
// A command that gets no reply (time-out, connection closed, malformed reply) closes
// the connection, so that a late reply cannot pass for the answer to a later command;
// Quit then sends nothing. A negative reply keeps it open. The destructor closes it.
#ifndef TESSALINE_MIME_SMTPCLIENT_H
#define TESSALINE_MIME_SMTPCLIENT_H

#include <memory>
#include <string>

namespace tessaline {
namespace mime {

class SmtpClient {
public:
    explicit SmtpClient(unsigned timeoutSeconds = 30);
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;
    ~SmtpClient();

    int Open(const std::string& host, unsigned short port);   // connect, read the greeting
    int Helo();                                   // "HELO" and this machine's FQDN
    int Mail(const std::string& from);            // "MAIL FROM:<from>"
    int Rcpt(const std::string& to);              // "RCPT TO:<to>"
    int Data();                                   // "DATA"
    int SendData(const std::string& message);     // the text, then "."
    int Quit();                                   // "QUIT"; sends nothing when not connected

    bool IsOpen() const;
    // The last reply, all its lines joined by "\n" without their CR LF ("" when none);
    // and why there was none, for reports ("time-out", "connection closed", ...).
    const std::string& LastReply() const { return itsLastReply; }
    const std::string& LastFailure() const { return itsLastFailure; }

    // The data as it goes on the wire after DATA: CR LF line ends, dots doubled,
    // terminated by ".\r\n".
    static std::string EncodeData(const std::string& message);
    // This machine's fully qualified host name (the plain host name when the
    // resolver knows no better).
    static std::string LocalHostName();

private:
    struct Impl;
    int Command(const std::string& line);
    int ReadReply();
    std::unique_ptr<Impl> itsImpl;
    unsigned itsTimeout;
    std::string itsLastReply;
    std::string itsLastFailure;
};

}  // namespace mime
}  // namespace tessaline

#endif
