// The server list handle of the C interface.
#ifndef TESSALINE_CAPI_SERVERS_H
#define TESSALINE_CAPI_SERVERS_H

#include "NMailServer.h"
#include "capi/Handle.h"

#include <memory>

struct tessaline_servers : tessaline::capi::Handle {
    tessaline_servers() : Handle(tessaline::capi::Kind::Servers) {}
    std::unique_ptr<NMailServer> list;   // never null once made
};

#endif
