// The registrable domain of a host name ("provider.co.uk" for
// "mx1.mail.provider.co.uk"), by the Public Suffix List through libpsl: the list
// Debian keeps up to date (/usr/share/publicsuffix) where it is newer than the
// one built into libpsl. Loaded once per process; any thread; throws nothing.
#ifndef TESSALINE_DISCOVERY_REGISTRABLEDOMAIN_H
#define TESSALINE_DISCOVERY_REGISTRABLEDOMAIN_H

#include <string>

namespace tessaline {
namespace discovery {

// host in A-labels, lower case. "" when host is itself a public suffix, or has no
// registrable part, or this build has no list (*why then says so, if given).
std::string RegistrableDomain(const std::string& host, std::string* why = nullptr);

// "libpsl 0.21.2" (the library loaded), or "libpsl: not in this build".
std::string PublicSuffixLibraryVersion();

}  // namespace discovery
}  // namespace tessaline

#endif
