// The SMTP client's reply reader on any bytes a server may send. A loopback peer
// sends the input as all of its replies and closes; the client walks one whole
// dialogue against it (greeting, EHLO with its capabilities, a login, the
// envelope and the data), so every reply, EHLO keyword and AUTH challenge is read
// from fuzzed bytes, and the end of the bytes comes at every possible point.
#include "smtp/SmtpClient.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <csignal>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Accepts one connection per input, sends the input, closes the sending side and
// reads until the client is gone.
class Peer {
public:
    Peer() : itsSocket(Poco::Net::SocketAddress("127.0.0.1", 0)), itsThread([this] { Serve(); }) {}

    unsigned short Port() const { return itsSocket.address().port(); }

    void Offer(std::string bytes)
    {
        std::lock_guard<std::mutex> lock(itsMutex);
        itsBytes = std::move(bytes);
    }

private:
    [[noreturn]] void Serve()
    {
        for (;;) {
            try {
                Poco::Net::StreamSocket connection = itsSocket.acceptConnection();
                std::string bytes;
                {
                    std::lock_guard<std::mutex> lock(itsMutex);
                    bytes = itsBytes;
                }
                for (std::size_t sent = 0; sent < bytes.size();) {
                    const int n = connection.sendBytes(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
                    if (n <= 0)
                        break;
                    sent += static_cast<std::size_t>(n);
                }
                connection.shutdownSend();
                char sink[4096];
                while (connection.receiveBytes(sink, sizeof sink) > 0) {
                }
            } catch (const Poco::Exception&) {
                // the client went first: the next input
            }
        }
    }

    Poco::Net::ServerSocket itsSocket;
    std::mutex itsMutex;
    std::string itsBytes;
    std::thread itsThread;
};

Peer& ThePeer()
{
    static Peer* peer = new Peer;   // lives as long as the process; its thread never ends
    return *peer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::signal(SIGPIPE, SIG_IGN);   // a client that has closed may still be written to
    ThePeer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Peer& peer = ThePeer();
    peer.Offer(std::string(reinterpret_cast<const char*>(data), size));
    tessaline::smtp::SmtpClient client(5);
    if (client.Open("127.0.0.1", peer.Port()) == 0)
        return 0;
    client.Ehlo();
    client.Login("ann", "secret");
    client.Mail("me@example.org", 100);
    client.Rcpt("ann@example.org");
    if (client.Data() == 354)
        client.SendData("Subject: x\r\n\r\nhi\r\n");
    client.Quit();
    return 0;
}
