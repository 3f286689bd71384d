// The TLS code behind net/TlsModule.h. Where it is a module this file holds its one
// entry, tessaline_tls_layer; it uses nothing of the library but the header.
#include "net/TlsModule.h"
#include "tls/TlsContext.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>

#include <openssl/crypto.h>
#include <openssl/x509v3.h>

#if defined(TESSALINE_TLS_ON_DEMAND)
// Default visibility exports the entry even from a module built with hidden symbols, so the lookup
// by name can find it.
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

// The names a certificate is for, as a person reads them: its subjectAltNames
// (host names and addresses), or its common name where it has none, the way the
// host name check reads it.
std::string NamesOf(X509* certificate)
{
    std::string names;
    auto add = [&names](const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
    GENERAL_NAMES* alt =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alt, i);
        if (name->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = name->d.dNSName;
            add(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                            static_cast<std::size_t>(ASN1_STRING_length(dns))));
        } else if (name->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* ip = name->d.iPAddress;
            const int length = ASN1_STRING_length(ip);
            if (length == 4 || length == 16)
                add(Poco::Net::IPAddress(ASN1_STRING_get0_data(ip), static_cast<poco_socklen_t>(length)).toString());
        }
    }
    if (alt)
        GENERAL_NAMES_free(alt);
    if (names.empty()) {
        char common[256] = {0};
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common, sizeof common) > 0)
            names = common;
    }
    return names;
}

// The host name check, Poco's own, made here rather than inside the handshake:
// there it says only "application verification failure" and frees the connection
// before the certificate can be read. "" when the certificate names host.
std::string NameMismatch(const Poco::Net::SecureStreamSocket& tls, const std::string& host)
{
    const Poco::Net::X509Certificate certificate = tls.peerCertificate();
    if (Poco::Net::X509Certificate::verify(certificate, host))
        return std::string();
    const std::string names = NamesOf(const_cast<X509*>(certificate.certificate()));
    return "the certificate is for " + (names.empty() ? std::string("no name") : names) + ", not " + host;
}

// An expired deadline becomes a TimeoutException, which Handshake reports as a time-out, so no
// zero or negative limit reaches a socket.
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
        const std::string mismatch = NameMismatch(tls, host);
        if (!mismatch.empty())
            throw Poco::Net::CertificateValidationException(mismatch);
        socket = tls;
        outcome.done = true;
        return;
    } catch (const Poco::TimeoutException&) {
        outcome.failure = "time-out during the TLS handshake";
    } catch (const Poco::Net::CertificateValidationException& e) {
        // The name check above: the certificate names another host.
        outcome.failure = "certificate rejected: " + e.message();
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

// Only Poco's secure implementation has the abort without a close alert, hence the cast; any other
// socket is simply closed. Exceptions stop here because the layer promises not to throw.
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
