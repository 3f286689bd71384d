#include "net/TlsLayer.h"

#include "PlatformFiles.h"
#include "PlatformSystem.h"
#include "net/TlsModule.h"

#include <algorithm>
#include <vector>

namespace tessaline {
namespace net {

void TlsLayer::Connect(const Wait& wait)
{
    try {
        // OpenSSL would wait on a FIFO for ever, and read a device for ever.
        if (!itsTrustFile.empty())
            platform::RequireRegularFile(platform::NativePath(itsTrustFile));
    } catch (const std::exception& e) {
        throw TlsFailure(TlsFailureKind::kTrustFile,
                         "the trusted certificate file " + itsTrustFile + " cannot be used: " + e.what());
    }
    std::string unavailable;
    const TlsModule* tls = Tls(unavailable);
    if (!tls)
        throw TlsFailure(TlsFailureKind::kModule, unavailable);
    // Read once per process: the system's store changes with system updates, not
    // per connection.
    static const std::vector<std::string> system = platform::SystemTrustedCertificates();
    itsSocket = itsBelow.Stream();
    TlsHandshake outcome;
    tls->handshake(itsSocket, itsHost, itsTrustFile, system, wait.deadline, outcome);
    if (!outcome.done)
        throw TlsFailure(outcome.trustFile     ? TlsFailureKind::kTrustFile
                         : outcome.certificate ? TlsFailureKind::kCertificate
                                               : TlsFailureKind::kHandshake,
                         outcome.failure);
    itsUp = true;
}

int TlsLayer::Send(const char* data, int size)
{
    return itsSocket.sendBytes(data, size);
}

int TlsLayer::Receive(char* data, int size, Clock::time_point deadline)
{
    // A receive whose time runs out as "try again" is waited for once more by
    // Poco, as long again (OpenSSL asks to be called again, and Poco polls with
    // the socket's own limit): each of the two waits gets half of what is left.
    // Records that carry no data (the session tickets that follow a handshake)
    // make the first receive wait even when the server says nothing: silence
    // waited for twice the limit.
    Poco::Timespan left = Until(deadline);
    if (platform::TimedOutReceiveSaysTryAgain())
        left = Poco::Timespan(std::max<Poco::Timespan::TimeDiff>(left.totalMicroseconds() / 2, 1000));
    itsSocket.setReceiveTimeout(left);
    return itsSocket.receiveBytes(data, size);
}

int TlsLayer::Available()
{
    return itsSocket.available();
}

void TlsLayer::Shutdown(bool abort)
{
    if (itsUp) {
        itsUp = false;
        std::string unavailable;
        const TlsModule* tls = abort ? Tls(unavailable) : nullptr;
        try {
            if (tls) {
                itsSocket.setLinger(true, 0);
                tls->abort(itsSocket);
            } else {
                itsSocket.close();
            }
        } catch (...) {
            // Closed already: the layer below ends what is left.
        }
    }
    itsBelow.Shutdown(abort);
}

}  // namespace net
}  // namespace tessaline
