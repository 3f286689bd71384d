/*
 * Keeps the layered connection and two socket handles in step, and turns the received byte stream
 * into lines. Connect comes first; StartTls then swaps the top layer's socket in, while tcp stays
 * the one beneath. ReadLine and Waiting share pending: what one receives beyond its need, the
 * other finds there first.
 */
#include "smtp/Socket.h"

#include "net/Layer.h"

#include <algorithm>

namespace tessaline {
namespace smtp {

void Socket::Connect(const net::Route& route, unsigned timeoutSeconds, const net::Wait& wait,
                     const net::Trace& trace)
{
    Close();
    connection.Open(route, wait, trace);
    socket = connection.Top().Stream();
    socket.setSendTimeout(Seconds(timeoutSeconds));
    tcp = socket;
    host = route.host;
    port = route.port;
    // Set last, so a connection attempt that throws leaves the object marked closed.
    open = true;
}

void Socket::StartTls(const std::string& trustFile, const net::Wait& wait)
{
    try {
        connection.StartTls(host, trustFile, wait);
    } catch (...) {
        // A handshake that failed midway leaves no usable stream, so the connection goes before
        // the caller sees the exception.
        Close();
        throw;
    }
    socket = connection.Top().Stream();
    secure = true;
}

void Socket::Close(bool abort)
{
    // Cleared even when not open, so no old bytes can be read as a reply on the next connection.
    pending.clear();
    if (!open)
        return;
    open = false;
    secure = false;
    connection.Close(abort);
    socket = Poco::Net::StreamSocket();
    tcp = Poco::Net::StreamSocket();
}

// The limit goes too, because where Poco emulates time limits (Windows before 8,
// and wine, which reports Windows 7) it waits for it before each send, blocking or not.
void Socket::SetSendLimit(unsigned seconds)
{
    for (Poco::Net::StreamSocket* s : {&socket, &tcp}) {
        s->setSendTimeout(Seconds(seconds));
        s->setBlocking(seconds > 0);
    }
}

int Socket::Send(const char* p, std::size_t size)
{
    return connection.Top().Send(p, static_cast<int>(size));
}

void Socket::SendAll(const char* p, std::size_t left)
{
    net::SendAll(connection.Top(), p, left);
}

bool Socket::Waiting()
{
    if (!pending.empty())
        return true;
    if (!connection.IsOpen())
        return false;
    try {
        net::Layer& top = connection.Top();
        int ready = top.Available();
        if (ready <= 0)
            return false;
        char buffer[512];
        // Asks for no more than is ready: of 700 bytes, 512 are taken and 188 stay below.
        int n = top.Receive(buffer, std::min<int>(ready, static_cast<int>(sizeof buffer)),
                            Clock::now() + std::chrono::seconds(1));
        if (n > 0)
            pending.append(buffer, static_cast<std::size_t>(n));
        return n > 0;
    } catch (...) {
        return false;
    }
}

bool Socket::ReadLine(std::string& line, Clock::time_point deadline)
{
    std::size_t lf;
    while ((lf = pending.find('\n')) == std::string::npos) {
        // Bounds pending when no LF comes: at 4096 bytes one more receive is made, at 4097 it
        // throws.
        if (pending.size() > kMaxLineLength)
            throw ProtocolError("a reply line longer than " + std::to_string(kMaxLineLength) + " bytes");
        char buffer[4096];
        int n = Retrying([&] { return connection.Top().Receive(buffer, sizeof buffer, deadline); });
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    // From "250 ok\r\n354", lf is 7: line becomes "250 ok" and "354" stays for the next call.
    line = pending.substr(0, lf);
    pending.erase(0, lf + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

}  // namespace smtp
}  // namespace tessaline
