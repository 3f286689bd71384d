// The server list handle of the C interface.
#ifndef TESSALINE_CAPI_SERVERS_H
#define TESSALINE_CAPI_SERVERS_H

#include "NMailServer.h"
#include "capi/Handle.h"

#include <memory>

struct tessaline_servers : tessaline::capi::Handle {
    static constexpr tessaline::capi::Kind kHandleKind = tessaline::capi::Kind::Servers;
    static constexpr const char* kHandleName = "a server list handle";
    tessaline_servers() : Handle(kHandleKind) {}
    std::unique_ptr<NMailServer> list;   // never null once made
};

#endif
