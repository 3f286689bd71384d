// The connection beneath the SMTP client: one TCP socket, under TLS once a
// handshake has been made over it, and the bytes received but not read as a line.
//
// Every wait has a limit: a receive waits until the deadline given, a blocking send
// up to the send limit. A signal the host handles interrupts a socket call with a
// limit even under SA_RESTART; such a call is made again (Retrying), never reported.
// Poco's exceptions pass to the caller; the client turns them into its reasons.
// Used by one client on one thread.
#ifndef TESSALINE_SMTP_SOCKET_H
#define TESSALINE_SMTP_SOCKET_H

#include <Poco/Exception.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace tessaline {
namespace smtp {

using Clock = std::chrono::steady_clock;

// A reply line longer than this is a server breaking the protocol.
constexpr std::size_t kMaxLineLength = 4096;

// A server breaking the protocol: the text is the whole reason.
struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Poco::Timespan Seconds(unsigned s);
// What is left until the deadline; throws Poco::TimeoutException when nothing is.
Poco::Timespan Until(Clock::time_point deadline);

// Makes a socket call again for as long as a signal interrupts it.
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

struct Socket {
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

    // Connects to address (the host's name, or its address where it was looked up
    // beforehand) within the time limit, without delaying small writes
    // (TCP_NODELAY); host is the name TLS checks. Throws what Poco throws for an
    // address that does not resolve or answer.
    void Connect(const std::string& toHost, const std::string& address, unsigned short toPort,
                 unsigned timeoutSeconds);
    // Ends the connection. With abort: at once, no TLS close alert, and a reset, so
    // that the kernel throws away what is still queued instead of sending it on.
    void Close(bool abort = false);
    // Blocking with this send time limit, or (zero) non-blocking without one.
    void SetSendLimit(unsigned seconds);
    void SendAll(const std::string& bytes) { SendAll(bytes.data(), bytes.size()); }
    void SendAll(const char* p, std::size_t left);
    // Whether the server has sent bytes that were not read yet: left over from an
    // earlier read, waiting in the socket, or decrypted and held by TLS. Such bytes
    // are moved into pending, so that a report can quote them.
    bool Waiting();
    // One line without its CR LF; false when the connection ended first. Throws
    // Poco::TimeoutException at the deadline, ProtocolError for an overlong line.
    bool ReadLine(std::string& line, Clock::time_point deadline);
    // The system's handle of the TCP connection (platform/PlatformSystem.h).
    long long Handle() const { return static_cast<long long>(socket.impl()->sockfd()); }
};

}  // namespace smtp
}  // namespace tessaline

#endif
