// The functions of the C interface that belong to no handle.
#include "tessaline.h"

#include "PSendMail.h"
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
        return StatusOf(Text(reason));
    } catch (...) {
        return TESSALINE_E_MEMORY;
    }
}

TESSALINE_API const char* tessaline_last_error(const void* handle)
{
    if (!handle)
        return ThreadError().c_str();
    // Every handle begins with its kind; anything else is no handle of ours.
    Kind kind;
    std::memcpy(&kind, handle, sizeof kind);
    switch (kind) {
    case Kind::Mail: return static_cast<const tessaline_mail*>(handle)->lastError.c_str();
    case Kind::Servers: return static_cast<const tessaline_servers*>(handle)->lastError.c_str();
    case Kind::Settings: return static_cast<const tessaline_settings*>(handle)->lastError.c_str();
    case Kind::Session: return static_cast<const tessaline_session*>(handle)->lastError.c_str();
    case Kind::Queue: return static_cast<const tessaline_queue*>(handle)->lastError.c_str();
    }
    return "this is not a handle of the library";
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
