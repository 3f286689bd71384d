// One HTTP or HTTPS request and its answer, over the connection's layers
// (net/Connection.h): through the proxy a server record or the environment names,
// with the server's certificate checked as for SMTP (the system's store and the
// extra CA file given, the host's name; TLS 1.2 at least).
//
// The contract:
// - GET, or POST with a body (by default application/x-www-form-urlencoded, see
//   FormEncoded). One request per connection ("Connection: close"); HTTP/1.1; a
//   body that comes with Content-Length, chunked, or up to the end of the
//   connection.
// - Limits: the whole fetch, redirects included, ends within Options::timeoutSeconds;
//   a body over Options::maxBody bytes, or a head over 64 KiB, fails (kTooLarge);
//   at most Options::maxRedirects redirects (301, 302, 303, 307, 308) are
//   followed: 303, and 301/302 after a POST, go on as a GET without the body (as
//   browsers do); 307/308 repeat the request. A redirect from https to http is
//   refused (kDowngrade): whatever came over TLS is not given away in the clear.
// - Options::cancel is asked at least every quarter second while anything is
//   awaited; true ends the fetch at once (kCancelled).
// - Every answer with a status line is a Response, whatever its status (404 and
//   500 too): the caller judges the status. Only what kept the answer from coming
//   is a failure.
// - Through a proxy: http and https URLs alike go through the proxy's tunnel
//   (SOCKS5, or HTTP CONNECT to the URL's port).
// - The trace (Options::trace) sees "* " lines: the connection, the proxy's
//   steps, the request line, the status line, each redirect. A request body and
//   the answer's body never appear there (tokens travel in them), nor the value of
//   an Authorization field.
// - The host must be written in ASCII (an international name as its A-label).
// Nothing throws. Any thread may fetch; a fetch holds nothing shared.
#ifndef TESSALINE_HTTP_FETCH_H
#define TESSALINE_HTTP_FETCH_H

#include "net/Connection.h"
#include "net/Proxy.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessaline {
namespace http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";   // "GET" or "POST"
    std::string url;              // http://HOST[:PORT]/PATH?QUERY or https://...
    Fields fields;                // more request header fields (Accept, Authorization, ...)
    std::string body;             // POST only: sent as it is
    std::string contentType = "application/x-www-form-urlencoded";   // POST only
};

struct Options {
    unsigned timeoutSeconds = 15;              // the whole fetch; 0 is taken as 1
    std::size_t maxBody = 1024 * 1024;         // bytes of the final answer's body
    unsigned maxRedirects = 5;
    std::string caFile;                        // more trusted authorities (PEM); "" for none
    net::Proxy proxy;                          // type kNone: straight to the server
    std::function<bool()> cancel;              // empty: never asked
    std::function<void(const std::string& line)> trace;   // empty: none
    net::Resolve resolve;                      // empty: the system's resolver (net/Connection.h)
};

struct Response {
    int status = 0;                 // 200, 404, ...
    std::string reason;             // the status line's text ("OK")
    Fields fields;                  // as received, in order; names as written
    std::string body;               // decoded from chunks where it came chunked
    std::string url;                // the URL answered, after the redirects
    bool secure = false;            // https from the first request to the last
    // The first field of that name (case-insensitive), "" when none.
    std::string Field(const std::string& name) const;
};

enum class Failure {
    kNone,
    kUrl,           // not an http or https URL this fetch can use
    kResolve,       // the host's (or the proxy's) name did not resolve
    kConnect,       // refused, unreachable, no answer while connecting
    kProxy,         // the proxy refused the tunnel, ended it or went silent
    kProxyLogin,    // the proxy refused its user name and password
    kTls,           // no TLS: the handshake failed, the TLS module is missing
    kCertificate,   // the server's certificate is not trusted or names another host
    kTrustFile,     // Options::caFile cannot be used
    kTimeout,       // the time limit ran out after the connection stood
    kCancelled,     // Options::cancel said stop
    kProtocol,      // the answer is not HTTP, or ended early, or redirects badly
    kTooLarge,      // the body or the head is over its limit
    kDowngrade,     // a redirect from https to http
    kTooManyRedirects,
};

struct Outcome {
    Failure failure = Failure::kNone;
    std::string reason;   // worded for LastError, naming the URL; "" when none
    bool Ok() const { return failure == Failure::kNone; }
};

// Sends request and reads the answer into *response (cleared first). Never throws.
Outcome Fetch(const Request& request, const Options& options, Response* response);

// name=value pairs joined by "&", each percent-encoded (RFC 3986 unreserved
// characters kept, space as "+"), as application/x-www-form-urlencoded wants.
std::string FormEncoded(const Fields& pairs);

}  // namespace http
}  // namespace tessaline

#endif
