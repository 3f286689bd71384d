/*
 * Receives a browser's answer over HTTP on a loopback socket. Await runs a single-threaded select
 * loop over the listener and the accepted connections, gathers each connection's bytes until the
 * blank line that ends a request head, and passes the request's target to Answered. Answered reads
 * the query, sends a page back and says whether the wait is over. The connections being read live
 * in Await's own list and are dropped when it returns.
 */
#include "signin/LoopbackRedirect.h"

#include "Util.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace tessaline {
namespace signin {

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait in select, so that the deadline and cancel are looked at even while no
// socket has anything to say.
const std::chrono::milliseconds kTick(250);

// Works character by character, so an ampersand it has just written is not escaped again: "a<b"
// becomes "a&lt;b". Text taken from the request needs this before it goes into a page, or the
// browser would read it as markup.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;")
               : c == '"' ? std::string("&quot;") : std::string(1, c);
    return out;
}

// Title and text go in unchanged: the caller escapes whatever came from outside.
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
        // Without a limit a browser that stops reading could hold Await's loop here, past its
        // deadline.
        socket.setSendTimeout(Poco::Timespan(2, 0));
        socket.sendBytes(whole.data(), static_cast<int>(whole.size()));
        socket.shutdownSend();
    } catch (const std::exception&) {
        // The browser may have gone; the answer stands either way.
    }
}

// The request line's target of a whole head ("" for anything but a GET).
std::string Target(const std::string& head)
{
    const std::size_t end = head.find("\r\n");
    const std::string line = head.substr(0, end == std::string::npos ? head.size() : end);
    if (line.compare(0, 4, "GET ") != 0)
        return std::string();
    // The search starts after "GET ": "GET /?code=x HTTP/1.1" gives "/?code=x", and a line with no
    // second space gives all that follows "GET ".
    const std::size_t space = line.find(' ', 4);
    return line.substr(4, space == std::string::npos ? std::string::npos : space - 4);
}

// A browser's connection whose request head is still coming.
struct Pending {
    Poco::Net::StreamSocket socket;
    std::string head;
};

// Equal texts in a time that does not depend on where they differ.
bool SameText(const std::string& a, const std::string& b)
{
    // Bits are only ever added to diff, so a difference in length stays recorded whatever the loop
    // over the shorter length finds.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

// Port 0 lets the system choose a free port; RedirectUri reads the chosen one back from the
// socket.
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
        // Browsers open connections they may never use (and send the request on
        // another): every connection is read at once, none waits for another.
        std::vector<Pending> pending;
        while (Clock::now() < deadline) {
            if (cancel && cancel()) {
                a.reason = "the sign-in was cancelled";
                return a;
            }
            // The lists are built anew each round because select leaves only the ready sockets in
            // them.
            Poco::Net::Socket::SocketList readable = {itsSocket}, writable, failed;
            for (const Pending& p : pending)
                readable.push_back(p.socket);
            // Near the end the wait shrinks to what is left: with 100 ms to go it is 100 ms, not
            // 250.
            const auto wait = std::min<Clock::duration>(kTick, deadline - Clock::now());
            if (Poco::Net::Socket::select(
                    readable, writable, failed,
                    Poco::Timespan(std::chrono::duration_cast<std::chrono::microseconds>(wait).count())) == 0)
                continue;
            for (const Poco::Net::Socket& ready : readable) {
                if (ready == itsSocket) {
                    pending.push_back({itsSocket.acceptConnection(), std::string()});
                    continue;
                }
                // Looked up again for each ready socket, since accepting and erasing change
                // pending and would invalidate a kept iterator.
                auto p = std::find_if(pending.begin(), pending.end(),
                                      [&ready](const Pending& q) { return q.socket == ready; });
                if (p == pending.end())
                    continue;
                char buffer[2048];
                const int n = p->socket.receiveBytes(buffer, sizeof buffer);
                if (n > 0)
                    p->head.append(buffer, static_cast<std::size_t>(n));
                // Searches the whole gathered head, so a blank line split between two receives is
                // still found.
                const bool whole = p->head.find("\r\n\r\n") != std::string::npos;
                // A closed connection is dropped, and so is an unfinished head at the limit. The
                // size is checked after appending, so a head can reach 16383 + 2048 bytes before
                // it goes.
                if (n <= 0 || (!whole && p->head.size() >= kMaxHead)) {
                    pending.erase(p);
                    continue;
                }
                if (!whole)
                    continue;
                // Poco's sockets share one counted connection between copies, so this copy keeps
                // it open after the entry is erased.
                Poco::Net::StreamSocket browser = p->socket;
                const std::string target = Target(p->head);
                pending.erase(p);
                if (Answered(browser, target, state, a))
                    return a;
            }
        }
        // received is still false here, which is how the caller tells a timeout from a provider's
        // refusal.
        a.reason = "no answer came from the browser in time";
    } catch (const std::exception& e) {
        a.reason = std::string("the browser's answer could not be received: ") + e.what();
    }
    return a;
}

bool LoopbackRedirect::Answered(Poco::Net::StreamSocket& browser, const std::string& target, const std::string& state,
                                Answer& a)
{
    Poco::URI::QueryParameters query;
    try {
        // A target that cannot be parsed leaves the query empty and ends in the 404 below, as a
        // request that is not a GET does.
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
            // The name alone counts, even with an empty value; of a repeated parameter the last
            // value stays.
            counts = true;
        }
    }
    if (!counts) {
        Respond(browser, 404, Page("Not here", "This address only takes the answer of a sign-in."));
        return false;
    }
    // Set before the checks, because an answer that fails them ends the wait too; a.code then
    // stays empty.
    a.received = true;
    // RFC 6749 10.12: an answer without this request's state may be someone else's
    // code planted in the browser.
    if (!SameText(gotState, state)) {
        platform::Wipe(code);
        a.reason = "the browser's answer does not belong to this sign-in (its state differs); nothing was signed in";
        Respond(browser, 200, Page("Sign-in refused", "The answer did not belong to this sign-in."));
        return true;
    }
    // An error wins over a code sent beside it, and an answer with neither is reported as "no
    // code".
    if (!error.empty() || code.empty()) {
        a.error = error.empty() ? "no code" : error;
        a.reason = "the provider did not sign you in: " + a.error + (description.empty() ? "" : " (" + description + ")");
        // Only the page needs the escaped form; a.reason is plain text and keeps the provider's
        // words as they came.
        Respond(browser, 200, Page("Not signed in", "The provider did not sign you in: " + Escaped(a.error) + "."));
        return true;
    }
    a.code = code;
    platform::Wipe(code);
    Respond(browser, 200, Page("Signed in", "The program has what it needs to send your mail."));
    return true;
}

}  // namespace signin
}  // namespace tessaline
