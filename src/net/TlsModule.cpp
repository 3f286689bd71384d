/*
 * Gives callers the table of TLS functions, either from a shared library opened at run time or
 * from code linked in, as the build selects. With the shared library, Tls calls OpenTlsModule once
 * and keeps its result for the whole process.
 */
#include "net/TlsModule.h"

#ifdef TESSALINE_TLS_ON_DEMAND
#include "SharedLibrary.h"

#include <mutex>
#else
extern "C" const tessaline::net::TlsModule* tessaline_tls_layer();
#endif

namespace tessaline {
namespace net {

#ifdef TESSALINE_TLS_ON_DEMAND

const char* const kTlsModule = "libtessaline-tls.so";
const char* const kTlsModuleDirectory = "tessaline-modules";

const TlsModule* OpenTlsModule(const std::string& file, std::string& why)
{
    try {
        std::string reason;
        void* module = platform::OpenSharedLibraryBesideThisCode(file, reason);
        using Entry = const TlsModule* (*)();
        // The module is not closed after this, as the functions handed out belong to it.
        if (const auto entry = reinterpret_cast<Entry>(platform::SharedLibrarySymbol(module, "tessaline_tls_layer")))
            return entry();
        why = "TLS is not available: the library's TLS module " + (module ? file + " is not one" : reason);
    } catch (...) {
        why = "TLS is not available: its module " + file + " could not be loaded";
    }
    return nullptr;
}

const TlsModule* Tls(std::string& why)
{
    static const TlsModule* layer = nullptr;
    static std::string failure;
    static std::once_flag once;
    // A failure is kept as well: later calls get the same reason and do not try again.
    std::call_once(once, [] { layer = OpenTlsModule(std::string(kTlsModuleDirectory) + "/" + kTlsModule, failure); });
    if (!layer)
        why = failure;
    return layer;
}

#else

const TlsModule* Tls(std::string&)
{
    return tessaline_tls_layer();
}

#endif

}  // namespace net
}  // namespace tessaline
