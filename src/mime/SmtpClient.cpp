/*
 * Runs the client side of an SMTP dialogue over a Poco DialogSocket. Helo, Mail, Rcpt, Data and
 * Quit build a line for Command, which sends it and ends in ReadReply; Open and SendData do their
 * own socket work and end in ReadReply too. The methods share the socket with its open flag and
 * the texts of the last reply and failure, which each new exchange overwrites. A delivery goes
 * Open, Helo, Mail, one or more Rcpt, Data, SendData, Quit; the caller keeps that order and checks
 * each code before going on.
 */
#include "mime/SmtpClient.h"

#include <Poco/Exception.h>
#include <Poco/Net/DialogSocket.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timespan.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <string>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaline {
namespace mime {

namespace {

// A server that keeps sending continuation lines must not hold us for ever, nor
// fill memory: the whole reply shares one time limit, and its length is capped.
const int kMaxReplyLines = 256;

Poco::Timespan Seconds(unsigned s)
{
    // The two-argument form takes seconds and microseconds; the one-argument form, used in
    // ReadReply, takes microseconds alone.
    return Poco::Timespan(static_cast<long>(s), 0);
}

// Checks length and characters only, not the placing of dots or hyphens. An underscore fails, so a
// host called "my_host" is not announced by that name.
bool IsDomainName(const std::string& name)
{
    if (name.empty() || name.size() > 253)
        return false;
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

std::string FindLocalHostName()
{
    char host[256] = {0};
    // The size passed leaves the last zero byte untouched, so even a name cut short is terminated.
    if (gethostname(host, sizeof host - 1) != 0)
        return "localhost";
    std::string plain = host;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    std::string canonical;
    if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
        if (found->ai_canonname)
            canonical = found->ai_canonname;
        // ai_canonname belongs to this list, so it is copied before the list is freed.
        freeaddrinfo(found);
    }
    // The name goes into a command line: only a well-formed domain name may.
    if (IsDomainName(canonical))
        return canonical;
    return IsDomainName(plain) ? plain : "localhost";
}

}  // namespace

// The open flag, not the socket, tells whether there is a connection; every sending method tests
// it first.
struct SmtpClient::Impl {
    Poco::Net::DialogSocket socket;
    bool open = false;

    void Close()
    {
        if (!open)
            return;
        // Cleared before closing, so the connection counts as gone even if close throws. The
        // exception is swallowed because the destructor comes through here too.
        open = false;
        try {
            socket.close();
        } catch (...) {
        }
    }
};

// A limit of 0 becomes 30 seconds; with 0 the deadline in ReadReply would have passed before the
// first read.
SmtpClient::SmtpClient(unsigned timeoutSeconds)
    : itsImpl(new Impl), itsTimeout(timeoutSeconds == 0 ? 30 : timeoutSeconds)
{
}

SmtpClient::~SmtpClient()
{
    itsImpl->Close();
}

bool SmtpClient::IsOpen() const
{
    return itsImpl->open;
}

int SmtpClient::Open(const std::string& host, unsigned short port)
{
    itsImpl->Close();
    itsLastReply.clear();
    itsLastFailure.clear();
    if (host.empty()) {
        itsLastFailure = "no server address";
        return 0;
    }
    try {
        Poco::Net::SocketAddress address(host, port);
        // A new socket replaces the one of an earlier connection, so the same object can be opened
        // again.
        itsImpl->socket = Poco::Net::DialogSocket();
        itsImpl->socket.connect(address, Seconds(itsTimeout));
        itsImpl->socket.setSendTimeout(Seconds(itsTimeout));
        // Set only once connecting has succeeded; after a failure above, later commands report
        // "not connected".
        itsImpl->open = true;
    } catch (const Poco::TimeoutException&) {
        // The handlers run from special to general: the first three types derive from
        // Poco::Exception and would otherwise be caught there, losing their own texts.
        itsLastFailure = "time-out while connecting";
        return 0;
    } catch (const Poco::Net::HostNotFoundException&) {
        itsLastFailure = "cannot resolve " + host;
        return 0;
    } catch (const Poco::Net::NoAddressFoundException&) {
        itsLastFailure = "cannot resolve " + host;
        return 0;
    } catch (const Poco::Exception& e) {
        itsLastFailure = "cannot connect: " + e.displayText();
        return 0;
    } catch (const std::exception& e) {
        itsLastFailure = std::string("cannot connect: ") + e.what();
        return 0;
    }
    return ReadReply();
}

int SmtpClient::Helo()
{
    return Command("HELO " + LocalHostName());
}

int SmtpClient::Mail(const std::string& from)
{
    return Command("MAIL FROM:<" + from + ">");
}

int SmtpClient::Rcpt(const std::string& to)
{
    return Command("RCPT TO:<" + to + ">");
}

int SmtpClient::Data()
{
    return Command("DATA");
}

// Belongs after a Data answered with 354; the code returned is the server's verdict on the whole
// message.
int SmtpClient::SendData(const std::string& message)
{
    if (!itsImpl->open) {
        itsLastReply.clear();
        itsLastFailure = "not connected";
        return 0;
    }
    const std::string wire = EncodeData(message);
    try {
        const char* p = wire.data();
        std::size_t left = wire.size();
        // sendBytes may take only part of the data, so the rest is offered again until nothing is
        // left.
        while (left > 0) {
            int n = itsImpl->socket.sendBytes(p, static_cast<int>(left));
            if (n <= 0)
                throw Poco::IOException("connection closed");
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    } catch (const std::exception& e) {
        itsLastReply.clear();
        itsLastFailure = std::string("sending failed: ") + e.what();
        // The server may hold half a message and would read the next command as more of its text,
        // so the connection cannot be used further.
        itsImpl->Close();
        return 0;
    }
    return ReadReply();
}

int SmtpClient::Quit()
{
    if (!itsImpl->open)
        return 0;
    int code = Command("QUIT");
    itsImpl->Close();
    return code;
}

int SmtpClient::Command(const std::string& line)
{
    itsLastReply.clear();
    if (!itsImpl->open) {
        itsLastFailure = "not connected";
        return 0;
    }
    try {
        itsImpl->socket.sendMessage(line);
    } catch (const std::exception& e) {
        itsLastFailure = std::string("sending failed: ") + e.what();
        itsImpl->Close();
        return 0;
    }
    return ReadReply();
}

// Reads one whole reply. DialogSocket::receiveStatusMessage is not used: it loops
// for ever when the connection ends inside a multi-line reply.
int SmtpClient::ReadReply()
{
    itsLastReply.clear();
    itsLastFailure.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(itsTimeout);
    try {
        for (int lines = 0; lines < kMaxReplyLines; ++lines) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw Poco::TimeoutException();
            // Each line gets only what remains of the shared limit: with 30 seconds, if the first
            // line took 12, the next read may wait 18.
            itsImpl->socket.setReceiveTimeout(Poco::Timespan(left.count()));
            std::string line;
            if (!itsImpl->socket.receiveMessage(line)) {
                itsLastFailure = "connection closed by the server";
                break;
            }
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
            // A hyphen after the code announces more lines, a space or nothing ends the reply:
            // "250-a" then "250 b" returns 250 and leaves "250-a\n250 b" in itsLastReply.
            if (line.size() == 3 || line[3] == ' ')
                return std::stoi(line.substr(0, 3));
        }
        // Both breaks above set a failure text, so an empty one means the line cap was used up by
        // continuation lines.
        if (itsLastFailure.empty())
            itsLastFailure = "reply too long";
    } catch (const Poco::TimeoutException&) {
        itsLastFailure = "time-out waiting for a reply";
    } catch (const std::exception& e) {
        itsLastFailure = std::string("receiving failed: ") + e.what();
    }
    // Without a reply the dialogue is out of step: a late reply must not be taken
    // for the answer to a later command, so the connection goes.
    itsImpl->Close();
    return 0;
}

// "a\n.b" becomes "a\r\n..b\r\n.\r\n": the LF turns into CR LF, the dot now at a line start is
// doubled, and the unfinished last line is ended before the closing dot. An empty message gives
// just ".\r\n".
std::string SmtpClient::EncodeData(const std::string& message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 32 + 8);
    // The text begins at a line start, so a dot as its very first character is doubled too.
    bool lineStart = true;
    for (std::size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (c == '\r' || c == '\n') {
            // CR LF, a lone CR and a lone LF all end one line.
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = false;
    }
    if (!lineStart)
        out += "\r\n";
    out += ".\r\n";
    return out;
}

std::string SmtpClient::LocalHostName()
{
    // Looked up once per process, as the resolver can be slow; a later change of host name is not
    // seen.
    static const std::string name = FindLocalHostName();
    return name;
}

}  // namespace mime
}  // namespace tessaline
