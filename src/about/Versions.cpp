#include "TessalineVersion.h"

#include "Dns.h"
#include "discovery/ClientConfig.h"
#include "discovery/RegistrableDomain.h"
#include "imaging/DecoderVersions.h"
#include "net/TlsModule.h"

#include <Poco/Environment.h>
#include <sqlite3.h>

#include <exception>
#include <string>

namespace {

// Poco packs its version as 0xMMmmpp00 (major, minor, patch, then a release byte).
std::string PocoVersion()
{
    const unsigned v = Poco::Environment::libraryVersion();
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF);
}

std::string Components()
{
    std::string text = "Poco " + PocoVersion() + "\n";
    // Where TLS is a module of its own, asking for OpenSSL's version opens it.
    std::string why;
    const tessaline::net::TlsModule* tls = tessaline::net::Tls(why);
    text += (tls ? std::string(tls->openSslVersion()) : "OpenSSL: " + why) + "\n";
    text += std::string("SQLite ") + sqlite3_libversion() + "\n";
    for (const auto& [name, version] : tessaline::imaging::DecoderVersions())
        text += name + " " + version + "\n";
    // What finding a server from an address runs with.
    text += tessaline::platform::Resolver::LibraryVersion() + "\n";
    text += tessaline::discovery::XmlLibraryVersion() + "\n";
    text += tessaline::discovery::PublicSuffixLibraryVersion() + "\n";
    return text;
}

}  // namespace

const char* TessalineVersion()
{
    return TESSALINE_LIBRARY_VERSION;
}

const char* TessalineComponentVersions()
{
    // Made once; a failure to make it (no memory) gives an empty list, never a throw.
    static const std::string text = [] {
        try {
            return Components();
        } catch (const std::exception&) {
            return std::string();
        }
    }();
    return text.c_str();
}
