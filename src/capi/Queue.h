// The send-later queue handle of the C interface.
#ifndef TESSALINE_CAPI_QUEUE_H
#define TESSALINE_CAPI_QUEUE_H

#include "NMailQueue.h"
#include "capi/Handle.h"

#include <memory>
#include <vector>

struct tessaline_queue : tessaline::capi::Handle {
    static constexpr tessaline::capi::Kind kHandleKind = tessaline::capi::Kind::Queue;
    static constexpr const char* kHandleName = "a queue handle";
    tessaline_queue() : Handle(kHandleKind) {}
    std::unique_ptr<NMailQueue> queue;   // never null once made
    std::vector<NQueuedMail> listed;     // as the last tessaline_queue_list read them
};

#endif
