#include "signin/LoopbackRedirect.h"

#include "Util.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <exception>

namespace tessaline {
namespace signin {

namespace {

using Clock = std::chrono::steady_clock;

const std::chrono::milliseconds kTick(250);

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;")
               : c == '"' ? std::string("&quot;") : std::string(1, c);
    return out;
}

std::string Page(const std::string& title, const std::string& text)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body style=\"font-family: sans-serif; margin: 3em\"><h1>" + title + "</h1>\n<p>" + text +
           "</p>\n<p>You can close this window.</p></body></html>\n";
}

void Respond(Poco::Net::StreamSocket& socket, int status, const std::string& html)
{
    const std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             std::to_string(html.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    const std::string whole = head + html;
    try {
        socket.setSendTimeout(Poco::Timespan(2, 0));
        socket.sendBytes(whole.data(), static_cast<int>(whole.size()));
        socket.shutdownSend();
    } catch (const std::exception&) {
        // The browser may have gone; the answer stands either way.
    }
}

// The request line's target, or "" when no whole head came in time.
std::string Target(Poco::Net::StreamSocket& socket, Clock::time_point deadline)
{
    std::string head;
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < LoopbackRedirect::kMaxHead) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !socket.poll(Poco::Timespan(left), Poco::Net::Socket::SELECT_READ))
            return std::string();
        const int n = socket.receiveBytes(buffer, sizeof buffer);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = head.find("\r\n");
    const std::string line = head.substr(0, end == std::string::npos ? head.size() : end);
    if (line.compare(0, 4, "GET ") != 0)
        return std::string();
    const std::size_t space = line.find(' ', 4);
    return line.substr(4, space == std::string::npos ? std::string::npos : space - 4);
}

// Equal texts in a time that does not depend on where they differ.
bool SameText(const std::string& a, const std::string& b)
{
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

LoopbackRedirect::LoopbackRedirect() : itsSocket(Poco::Net::SocketAddress("127.0.0.1", 0), true) {}

std::string LoopbackRedirect::RedirectUri() const
{
    return "http://127.0.0.1:" + std::to_string(itsSocket.address().port()) + "/";
}

LoopbackRedirect::Answer LoopbackRedirect::Await(const std::string& state, Clock::time_point deadline,
                                                 const std::function<bool()>& cancel)
{
    Answer a;
    try {
        while (Clock::now() < deadline) {
            if (cancel && cancel()) {
                a.reason = "the sign-in was cancelled";
                return a;
            }
            const auto wait = std::min<Clock::duration>(kTick, deadline - Clock::now());
            if (!itsSocket.poll(Poco::Timespan(std::chrono::duration_cast<std::chrono::microseconds>(wait).count()),
                                Poco::Net::Socket::SELECT_READ))
                continue;
            Poco::Net::StreamSocket browser = itsSocket.acceptConnection();
            // A browser that connects and says nothing must not hold up the rest.
            const std::string target = Target(browser, std::min(deadline, Clock::now() + std::chrono::seconds(5)));
            Poco::URI::QueryParameters query;
            try {
                query = Poco::URI(target).getQueryParameters();
            } catch (const std::exception&) {
            }
            std::string code, error, description, gotState;
            bool counts = false;
            for (const auto& p : query) {
                std::string* into = p.first == "code"                ? &code
                                    : p.first == "error"             ? &error
                                    : p.first == "error_description" ? &description
                                    : p.first == "state"             ? &gotState
                                                                     : nullptr;
                if (into) {
                    *into = p.second;
                    counts = true;
                }
            }
            if (!counts) {
                Respond(browser, 404, Page("Not here", "This address only takes the answer of a sign-in."));
                continue;
            }
            a.received = true;
            // RFC 6749 10.12: an answer without this request's state may be someone
            // else's code planted in the browser.
            if (!SameText(gotState, state)) {
                platform::Wipe(code);
                a.reason = "the browser's answer does not belong to this sign-in (its state differs); nothing "
                           "was signed in";
                Respond(browser, 200, Page("Sign-in refused", "The answer did not belong to this sign-in."));
                return a;
            }
            if (!error.empty() || code.empty()) {
                a.error = error.empty() ? "no code" : error;
                a.reason = "the provider did not sign you in: " + a.error +
                           (description.empty() ? "" : " (" + description + ")");
                Respond(browser, 200, Page("Not signed in", "The provider did not sign you in: " + Escaped(a.error) + "."));
                return a;
            }
            a.code = code;
            platform::Wipe(code);
            Respond(browser, 200, Page("Signed in", "The program has what it needs to send your mail."));
            return a;
        }
        a.reason = "no answer came from the browser in time";
    } catch (const std::exception& e) {
        a.reason = std::string("the browser's answer could not be received: ") + e.what();
    }
    return a;
}

}  // namespace signin
}  // namespace tessaline
