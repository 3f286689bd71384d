// The connection beneath the SMTP client: the layers of net/Connection.h (TCP, a
// proxy's tunnel where one is set, TLS once a handshake has been made), and the
// bytes received but not read as a line.
//
// Every wait has a limit: a receive waits until the deadline given, a blocking send
// up to the send limit. Poco's exceptions pass to the caller; the client turns them
// into its reasons. Used by one client on one thread.
#ifndef TESSALINE_SMTP_SOCKET_H
#define TESSALINE_SMTP_SOCKET_H

#include "net/Connection.h"
#include "net/Wait.h"

#include <Poco/Net/StreamSocket.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tessaline {
namespace smtp {

using net::Clock;
using net::Retrying;
using net::Seconds;
using net::Until;

// A reply line longer than this is a server breaking the protocol.
constexpr std::size_t kMaxLineLength = 4096;

// A server breaking the protocol: the text is the whole reason.
struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Socket {
    net::Connection connection;
    // The top layer's socket, for what waits on it (poll, the send queue).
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

    // Connects along route within wait (net::Connection::Open: SetupFailure,
    // Cancelled); then blocking sends wait up to the time limit.
    void Connect(const net::Route& route, unsigned timeoutSeconds, const net::Wait& wait, const net::Trace& trace);
    // TLS over the connection, checked against host (net::Connection::StartTls:
    // TlsFailure, after which the connection is closed).
    void StartTls(const std::string& trustFile, const net::Wait& wait);
    // Ends the connection. With abort: at once, no TLS close alert, and a reset, so
    // that the kernel throws away what is still queued instead of sending it on.
    void Close(bool abort = false);
    // Blocking with this send time limit, or (zero) non-blocking without one.
    void SetSendLimit(unsigned seconds);
    // One send through the top layer: what it took (see net::Layer::Send).
    int Send(const char* p, std::size_t size);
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
