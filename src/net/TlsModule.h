// TLS for the connections (SMTP, HTTPS), kept apart from the rest of the library: Poco's NetSSL
// with OpenSSL's libssl and libcrypto, and Poco's Util, XML and JSON behind NetSSL,
// cost every process ~3.5 ms to load on Debian 12 (a trivial program linked with
// them against one without), as much as a quarter of a `tessaline send` to a server
// without TLS. Where TESSALINE_TLS_ON_DEMAND is set (the Linux builds) that code is
// a module of its own (src/tls, kTlsModule in a directory beside the library, or
// beside the program that holds the library's code), opened at the first TLS
// handshake or version question; elsewhere (Windows) it is linked in. Either way
// callers reach it through Tls().
#ifndef TESSALINE_NET_TLSMODULE_H
#define TESSALINE_NET_TLSMODULE_H

#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessaline {
namespace net {

// What a handshake came to.
struct TlsHandshake {
    bool done = false;
    std::string failure;        // when not done: the reason, as the client reports it
    bool certificate = false;   // the server's certificate was rejected
    bool trustFile = false;     // the trusted certificate file could not be used
};

// The functions of the TLS code (net/TlsLayer.h puts them to use as a layer). None throws.
struct TlsModule {
    // Makes socket a TLS socket over the same connection, the server's certificate
    // verified strictly against the system's trust store, systemCertificates (where
    // OpenSSL does not read the store itself) and trustFile ("" for none), and
    // against host (an address: no server name is sent, the certificate must name
    // the address); TLS 1.2 at least. Every wait ends at deadline.
    void (*handshake)(Poco::Net::StreamSocket& socket, const std::string& host, const std::string& trustFile,
                      const std::vector<std::string>& systemCertificates,
                      std::chrono::steady_clock::time_point deadline, TlsHandshake& outcome);
    // Ends a TLS connection at once: no close alert.
    void (*abort)(Poco::Net::StreamSocket& socket);
    // OpenSSL's name and version ("OpenSSL 3.0.x ...").
    const char* (*openSslVersion)();
    // Room for session resumption: a cache of sessions by host and port would be
    // handed to the handshake beside the trust, and the new session handed back.
};

#ifdef TESSALINE_TLS_ON_DEMAND
// The module's file name, and the directory it is installed in beside the library.
extern const char* const kTlsModule;
extern const char* const kTlsModuleDirectory;
// Opens the module at file (relative to the directory of the library, or of the
// program that holds the library's code) and gives its layer; nullptr, with why
// ("TLS is not available: ..." and the path), when it cannot. Not cached.
const TlsModule* OpenTlsModule(const std::string& file, std::string& why);
#endif

// The TLS code: opened at the first call where it is a module (once for the
// process), nullptr with why (a sentence) when it cannot be. Any thread may call;
// throws nothing.
const TlsModule* Tls(std::string& why);

}  // namespace net
}  // namespace tessaline

#endif
