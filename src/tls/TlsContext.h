// The TLS context of a client connection, and what it trusts.
//
// A server's certificate must chain to the system's trust store (on Windows, where
// OpenSSL does not read it, the system's certificates are added; they are read once
// per process), or to the extra PEM file given: strict verification, TLS 1.2 at
// least. That it names the host is checked by the handshake (tls/Layer.cpp), not
// by the context. A certificate that fails is rejected, never
// asked about. Any thread may call.
#ifndef TESSALINE_TLS_TLSCONTEXT_H
#define TESSALINE_TLS_TLSCONTEXT_H

#include <Poco/Net/Context.h>

#include <string>
#include <vector>

namespace tessaline {
namespace tls {

// A fresh context for one handshake; caFile "" for the system's store only;
// systemCertificates: the system's own (DER), where OpenSSL does not read them
// (platform::SystemTrustedCertificates). Throws (Poco's exceptions) when caFile
// cannot be read as certificates.
Poco::Net::Context::Ptr ClientContext(const std::string& caFile, const std::vector<std::string>& systemCertificates);
// OpenSSL's verify result text ("certificate has expired", "unable to get local
// issuer certificate") for the last certificate a handshake on this thread
// rejected while checking its chain, and forgets it; "" when none was.
std::string TakeVerificationError();

}  // namespace tls
}  // namespace tessaline

#endif
