/*
 * Carries the proxy handshake's sends and receives over the layer below and turns Poco's errors
 * there into one kind of failure: they end in Refused, which traces the reason and then throws
 * SetupFailure.
 */
#include "net/TunnelLayer.h"

#include "Util.h"

namespace tessaline {
namespace net {

std::string TunnelLayer::Target() const
{
    // A colon marks an IPv6 address, whose brackets keep the port apart, as in [2001:db8::1]:25.
    const bool v6 = itsHost.find(':') != std::string::npos;
    return (v6 ? "[" + itsHost + "]" : itsHost) + ":" + std::to_string(itsPort);
}

void TunnelLayer::Refused(const std::string& why, SetupStep step) const
{
    const std::string reason = "the proxy refused the connection to " + Target() + ": " + why;
    Note("* " + reason);
    throw SetupFailure(step, reason);
}

void TunnelLayer::Note(const std::string& line) const
{
    if (itsTrace)
        itsTrace(line);
}

void TunnelLayer::SendAll(const std::string& bytes)
{
    try {
        net::SendAll(itsBelow, bytes.data(), bytes.size());
    } catch (const Poco::Exception& e) {
        Refused("sending to the proxy failed: " + e.displayText());
    }
}

void TunnelLayer::SendSecret(std::string& bytes)
{
    // A failed send leaves by an exception, so the bytes are wiped on both paths before control
    // goes back.
    try {
        SendAll(bytes);
    } catch (...) {
        platform::Wipe(bytes);
        throw;
    }
    platform::Wipe(bytes);
}

void TunnelLayer::ReceiveExactly(char* data, int size, const Wait& wait, const char* during)
{
    while (size > 0) {
        int n = 0;
        try {
            // One call may bring only part of the answer, say 3 of 5 bytes; the loop then asks for
            // the remaining 2.
            n = ReceiveWaiting(itsBelow, data, size, wait);
        } catch (const Poco::TimeoutException&) {
            Refused(std::string("no answer from the proxy ") + during);
        } catch (const Poco::Exception& e) {
            Refused(std::string("the proxy's answer ") + during + " could not be read: " + e.displayText());
        }
        if (n <= 0)
            Refused(std::string("the proxy closed the connection before its answer ") + during);
        data += n;
        size -= n;
    }
}

}  // namespace net
}  // namespace tessaline
