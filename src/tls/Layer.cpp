// The TLS code behind net/TlsModule.h. Where it is a module this file holds its one
// entry, tessaline_tls_layer; it uses nothing of the library but the header.
#include "net/TlsModule.h"
#include "tls/TlsContext.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>

#include <openssl/crypto.h>

#if defined(TESSALINE_TLS_ON_DEMAND)
#define TESSALINE_TLS_ENTRY extern "C" __attribute__((visibility("default")))
#else
#define TESSALINE_TLS_ENTRY extern "C"
#endif

namespace tessaline {
namespace tls {

namespace {

using net::TlsHandshake;

bool IsAddress(const std::string& host)
{
    Poco::Net::IPAddress address;
    return Poco::Net::IPAddress::tryParse(host, address);
}

Poco::Timespan Left(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        throw Poco::TimeoutException("no time left");
    return Poco::Timespan(left.count());
}

void Handshake(Poco::Net::StreamSocket& socket, const std::string& host, const std::string& trustFile,
               const std::vector<std::string>& systemCertificates, std::chrono::steady_clock::time_point deadline,
               TlsHandshake& outcome)
{
    outcome = TlsHandshake();
    Poco::Net::Context::Ptr context;
    try {
        context = ClientContext(trustFile, systemCertificates);
    } catch (const std::exception& e) {
        const Poco::Exception* poco = dynamic_cast<const Poco::Exception*>(&e);
        outcome.failure = "the trusted certificate file " + trustFile + " cannot be used: " +
                          (poco ? poco->displayText() : std::string(e.what()));
        outcome.trustFile = true;
        return;
    }
    TakeVerificationError();
    try {
        socket.setReceiveTimeout(Left(deadline));
        // No server name (SNI) for an address: RFC 6066 allows only host names
        // there. Poco checks the certificate against the peer's address then.
        Poco::Net::SecureStreamSocket tls = IsAddress(host)
                                                ? Poco::Net::SecureStreamSocket::attach(socket, context)
                                                : Poco::Net::SecureStreamSocket::attach(socket, host, context);
        tls.setReceiveTimeout(Left(deadline));
        tls.completeHandshake();
        socket = tls;
        outcome.done = true;
        return;
    } catch (const Poco::TimeoutException&) {
        outcome.failure = "time-out during the TLS handshake";
    } catch (const Poco::Net::CertificateValidationException& e) {
        // Poco's own check after the handshake: the certificate names another host.
        outcome.failure = "certificate rejected: " + e.displayText();
        outcome.certificate = true;
    } catch (const Poco::Net::InvalidCertificateException& e) {
        outcome.failure = "certificate rejected: " + e.displayText();
        outcome.certificate = true;
    } catch (const Poco::Exception& e) {
        outcome.failure = "TLS handshake failed: " + e.displayText();
    } catch (const std::exception& e) {
        outcome.failure = std::string("TLS handshake failed: ") + e.what();
    }
    // OpenSSL's verify result, when it rejected the chain (expired, unknown
    // issuer), is what says the certificate failed: the exception is then only a
    // handshake failure, and an alert from the server ("certificate required")
    // speaks of a certificate without ours being at fault.
    const std::string verification = TakeVerificationError();
    if (!verification.empty()) {
        outcome.failure = "certificate rejected: " + verification;
        outcome.certificate = true;
    }
}

void Abort(Poco::Net::StreamSocket& socket)
{
    try {
        if (auto* tls = dynamic_cast<Poco::Net::SecureStreamSocketImpl*>(socket.impl()))
            tls->abort();
        else
            socket.close();
    } catch (...) {
    }
}

const char* OpenSslVersion()
{
    return OpenSSL_version(OPENSSL_VERSION);
}

const net::TlsModule kLayer{&Handshake, &Abort, &OpenSslVersion};

}  // namespace

}  // namespace tls
}  // namespace tessaline

TESSALINE_TLS_ENTRY const tessaline::net::TlsModule* tessaline_tls_layer()
{
    return &tessaline::tls::kLayer;
}
