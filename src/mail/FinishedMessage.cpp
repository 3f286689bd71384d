/*
 * Works on a message as raw text: it reads named header fields, finds what the bytes demand of a
 * mail server, and leaves fields out. One walk over the header serves all of these; each caller
 * hands it a function that sees one field at a time, and gets back the offset where the header
 * stops. The functions share no state and do not alter the text passed in. SendFinishedMessage
 * takes the addresses from the original text, then drops Bcc if asked, and checks the bytes that
 * will really be sent.
 */
#include "mail/FinishedMessage.h"

#include "Util.h"
#include "mime/TextEncoding.h"

#include <cctype>
#include <functional>

namespace tessaline {
namespace mail {

namespace {

// Where the line that starts at `at` ends, its line end included: behind a CR LF,
// a lone LF or a lone CR, as the data encoder ends lines.
std::size_t LineEnd(const std::string& message, std::size_t at)
{
    const std::size_t end = message.find_first_of("\r\n", at);
    if (end == std::string::npos)
        return message.size();
    // On "a\r\nb" from 0 the CR stands at 1 and the result is 3. The compare is cut off at the end
    // of the text, so a CR as the last byte counts as one.
    return end + (message.compare(end, 2, "\r\n") == 0 ? 2 : 1);
}

// Calls visit(begin, end, name) for every header field, [begin, end) being its
// lines with their line ends, continuation lines included; name is "" for a line
// that is no field (no colon). Returns where the header ends.
std::size_t EachField(const std::string& message,
                      const std::function<void(std::size_t, std::size_t, const std::string&)>& visit)
{
    std::size_t at = 0;
    while (at < message.size()) {
        // The offset returned is that of the empty line itself, so callers get the blank line
        // together with the body.
        if (message[at] == '\r' || message[at] == '\n')
            return at;
        std::size_t end = LineEnd(message, at);
        // The continuation lines that follow belong to this field.
        while (end < message.size() && (message[end] == ' ' || message[end] == '\t'))
            end = LineEnd(message, end);
        // The search may run on into later lines; a colon at or behind end is not this field's.
        const std::size_t colon = message.find(':', at);
        visit(at, end, colon != std::string::npos && colon < end ? message.substr(at, colon - at) : std::string());
        at = end;
    }
    return at;
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string FieldBodies(const std::string& message, const std::string& name)
{
    std::string joined;
    EachField(message, [&](std::size_t begin, std::size_t end, const std::string& field) {
        if (!SameName(field, name))
            return;
        std::string body;
        for (std::size_t i = begin + field.size() + 1; i < end; ++i)
            if (message[i] != '\r' && message[i] != '\n')
                body.push_back(message[i]);
        body = platform::Trimmed(body);
        // An empty field must not leave a stray ", " in the list.
        if (!body.empty())
            joined += (joined.empty() ? "" : ", ") + body;
    });
    return joined;
}

WireNeeds NeedsOf(const std::string& message)
{
    WireNeeds needs;
    // Header and body are both searched, before anything else; on a hit the other needs stay
    // empty.
    const std::size_t nul = message.find('\0');
    if (nul != std::string::npos) {
        needs.problem = "the message holds a NUL byte (octet " + std::to_string(nul + 1) +
                        "), which no mail server takes; nothing was sent";
        return needs;
    }
    const std::size_t headerEnd =
        EachField(message, [&](std::size_t begin, std::size_t end, const std::string& field) {
            const std::string lines = message.substr(begin, end - begin);
            // The walk cannot be stopped from here, so fields after the first problem are passed
            // over.
            if (!needs.problem.empty() || mime::IsAscii(lines))
                return;
            const std::string named = field.empty() ? std::string("a line of the message's header")
                                                    : "the message's " + platform::Trimmed(field) + " field";
            const std::size_t bad = mime::InvalidUtf8At(lines);
            // bad counts from the start of the field, the reason from the start of the message:
            // begin 20 and bad 3 give octet 24.
            if (bad != std::string::npos)
                needs.problem = named + " holds bytes outside ASCII that are no UTF-8 (octet " +
                                std::to_string(begin + bad + 1) +
                                "): a header travels in ASCII, or in UTF-8 to a server that offers SMTPUTF8";
            else if (needs.utf8.empty())
                needs.utf8 = named + " has characters outside ASCII (UTF-8 as it stands)";
        });
    if (!needs.problem.empty())
        return needs;
    // The body is not tested for valid UTF-8, as it may be in any charset.
    if (!mime::IsAscii(std::string_view(message).substr(headerEnd)))
        needs.eightBit = "the message's body has bytes outside ASCII (8-bit text)";
    return needs;
}

std::string WithoutFields(const std::string& message, const std::string& name)
{
    std::string kept;
    kept.reserve(message.size());
    const std::size_t headerEnd = EachField(message, [&](std::size_t begin, std::size_t end, const std::string& field) {
        if (!SameName(field, name))
            kept.append(message, begin, end - begin);
    });
    // The tail starts with the blank line, so header and body stay separated even when every field
    // was dropped.
    kept.append(message, headerEnd, std::string::npos);
    return kept;
}

}  // namespace mail
}  // namespace tessaline
