// The functions of the C interface that belong to no handle.
#include "tessaline.h"

#include "PSendMail.h"
#include "capi/Discovery.h"
#include "capi/Handle.h"
#include "capi/Mail.h"
#include "capi/Queue.h"
#include "capi/Servers.h"
#include "capi/Session.h"
#include "capi/Settings.h"
#include "capi/Status.h"

#include <cstdlib>
#include <cstring>

using namespace tessaline::capi;

namespace {

static_assert(static_cast<int>(TESSALINE_FAILURE_MESSAGE) == static_cast<int>(PFailureKind::kMessage) &&
                  static_cast<int>(TESSALINE_FAILURE_FILE) == static_cast<int>(PFailureKind::kFile) &&
                  static_cast<int>(TESSALINE_FAILURE_SETTINGS) == static_cast<int>(PFailureKind::kSettings) &&
                  static_cast<int>(TESSALINE_FAILURE_NO_SERVER) == static_cast<int>(PFailureKind::kNoServer) &&
                  static_cast<int>(TESSALINE_FAILURE_REFUSED) == static_cast<int>(PFailureKind::kRefused) &&
                  static_cast<int>(TESSALINE_FAILURE_TEMPORARY) == static_cast<int>(PFailureKind::kTemporary) &&
                  static_cast<int>(TESSALINE_FAILURE_LOGIN) == static_cast<int>(PFailureKind::kLogin) &&
                  static_cast<int>(TESSALINE_FAILURE_CERTIFICATE) == static_cast<int>(PFailureKind::kCertificate) &&
                  static_cast<int>(TESSALINE_FAILURE_CANCELLED) == static_cast<int>(PFailureKind::kCancelled) &&
                  static_cast<int>(TESSALINE_FAILURE_INTERNAL) == static_cast<int>(PFailureKind::kInternal),
              "the C failure kinds are PFailureKind's values");

// The handle that handle points to; nullptr for anything that is none of ours.
const Handle* HandleAt(const void* handle)
{
    // Every handle begins with its kind; anything else is no handle of ours.
    Kind kind;
    std::memcpy(&kind, handle, sizeof kind);
    switch (kind) {
    case Kind::Mail: return static_cast<const tessaline_mail*>(handle);
    case Kind::Servers: return static_cast<const tessaline_servers*>(handle);
    case Kind::Settings: return static_cast<const tessaline_settings*>(handle);
    case Kind::Session: return static_cast<const tessaline_session*>(handle);
    case Kind::Queue: return static_cast<const tessaline_queue*>(handle);
    case Kind::Discovery: return static_cast<const tessaline_discovery*>(handle);
    }
    return nullptr;
}

}  // namespace

extern "C" {

TESSALINE_API const char* tessaline_version(void)
{
    return TESSALINE_VERSION_TEXT;
}

TESSALINE_API const char* tessaline_status_name(tessaline_status status)
{
    const char* name = StatusName(status);
    return name ? name : "TESSALINE_E_UNKNOWN";
}

TESSALINE_API tessaline_status tessaline_reason_status(const char* reason)
{
    try {
        return StatusOfWords(Text(reason));
    } catch (...) {
        return TESSALINE_E_MEMORY;
    }
}

TESSALINE_API const char* tessaline_last_error(const void* handle)
{
    if (!handle)
        return ThreadError().c_str();
    const Handle* h = HandleAt(handle);
    return h ? h->lastError.c_str() : "this is not a handle of the library";
}

TESSALINE_API tessaline_failure_kind tessaline_last_error_kind(const void* handle)
{
    if (!handle)
        return static_cast<tessaline_failure_kind>(ThreadErrorKind());
    const Handle* h = HandleAt(handle);
    return static_cast<tessaline_failure_kind>(h ? h->lastErrorKind : PFailureKind::kInternal);
}

TESSALINE_API void tessaline_free(void* text)
{
    std::free(text);
}

TESSALINE_API void tessaline_initialize(void)
{
    // Starting the network layer can fail on Windows (WSAStartup); the first mail
    // then reports it.
    try {
        PSendMail::TessalineInitialize();
    } catch (...) {
    }
}

TESSALINE_API void tessaline_uninitialize(void)
{
    try {
        PSendMail::TessalineUnInitialize();
    } catch (...) {
    }
}

}  // extern "C"
