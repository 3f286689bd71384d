// The session handle of the C interface: several mails over one SMTP connection.
#ifndef TESSALINE_CAPI_SESSION_H
#define TESSALINE_CAPI_SESSION_H

#include "PMailSession.h"
#include "capi/Handle.h"

#include <memory>

struct tessaline_session : tessaline::capi::Handle {
    static constexpr tessaline::capi::Kind kHandleKind = tessaline::capi::Kind::Session;
    static constexpr const char* kHandleName = "a session handle";
    tessaline_session() : Handle(kHandleKind) {}
    std::unique_ptr<PMailSession> session;   // never null once made
    tessaline::capi::TraceHook trace;
};

#endif
