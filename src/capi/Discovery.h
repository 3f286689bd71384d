// The discovery handle of the C interface: the candidates of one discovery.
#ifndef TESSALINE_CAPI_DISCOVERY_H
#define TESSALINE_CAPI_DISCOVERY_H

#include "NServerDiscovery.h"
#include "capi/Handle.h"

#include <memory>

struct tessaline_discovery : tessaline::capi::Handle {
    static constexpr tessaline::capi::Kind kHandleKind = tessaline::capi::Kind::Discovery;
    static constexpr const char* kHandleName = "a discovery handle";
    tessaline_discovery() : Handle(kHandleKind) {}
    std::unique_ptr<NServerDiscovery> found;   // never null once made
    tessaline_progress_fn progress = nullptr;
    void* context = nullptr;
};

#endif
