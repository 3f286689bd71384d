// TLS as a layer: the handshake over the stream of the layer below (TCP, or a
// proxy's tunnel), then every byte through the TLS socket. The server's certificate
// is checked as net/TlsModule.h says (the system's store, the extra PEM file, the
// host's name); the code itself is the TLS module, opened at the first handshake.
#ifndef TESSALINE_NET_TLSLAYER_H
#define TESSALINE_NET_TLSLAYER_H

#include "net/Layer.h"

#include <string>

namespace tessaline {
namespace net {

// Why the TLS handshake failed, for the callers that must tell the certificate
// from the rest.
enum class TlsFailureKind {
    kHandshake,      // no TLS: the peer does not speak TLS, silence
    kCertificate,    // the server's certificate is not trusted or names another host
    kTrustFile,      // the extra trusted certificate file cannot be used
    kModule,         // no TLS here: the library's TLS module is missing or cannot be loaded
};

struct TlsFailure : std::runtime_error {
    TlsFailure(TlsFailureKind k, const std::string& reason) : std::runtime_error(reason), kind(k) {}
    TlsFailureKind kind;
};

class TlsLayer : public Layer {
public:
    // host: the name (or address) the certificate must name; trustFile "" for the
    // system's store only.
    TlsLayer(Layer& below, std::string host, std::string trustFile)
        : itsBelow(below), itsHost(std::move(host)), itsTrustFile(std::move(trustFile))
    {
    }
    // The handshake; throws TlsFailure with the reason worded for LastError
    // ("certificate rejected: ...", "time-out during the TLS handshake", "TLS is
    // not available: ...", "the trusted certificate file F cannot be used: ...").
    void Connect(const Wait& wait) override;
    int Send(const char* data, int size) override;
    int Receive(char* data, int size, Clock::time_point deadline) override;
    int Available() override;
    void Shutdown(bool abort) override;
    Poco::Net::StreamSocket& Stream() override { return itsSocket; }

private:
    Layer& itsBelow;
    std::string itsHost;
    std::string itsTrustFile;
    Poco::Net::StreamSocket itsSocket;
    bool itsUp = false;
};

}  // namespace net
}  // namespace tessaline

#endif
