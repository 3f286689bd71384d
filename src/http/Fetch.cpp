/*
 * Sends a GET or POST over HTTP/1.1 and reads the answer, following redirects, with a fresh
 * connection for each hop. Fetch drives the loop: it turns the current URL into a Target, and
 * FetchOnce opens the connection, adds TLS for https, sends what RequestText wrote and has
 * ReadAnswer pull the answer through a Reader into the Response. The helpers report trouble by
 * throwing Failed, which Fetch turns into an Outcome. One deadline, set before the first hop, is
 * shared by all hops. FormEncoded stands apart and only prepares text for a request body.
 */
#include "http/Fetch.h"

#include "net/Connection.h"
#include "net/TlsLayer.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tessaline {
namespace http {

namespace {

// Bounds a single line of the head or trailer as well as the head as a whole.
constexpr std::size_t kMaxHead = 64 * 1024;

// A failure of the fetch, thrown inside and turned into the Outcome at the top.
struct Failed {
    Failure failure;
    // The cause alone; Fetch puts the URL in front of it.
    std::string reason;
};

// The size test comes first because std::equal with three iterators would otherwise read past the
// end of a shorter b. The casts are needed since std::tolower is undefined for a negative char.
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// What a URL gives a connection: parsed once, by Poco's URI.
struct Target {
    Poco::URI uri;
    bool secure = false;
    // An IPv6 literal stands here without brackets; HostField puts them back.
    std::string host;
    unsigned short port = 0;

    // Throws Failed on a URL the fetch cannot use, so a Target that exists has a known scheme and
    // a non-empty ASCII host. Each redirect's URL passes through here too and meets the same
    // tests.
    explicit Target(const Poco::URI& parsed) : uri(parsed)
    {
        // Poco keeps the scheme in lower case, so plain comparisons are enough.
        const std::string scheme = uri.getScheme();
        if (scheme != "http" && scheme != "https")
            throw Failed{Failure::kUrl, "not an http or https URL"};
        secure = scheme == "https";
        host = uri.getHost();
        if (host.empty())
            throw Failed{Failure::kUrl, "the URL names no host"};
        // The host is copied as it is into the Host line, which a space or a control character
        // would break.
        for (char c : host)
            if (static_cast<unsigned char>(c) >= 0x80 || std::isspace(static_cast<unsigned char>(c)) ||
                std::iscntrl(static_cast<unsigned char>(c)))
                throw Failed{Failure::kUrl, "the URL's host is not written in ASCII (an international name goes as its A-label)"};
        // Poco gives the scheme's usual port when the URL names none: 80 for http, 443 for https.
        port = uri.getPort();
        if (!uri.getUserInfo().empty())
            throw Failed{Failure::kUrl, "the URL names a login, which is not sent"};
    }
    // The port is left out when it is the scheme's default. For host ::1, https on 443 gives
    // [::1], and https on 8443 gives [::1]:8443.
    std::string HostField() const
    {
        const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        return port == (secure ? 443 : 80) ? shown : shown + ":" + std::to_string(port);
    }
    // The path with its query: /a?b=1#c becomes /a?b=1. A URL that ends after the host gives "/",
    // since the request line needs a target.
    std::string Path() const
    {
        const std::string path = uri.getPathEtc();
        // No fragment goes to the server.
        const std::string target = path.substr(0, path.find('#'));
        return target.empty() ? "/" : target;
    }
};

// The answer as it comes in, read through the top layer with the fetch's wait.
struct Reader {
    net::Layer& layer;
    const net::Wait& wait;
    // Bytes received but not yet consumed. A read often brings more than was asked for, and the
    // surplus stays here for the next Line or Need.
    std::string buffer;
    bool ended = false;

    // More bytes, false when the server has ended the connection.
    bool Fill()
    {
        char piece[16 * 1024];
        const int n = net::ReceiveWaiting(layer, piece, sizeof piece, wait);
        if (n <= 0) {
            ended = true;
            return false;
        }
        buffer.append(piece, static_cast<std::size_t>(n));
        return true;
    }
    // Returns the next line without its ending and removes it from the buffer. The limit is tested
    // before each further read, so it bounds what is buffered while the LF is awaited: at most
    // limit plus one 16 KiB piece.
    std::string Line(std::size_t limit, const char* what)
    {
        std::size_t lf;
        while ((lf = buffer.find('\n')) == std::string::npos) {
            if (buffer.size() > limit)
                throw Failed{Failure::kProtocol, std::string(what) + " is longer than " + std::to_string(limit) + " bytes"};
            if (!Fill())
                throw Failed{Failure::kProtocol, std::string("the server closed the connection in the middle of ") + what};
        }
        std::string line = buffer.substr(0, lf);
        buffer.erase(0, lf + 1);
        // Lines that end in a bare LF are accepted as well as CRLF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    // Only waits until the buffer holds at least size bytes; taking them out is left to the
    // caller.
    void Need(std::size_t size, const char* what)
    {
        while (buffer.size() < size)
            if (!Fill())
                throw Failed{Failure::kProtocol, std::string("the server closed the connection in the middle of ") + what};
    }
};

// A body of exactly maxBody bytes still passes.
void Limit(std::size_t size, std::size_t maxBody)
{
    if (size > maxBody)
        throw Failed{Failure::kTooLarge, "the answer's body is larger than " + std::to_string(maxBody) + " bytes"};
}

// Joins the chunks into body. For the size line "1a;x=1" the digits are "1a", so size is 26: 28
// bytes are awaited, 26 appended and 28 erased.
void ReadChunked(Reader& in, std::string& body, std::size_t maxBody)
{
    for (;;) {
        const std::string line = in.Line(1024, "a chunk's size line");
        const std::string digits = line.substr(0, line.find_first_of("; \t"));
        // Fifteen hexadecimal digits fit in 64 bits, so stoull cannot throw for overflow, and the
        // test for digits keeps out the signs and prefixes it would accept.
        if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw Failed{Failure::kProtocol, "a chunk's size is not a hexadecimal number"};
        const std::size_t size = std::stoull(digits, nullptr, 16);
        if (size == 0)
            break;
        // Tested on the announced size, before Need, so an oversized chunk is refused without
        // being buffered.
        Limit(body.size() + size, maxBody);
        // The two extra bytes are the CRLF that closes the chunk's data.
        in.Need(size + 2, "a chunk");
        body.append(in.buffer, 0, size);
        in.buffer.erase(0, size + 2);
    }
    // The trailer fields, up to their empty line.
    std::size_t trailer = 0;
    // Trailer fields are read and dropped; they do not reach response.fields.
    while (!in.Line(kMaxHead, "the trailer").empty())
        if (++trailer > 100)
            throw Failed{Failure::kProtocol, "a trailer of more than 100 fields"};
}

// The head (status line and fields) and the body of one answer.
void ReadAnswer(Reader& in, const std::string& method, std::size_t maxBody, Response& response)
{
    std::string head;
    for (;;) {
        // 1xx answers ("100 Continue") come before the real one.
        head.clear();
        // Collects the lines with uniform CRLF endings. Line bounds only one line at a time, so
        // the sum needs its own test.
        for (;;) {
            const std::string line = in.Line(kMaxHead, "the answer's head");
            if (line.empty())
                break;
            head += line + "\r\n";
            if (head.size() > kMaxHead)
                throw Failed{Failure::kTooLarge, "the answer's head is larger than 64 KiB"};
        }
        if (head.compare(0, 5, "HTTP/") != 0)
            throw Failed{Failure::kProtocol, "the server does not answer in HTTP"};
        // The first digit of the status decides: "HTTP/1.1 100 Continue" has a 1 after the space
        // and the loop reads another head, while a 200 leaves it.
        const std::size_t space = head.find(' ');
        if (space == std::string::npos || head.compare(space + 1, 1, "1") != 0)
            break;
    }
    Poco::Net::HTTPResponse parsed;
    // The empty line that ended the loop was not stored, so it is added back for Poco's parser,
    // which reads the fields up to it.
    std::istringstream text(head + "\r\n");
    try {
        parsed.read(text);
    } catch (const Poco::Exception& e) {
        throw Failed{Failure::kProtocol, "the answer's head is malformed: " + e.displayText()};
    }
    response.status = static_cast<int>(parsed.getStatus());
    response.reason = parsed.getReason();
    response.fields.clear();
    for (const auto& field : parsed)
        response.fields.emplace_back(field.first, field.second);
    response.body.clear();
    const int status = response.status;
    // A 204 or 304 has no body even if its fields announce a length; waiting for one would end in
    // a failure.
    if (method == "HEAD" || status == 204 || status == 304)
        return;
    // Comes before Content-Length because chunked coding takes precedence when an answer carries
    // both.
    if (SameName(response.Field("Transfer-Encoding"), "chunked")) {
        ReadChunked(in, response.body, maxBody);
        return;
    }
    const std::string length = response.Field("Content-Length");
    if (!length.empty()) {
        // stoull would accept a sign or leading blanks, so only digits may reach it; fifteen of
        // them cannot overflow 64 bits.
        if (length.find_first_not_of("0123456789") != std::string::npos || length.size() > 15)
            throw Failed{Failure::kProtocol, "the answer's Content-Length is not a number"};
        const std::size_t size = std::stoull(length);
        Limit(size, maxBody);
        in.Need(size, "the answer's body");
        response.body = in.buffer.substr(0, size);
        return;
    }
    // Neither: the body ends with the connection.
    response.body = std::move(in.buffer);
    // A moved-from string has an unspecified value, and Fill appends to it, so it must be emptied
    // first.
    in.buffer.clear();
    while (!in.ended) {
        // Each piece is tested before the next is read, which stops an endless answer soon after
        // it passes maxBody.
        Limit(response.body.size(), maxBody);
        if (in.Fill()) {
            response.body += in.buffer;
            in.buffer.clear();
        }
    }
    Limit(response.body.size(), maxBody);
}

// Builds the head only; FetchOnce appends the body.
std::string RequestText(const Request& request, const std::string& method, const Target& target, bool withBody)
{
    std::string text = method + " " + target.Path() + " HTTP/1.1\r\nHost: " + target.HostField() + "\r\n";
    bool accept = false;
    bool agent = false;
    // A first pass finds which defaults the caller has replaced, so that neither field is sent
    // twice.
    for (const auto& field : request.fields) {
        accept = accept || SameName(field.first, "Accept");
        agent = agent || SameName(field.first, "User-Agent");
    }
    if (!agent)
        text += "User-Agent: Tessaline\r\n";
    if (!accept)
        text += "Accept: */*\r\n";
    for (const auto& field : request.fields) {
        // A CR or LF would end the line early and let the rest pass as further fields; a colon in
        // a name would move the start of the value. The reason quotes at most 40 characters of the
        // name and nothing of the value.
        if (field.first.find_first_of(":\r\n") != std::string::npos ||
            field.second.find_first_of("\r\n") != std::string::npos)
            throw Failed{Failure::kUrl, "the request field " + field.first.substr(0, 40) + " holds a line break"};
        text += field.first + ": " + field.second + "\r\n";
    }
    // Depends on withBody, not on the body's size: a POST with an empty body still sends
    // Content-Length: 0.
    if (withBody)
        text += "Content-Type: " + request.contentType + "\r\nContent-Length: " + std::to_string(request.body.size()) +
                "\r\n";
    // Asks the server to close after its answer, which is what lets ReadAnswer take the end of the
    // connection as the end of a body without a length.
    text += "Connection: close\r\n\r\n";
    return text;
}

// One request on a connection of its own.
void FetchOnce(const Request& request, const std::string& method, bool withBody, const Target& target,
               const Options& options, const net::Wait& wait, Response& response)
{
    // Calling an empty std::function throws, hence the test.
    const auto note = [&options](const std::string& line) {
        if (options.trace)
            options.trace(line);
    };
    net::Connection connection;
    try {
        connection.Open(net::Route{target.host, target.port, options.proxy, options.resolve}, wait, options.trace);
    } catch (const net::SetupFailure& e) {
        // Indexed by the numeric value of e.step, so the entries must stay in the order of that
        // enumeration.
        static const Failure kOf[] = {Failure::kResolve, Failure::kConnect, Failure::kProxy, Failure::kProxyLogin};
        throw Failed{kOf[static_cast<int>(e.step)], e.what()};
    }
    if (target.secure) {
        try {
            connection.StartTls(target.host, options.caFile, wait);
        } catch (const net::TlsFailure& e) {
            // Indexed by e.kind under the same rule; the first and the last kind both map to kTls.
            static const Failure kOf[] = {Failure::kTls, Failure::kCertificate, Failure::kTrustFile, Failure::kTls};
            note(std::string("* ") + e.what());
            throw Failed{kOf[static_cast<int>(e.kind)], e.what()};
        }
        note("* TLS handshake done, the server's certificate verified");
    }
    note("* " + method + " " + target.uri.toString() +
         (withBody ? " [" + request.contentType + ", " + std::to_string(request.body.size()) + " bytes]" : ""));
    std::string text = RequestText(request, method, target, withBody);
    if (withBody)
        text += request.body;
    try {
        // Derived from the shared deadline, so time spent on earlier hops and on connecting counts
        // here too.
        connection.Top().Stream().setSendTimeout(net::Until(wait.deadline));
        net::SendAll(connection.Top(), text.data(), text.size());
    } catch (const Poco::TimeoutException&) {
        // Poco's TimeoutException is itself a Poco::Exception: without this earlier handler the
        // next one would report kProtocol, and Fetch could not report kTimeout. The same holds for
        // the receiving side below.
        throw;
    } catch (const Poco::Exception& e) {
        throw Failed{Failure::kProtocol, "sending the request failed: " + e.displayText()};
    }
    Reader in{connection.Top(), wait, std::string()};
    try {
        ReadAnswer(in, method, options.maxBody, response);
    } catch (const Poco::TimeoutException&) {
        throw;
    } catch (const Poco::Exception& e) {
        throw Failed{Failure::kProtocol, "receiving the answer failed: " + e.displayText()};
    }
    note("* HTTP " + std::to_string(response.status) + " " + response.reason);
    // The answer is whole: an orderly end (TLS's close alert), not the reset the
    // connection gives when it is left in the middle.
    connection.Close();
}

// Other 3xx answers, such as 304, go back to the caller as ordinary answers.
bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// A field that is present but empty looks the same as one that is absent.
std::string Response::Field(const std::string& name) const
{
    for (const auto& field : fields)
        if (SameName(field.first, name))
            return field.second;
    return "";
}

Outcome Fetch(const Request& request, const Options& options, Response* response)
{
    // With a null response the answer is read into this and dropped, and the caller gets the
    // Outcome alone.
    Response scratch;
    Response& out = response ? *response : scratch;
    // Cleared before anything can fail. After a failed redirect it still holds the answer that
    // asked for the redirect.
    out = Response();
    // Declared outside the try so that the handlers can name the URL of the hop that failed.
    std::string url = request.url;
    try {
        // Made once, before the loop, so redirects do not extend the time limit.
        const net::Wait wait{net::Clock::now() + std::chrono::seconds(std::max(1u, options.timeoutSeconds)),
                             options.cancel};
        std::string method = request.method;
        bool withBody = method == "POST";
        if (method != "GET" && method != "POST")
            throw Failed{Failure::kUrl, "the method " + method + " is not one this fetch sends (GET, POST)"};
        Poco::URI uri;
        try {
            uri = Poco::URI(url);
        } catch (const Poco::Exception& e) {
            throw Failed{Failure::kUrl, "not a URL: " + e.displayText()};
        }
        // Once a hop has used http this stays false, even if a redirect then leads to https.
        bool secure = true;
        // The count is compared before a redirect is followed. With maxRedirects 5, five are
        // followed and a sixth fails, after six requests; with 0 the first one fails.
        for (unsigned redirects = 0;; ++redirects) {
            const Target target(uri);
            url = uri.toString();
            secure = secure && target.secure;
            FetchOnce(request, method, withBody, target, options, wait, out);
            out.url = url;
            out.secure = secure;
            if (!IsRedirect(out.status))
                return {};
            const std::string location = out.Field("Location");
            if (location.empty())
                throw Failed{Failure::kProtocol, "a redirect (" + std::to_string(out.status) + ") without a Location"};
            if (redirects >= options.maxRedirects)
                throw Failed{Failure::kTooManyRedirects,
                             "more than " + std::to_string(options.maxRedirects) + " redirects"};
            // The Location is resolved against the current URL, so a relative one works: /c
            // received for /a/b leads to /c on the same host.
            Poco::URI next(uri);
            try {
                next.resolve(location);
            } catch (const Poco::Exception& e) {
                throw Failed{Failure::kProtocol, "the redirect's Location is not a URL: " + e.displayText()};
            }
            // Only http is refused here; another scheme is turned away by Target at the start of
            // the next round.
            if (target.secure && next.getScheme() == "http")
                throw Failed{Failure::kDowngrade, "it redirects to " + next.toString() +
                                                      ", from https to http: refused, nothing is fetched in the clear"};
            if (options.trace)
                options.trace("* redirected (" + std::to_string(out.status) + ") to " + next.toString());
            // A POST answered with 302 goes on as a GET, while 307 keeps both method and body.
            // withBody must change together with method, since RequestText and FetchOnce decide by
            // it whether to send a body.
            if (out.status == 303 || ((out.status == 301 || out.status == 302) && method == "POST")) {
                method = "GET";
                withBody = false;
            }
            uri = next;
        }
    } catch (const Failed& f) {
        // Failed does not derive from std::exception, so the last handler would not catch it.
        return {f.failure, url + ": " + f.reason};
    } catch (const net::Cancelled&) {
        return {Failure::kCancelled, url + ": cancelled"};
    } catch (const Poco::TimeoutException&) {
        // Must precede the std::exception handler, which would also match and report kProtocol.
        return {Failure::kTimeout, url + ": no answer within " + std::to_string(std::max(1u, options.timeoutSeconds)) +
                                       " s"};
    } catch (const std::exception& e) {
        return {Failure::kProtocol, url + ": " + e.what()};
    }
}

// The pair "a b" and "x&y" becomes a+b=x%26y. The escaping keeps an & or = inside a name or value
// from being read as a separator.
std::string FormEncoded(const Fields& pairs)
{
    const auto encode = [](const std::string& text) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string out;
        // Unsigned, so that c >> 4 stays within 0 to 15 as an index into kHex. Bytes outside ASCII
        // are escaped one by one: C3 A9 gives %C3%A9.
        for (unsigned char c : text) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~')
                out += static_cast<char>(c);
            else if (c == ' ')
                out += '+';
            else
                out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
        return out;
    };
    std::string text;
    // After the first pair text holds at least "=", so the emptiness test places the & correctly
    // even when names and values are empty.
    for (const auto& pair : pairs)
        text += (text.empty() ? "" : "&") + encode(pair.first) + "=" + encode(pair.second);
    return text;
}

}  // namespace http
}  // namespace tessaline
