#include "tls/TlsContext.h"

#include <Poco/Delegate.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>

#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tessaline {
namespace tls {

namespace {

// What OpenSSL said of the last certificate each thread's handshake rejected.
// Not thread_local: this code is a module opened while the program runs, and a
// thread_local there is dynamic TLS, allocated at a thread's first use. GCC 12's
// AddressSanitizer takes such a block whose address ends in 0x010 for a glibc 2.19
// one, reads a length from the bytes before it and crashes its leak check at exit
// ("Tracer caught signal 11"), as the test suites did by luck of their layout.
std::mutex gVerificationErrorsLock;
std::map<std::thread::id, std::string> gVerificationErrors;

// Poco tells verification failures only to this event; its exception then says
// no more than "certificate verify failed". Called on the handshaking thread.
void NoteVerificationError(const void*, Poco::Net::VerificationErrorArgs& args)
{
    const std::lock_guard<std::mutex> lock(gVerificationErrorsLock);
    gVerificationErrors[std::this_thread::get_id()] = args.errorMessage();
}

// Poco's default for a certificate that fails verification is chosen from an
// application configuration, and may be a handler that asks on the console. A
// library must never ask: every such certificate is rejected.
void InitializeTls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Poco::Net::initializeSSL();
        Poco::Net::SSLManager::instance().ClientVerificationError += Poco::delegate(&NoteVerificationError);
        Poco::Net::Context::Params params;
        params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
        params.loadDefaultCAs = true;
        Poco::Net::Context::Ptr fallback = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
        Poco::Net::SSLManager::instance().initializeClient(
            nullptr, new Poco::Net::RejectCertificateHandler(false), fallback);
    });
}

// Where OpenSSL does not read the system's own trust store (Windows), its
// certificates are trusted beside OpenSSL's defaults and the server's CA file.
void TrustSystemCertificates(Poco::Net::Context& context, const std::vector<std::string>& system)
{
    X509_STORE* store = SSL_CTX_get_cert_store(context.sslContext());
    for (const std::string& der : system) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()))) {
            X509_STORE_add_cert(store, cert);   // a duplicate is refused harmlessly
            X509_free(cert);
        }
    }
}

}  // namespace

std::string TakeVerificationError()
{
    const std::lock_guard<std::mutex> lock(gVerificationErrorsLock);
    const auto found = gVerificationErrors.find(std::this_thread::get_id());
    if (found == gVerificationErrors.end())
        return std::string();
    std::string error = std::move(found->second);
    gVerificationErrors.erase(found);
    return error;
}

// STRICT, because Poco's RELAXED mode skips the name check for a loopback host.
Poco::Net::Context::Ptr ClientContext(const std::string& caFile, const std::vector<std::string>& systemCertificates)
{
    InitializeTls();
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    params.loadDefaultCAs = true;
    params.caLocation = caFile;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    TrustSystemCertificates(*context, systemCertificates);
    // The handshake's caller checks the host name itself (tls/Layer.cpp), so that a
    // mismatch can say which names the certificate has.
    context->enableExtendedCertificateVerification(false);
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    return context;
}

}  // namespace tls
}  // namespace tessaline
