/*
 * Turns one discovery request into one call of the library's HTTP client and hands back either the
 * response, its status left for the caller to judge, or the reason there was none. The returned
 * function keeps no state between calls, so several threads can share it.
 */
#include "discovery/WebFetch.h"

#include "http/Fetch.h"

#include <algorithm>

namespace tessaline {
namespace discovery {

Fetch WebFetch()
{
    return [](const FetchRequest& request) {
        using Clock = std::chrono::steady_clock;
        http::Request get;
        get.url = request.url;
        get.fields = {{"Accept", "text/xml, application/xml"}};
        http::Options options;
        // http counts whole seconds; the deadline itself is kept by the cancel.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline - Clock::now());
        // Rounded up so the client's limit does not fall before the deadline: 1200 ms left give
        // 2199 / 1000 = 2 seconds. A deadline already past gives 1.
        options.timeoutSeconds = static_cast<unsigned>(std::max<long long>(1, (left.count() + 999) / 1000));
        options.caFile = request.caFile;
        options.resolve = request.resolve;
        options.proxy = request.proxy;
        // An empty cancelled is allowed and is tested first, since calling an empty std::function
        // throws.
        options.cancel = [&request] {
            return Clock::now() >= request.deadline || (request.cancelled && request.cancelled());
        };
        http::Response response;
        const http::Outcome outcome = http::Fetch(get, options, &response);
        FetchAnswer answer;
        if (!outcome.Ok()) {
            // A passed deadline also ends the fetch as kCancelled; the clock tells it from the
            // caller's own cancel.
            answer.failure = outcome.failure == http::Failure::kCancelled && Clock::now() >= request.deadline
                                 ? request.url + ": no answer within the time limit"
                                 : outcome.reason;
            return answer;
        }
        answer.answered = true;
        answer.status = response.status;
        answer.body = std::move(response.body);
        answer.secure = response.secure;
        return answer;
    };
}

}  // namespace discovery
}  // namespace tessaline
