// The settings handle of the C interface: it holds no settings of its own (they
// live in the preference tree and the library's caches), only what every handle
// holds.
#ifndef TESSALINE_CAPI_SETTINGS_H
#define TESSALINE_CAPI_SETTINGS_H

#include "capi/Handle.h"

struct tessaline_settings : tessaline::capi::Handle {
    static constexpr tessaline::capi::Kind kHandleKind = tessaline::capi::Kind::Settings;
    static constexpr const char* kHandleName = "a settings handle";
    tessaline_settings() : Handle(kHandleKind) {}
};

#endif
