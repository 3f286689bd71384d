#include "net/TcpLayer.h"

#include "Util.h"

#include <Poco/Error.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

namespace tessaline {
namespace net {

namespace {

// Poco names the address after the error ("Connection refused: 192.0.2.1:25"); the
// reason names the server already.
std::string Without(const std::string& text, const std::string& address)
{
    const std::string tail = ": " + address;
    if (text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        return text.substr(0, text.size() - tail.size());
    return text;
}

}  // namespace

void TcpLayer::Connect(const Wait& wait)
{
    Poco::Net::SocketAddress address;
    std::string where = itsHost;
    // An address needs no lookup (a proxy named by its address, say).
    Poco::Net::IPAddress literal;
    if (itsResolve && !Poco::Net::IPAddress::tryParse(itsHost, literal)) {
        std::string why;
        if ((where = itsResolve(itsHost, &why)).empty())
            throw SetupFailure(SetupStep::kResolve, why);
    }
    try {
        address = Poco::Net::SocketAddress(where, itsPort);
    } catch (const Poco::Net::HostNotFoundException&) {
        throw SetupFailure(SetupStep::kResolve, "cannot resolve " + itsHost);
    } catch (const Poco::Net::NoAddressFoundException&) {
        throw SetupFailure(SetupStep::kResolve, "cannot resolve " + itsHost);
    } catch (const Poco::Exception& e) {
        throw SetupFailure(SetupStep::kResolve, "cannot resolve " + itsHost + ": " + e.displayText());
    }
    try {
        itsSocket = Poco::Net::StreamSocket(address.family());
        itsSocket.connectNB(address);
        // Writable, or an error, once the connection is made or has failed.
        while (!itsSocket.poll(Until(SliceEnd(wait)), Poco::Net::Socket::SELECT_WRITE | Poco::Net::Socket::SELECT_ERROR)) {
            CheckCancel(wait);
            Until(wait.deadline);
        }
        if (const int error = itsSocket.impl()->socketError())
            // Windows' text of an error ends with its own line break ("Connection
            // refused.\r\n"), which would break the reason's line in a list.
            throw SetupFailure(SetupStep::kConnect,
                               "cannot connect: " + platform::Trimmed(Poco::Error::getMessage(error)));
        itsSocket.setBlocking(true);
        itsSocket.setNoDelay(true);
        // A proxy's handshake sends too: its wait ends with the step's, as the receives'.
        itsSocket.setSendTimeout(Until(wait.deadline));
    } catch (const Poco::TimeoutException&) {
        Shutdown(true);
        throw SetupFailure(SetupStep::kConnect, "time-out while connecting");
    } catch (const Poco::Exception& e) {
        Shutdown(true);
        throw SetupFailure(SetupStep::kConnect, "cannot connect: " + Without(e.displayText(), address.toString()));
    } catch (...) {
        Shutdown(true);
        throw;
    }
}

int TcpLayer::Send(const char* data, int size)
{
    return itsSocket.sendBytes(data, size);
}

int TcpLayer::Receive(char* data, int size, Clock::time_point deadline)
{
    itsSocket.setReceiveTimeout(Until(deadline));
    return itsSocket.receiveBytes(data, size);
}

int TcpLayer::Available()
{
    return itsSocket.available();
}

void TcpLayer::Shutdown(bool abort)
{
    try {
        if (abort)
            itsSocket.setLinger(true, 0);
        itsSocket.close();
    } catch (...) {
        // Closed already, or never opened: nothing is left to end.
    }
}

}  // namespace net
}  // namespace tessaline
