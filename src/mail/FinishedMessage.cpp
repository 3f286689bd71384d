/*
 * Walks a message's header field by field, either to collect the bodies of one name or to copy the
 * message without those fields. Both public functions drive the same walker, which gives their
 * callbacks byte ranges into the original. It stops at the first blank line, so body text is never
 * taken for a field.
 */
#include "mail/FinishedMessage.h"

#include "Util.h"

#include <cctype>
#include <functional>

namespace tessaline {
namespace mail {

namespace {

// Calls visit(begin, end, name) for every header field, [begin, end) being its
// lines with their line ends, continuation lines included; name is "" for a line
// that is no field (no colon). Returns where the header ends.
std::size_t EachField(const std::string& message,
                      const std::function<void(std::size_t, std::size_t, const std::string&)>& visit)
{
    std::size_t at = 0;
    while (at < message.size()) {
        std::size_t end = message.find('\n', at);
        end = end == std::string::npos ? message.size() : end + 1;
        // Leaves out the LF but not a CR, so an empty line counts 0 with LF and 1 with CR LF.
        const std::size_t content = end - at - (end > at && message[end - 1] == '\n' ? 1 : 0);
        const bool blank = content == 0 || (content == 1 && message[at] == '\r');
        if (blank)
            return at;
        // The continuation lines that follow belong to this field.
        while (end < message.size() && (message[end] == ' ' || message[end] == '\t')) {
            const std::size_t next = message.find('\n', end);
            end = next == std::string::npos ? message.size() : next + 1;
        }
        // The search can run on into later lines, so a colon counts only when it stands before
        // end.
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
        // Starts behind the colon; dropping just the line ends keeps the fold's own space, so
        // "a,\r\n b" becomes "a, b".
        for (std::size_t i = begin + field.size() + 1; i < end; ++i)
            if (message[i] != '\r' && message[i] != '\n')
                body.push_back(message[i]);
        body = platform::Trimmed(body);
        if (!body.empty())
            joined += (joined.empty() ? "" : ", ") + body;
    });
    return joined;
}

std::string WithoutFields(const std::string& message, const std::string& name)
{
    std::string kept;
    kept.reserve(message.size());
    const std::size_t headerEnd = EachField(message, [&](std::size_t begin, std::size_t end, const std::string& field) {
        if (!SameName(field, name))
            kept.append(message, begin, end - begin);
    });
    // headerEnd is where the blank line starts, so that line and the body follow unchanged;
    // without one it equals message.size() and this adds nothing.
    kept.append(message, headerEnd, std::string::npos);
    return kept;
}

}  // namespace mail
}  // namespace tessaline
