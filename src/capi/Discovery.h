// The discovery handle of the C interface: the candidates of one discovery.
#ifndef TESSALINE_CAPI_DISCOVERY_H
#define TESSALINE_CAPI_DISCOVERY_H

#include "NServerDiscovery.h"
#include "capi/Handle.h"

#include <memory>

struct tessaline_discovery : tessaline::capi::Handle {
    tessaline_discovery() : Handle(tessaline::capi::Kind::Discovery) {}
    std::unique_ptr<NServerDiscovery> found;   // never null once made
    tessaline_progress_fn progress = nullptr;
    void* context = nullptr;
};

#endif
