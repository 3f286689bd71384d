#include "discovery/RegistrableDomain.h"

#ifndef TESSALINE_NO_PSL
#include <libpsl.h>
#endif

namespace tessaline {
namespace discovery {

#ifndef TESSALINE_NO_PSL

std::string RegistrableDomain(const std::string& host, std::string* why)
{
    // psl_latest reads the newest of the system's list and the built-in one; the
    // context is kept for the process (a function-local static: built once, by
    // the first caller, whatever the thread).
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    if (!list) {
        if (why)
            *why = "no Public Suffix List could be loaded";
        return std::string();
    }
    const char* domain = psl_registrable_domain(list, host.c_str());
    return domain ? std::string(domain) : std::string();
}

std::string PublicSuffixLibraryVersion()
{
    return std::string("libpsl ") + psl_get_version();
}

#else

std::string PublicSuffixLibraryVersion()
{
    return "libpsl: not in this build";
}

// A Windows build made before scripts/windows.sh built libpsl.
std::string RegistrableDomain(const std::string&, std::string* why)
{
    if (why)
        *why = "this build has no Public Suffix List (it was made without libpsl)";
    return std::string();
}

#endif

}  // namespace discovery
}  // namespace tessaline
