// How a discovery reads a document from the web: a function the caller gives, so
// that the order of the sources and their reading do not depend on one HTTP
// client (the library's own in production, a table of answers in tests).
#ifndef TESSALINE_DISCOVERY_FETCH_H
#define TESSALINE_DISCOVERY_FETCH_H

#include "net/Proxy.h"

#include <chrono>
#include <functional>
#include <string>

namespace tessaline {
namespace discovery {

struct FetchRequest {
    std::string url;                              // http:// or https://, the host in A-labels
    std::string caFile;                           // more trusted authorities for https; "" for none
    net::Proxy proxy;                             // type kNone: straight to the server
    // Where a host's name is looked up (named DNS servers); empty for the system's resolver.
    std::function<std::string(const std::string& host, std::string* why)> resolve;
    std::chrono::steady_clock::time_point deadline;
    std::function<bool()> cancelled;
};

struct FetchAnswer {
    bool answered = false;   // a status line came (whatever the status)
    int status = 0;
    std::string body;
    bool secure = false;     // https from the first request to the last redirect
    std::string failure;     // when not answered: why, naming the URL
};

// Must end by request.deadline, and soon after request.cancelled() turns true;
// throws nothing. Called from several threads at once.
using Fetch = std::function<FetchAnswer(const FetchRequest& request)>;

}  // namespace discovery
}  // namespace tessaline

#endif
