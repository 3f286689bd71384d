/*
 * Turns what a server sends into one reply: lines are read until one without a "-" after its code,
 * escaped before they are stored or shown, and a redacted copy of each goes to the trace callback.
 * The text handed back with a non-zero code is escaped but not redacted, since a login has to read
 * the challenge in it. When no code results, what came is redacted and, unless the wait was
 * cancelled, quoted into the failure. Quoted and HiddenReply share one line splitter, so both
 * treat CR and LF alike.
 */
#include "smtp/Reply.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace tessaline {
namespace smtp {

std::string Escaped(const std::string& line)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(line.size());
    auto escape = [&](unsigned char c) {
        shown += "\\x";
        shown += kHex[c >> 4];
        shown += kHex[c & 0xF];
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // 0 stands in for the byte after the last, so a lone 0xC2 at the end of the line is copied
        // as it is.
        const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {   // U+0080..U+009F
            escape(c);
            escape(next);
            // Both bytes of the pair are written already: 0xC2 0x9B gives "\xC2\x9B", while 0xC2
            // 0xA0 is no control character and is copied.
            ++i;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

namespace {

// Each line of text (lines separated by "\n", a CR before it dropped) as shown
// gives it, joined by join.
std::string EachLine(const std::string& text, const char* join,
                     const std::function<std::string(const std::string&)>& shown)
{
    std::string all;
    // The <= lets an empty text count as one empty line, and "a\n" as two, "a" and an empty one.
    // With no LF left, from becomes size + 1 and the loop ends.
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t lf = text.find('\n', from);
        if (lf == std::string::npos)
            lf = text.size();
        std::string line = text.substr(from, lf - from);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        all += (from == 0 ? "" : join) + shown(line);
        from = lf + 1;
    }
    return all;
}

}  // namespace

std::string Quoted(const std::string& text)
{
    // Escaped leaves backslashes alone, so text that ReadReply has escaped already comes through
    // unchanged. The limit below counts characters after escaping.
    std::string shown = EachLine(text, "|", Escaped);
    const bool cut = shown.size() > 200;
    if (cut)
        shown.resize(200);
    return "\"" + shown + (cut ? "...\"" : "\"");
}

namespace {

bool Digits(const std::string& text, std::size_t from, std::size_t count)
{
    // Short lines end here, before any index past their end is used.
    if (from + count > text.size())
        return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

}  // namespace

// "535 5.7.8 Bad" gives 10, the space behind the status code included. "250 2.0 ok" gives 4, as
// the second number is not followed by a dot, and "250ok" gives 3.
std::size_t ReplyCodesLength(const std::string& line)
{
    if (!Digits(line, 0, 3))
        return 0;
    if (line.size() == 3 || (line[3] != ' ' && line[3] != '-'))
        return 3;
    // The fallback when no whole status code follows: the three digits and their separator.
    std::size_t end = 4;
    // class "." subject "." detail, each 1 to 3 digits (RFC 3463)
    std::size_t i = 4;
    for (int part = 0; part < 3; ++part) {
        std::size_t digits = 0;
        while (i < line.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(line[i]))) {
            ++i;
            ++digits;
        }
        // The i++ steps over the dot as it is tested. The third number needs no dot, so it skips
        // that test.
        if (digits == 0 || (part < 2 && (i >= line.size() || line[i++] != '.')))
            return end;
    }
    if (i == line.size())
        return i;
    // Anything but a space here, such as a fourth digit, means the numbers were ordinary text, and
    // they are not kept.
    return line[i] == ' ' ? i + 1 : end;
}

std::string HiddenReply(const std::string& text)
{
    return EachLine(text, "\n", [](const std::string& line) {
        const std::size_t codes = ReplyCodesLength(line);
        std::string kept = line.substr(0, codes);
        // codes == 0 is tested first because kept is then empty and has no last character. "334
        // abc" becomes "334 [hidden]", "250ok" becomes "250 [hidden]", and a line that is all
        // codes stays as it is.
        if (codes < line.size())
            kept += codes == 0 || kept.back() == ' ' || kept.back() == '-' ? "[hidden]" : " [hidden]";
        return kept;
    });
}

namespace {

// One line, asking cancel between waits of at most kCancelPoll.
bool ReadLine(Socket& socket, const net::Wait& wait, std::string& line)
{
    for (;;) {
        const Clock::time_point until = net::SliceEnd(wait);
        try {
            return socket.ReadLine(line, until);
        } catch (const Poco::TimeoutException&) {
            // Only the end of a slice has passed, not the reply's deadline, so the wait goes on
            // once cancel has been asked.
            if (until >= wait.deadline)
                throw;
        }
        net::CheckCancel(wait);
    }
}

}  // namespace

int ReadReply(Socket& socket, Clock::time_point deadline, const Redactor& redact, const LineSeen& seen,
              std::string& text, std::string& failure, const Cancel& cancel)
{
    text.clear();
    failure.clear();
    int code = 0;
    try {
        for (int lines = 0; lines < kMaxReplyLines; ++lines) {
            std::string line;
            if (!ReadLine(socket, net::Wait{deadline, cancel}, line)) {
                // SmtpClient::ReadReply compares the first 31 characters of this reason to learn
                // that the server left, so both wordings must begin alike.
                failure = text.empty() && socket.pending.empty()
                              ? "connection closed by the server"
                              : "connection closed by the server in the middle of a reply";
                // The unfinished line is added unescaped; Quoted escapes it below.
                if (!socket.pending.empty())
                    text += (text.empty() ? "" : "\n") + socket.pending;
                break;
            }
            line = Escaped(line);
            // Redaction works on a copy, so that the caller's text keeps the challenge.
            std::string shown = line;
            redact(shown);
            seen(shown);
            if (!text.empty())
                text += "\n";
            text += line;
            bool coded = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                         std::isdigit(static_cast<unsigned char>(line[1])) &&
                         std::isdigit(static_cast<unsigned char>(line[2])) &&
                         (line.size() == 3 || line[3] == ' ' || line[3] == '-');
            if (!coded) {
                failure = "malformed reply";
                break;
            }
            // A bare "250" ends the reply just as "250 ok" does; "250-ok" asks for another line.
            // The digits were checked above, so stoi cannot throw.
            if (line.size() == 3 || line[3] == ' ') {
                code = std::stoi(line.substr(0, 3));
                break;
            }
        }
        if (code == 0 && failure.empty())
            failure = "a reply of more than " + std::to_string(kMaxReplyLines) + " lines";
    } catch (const net::Cancelled&) {
        // SmtpClient::ReadReply compares this exact word to reset the connection. Returning here
        // keeps the quoting below from adding to it.
        failure = "cancelled";
        text.clear();
        return 0;
    } catch (const Poco::TimeoutException&) {
        // Part of a line came and then nothing: the server stopped in the middle.
        failure = !socket.pending.empty() ? "time-out in the middle of a reply line"
                  : text.empty()          ? "time-out waiting for a reply"
                                          : "time-out in the middle of a reply";
        if (!socket.pending.empty())
            text += (text.empty() ? "" : "\n") + socket.pending;
    } catch (const ProtocolError& e) {
        failure = e.what();
    } catch (const Poco::Exception& e) {
        // Time-outs are Poco exceptions too, so their handler has to stand before this one.
        // SmtpClient::ReadReply also tests for the prefix "receiving failed:".
        failure = "receiving failed: " + e.displayText();
    } catch (const std::exception& e) {
        failure = std::string("receiving failed: ") + e.what();
    }
    if (code != 0)
        return code;
    // What came of a reply that never completed is no reply: it is quoted in the
    // reason, so that no caller reports it as the server's answer.
    if (!text.empty()) {
        // Redact before quoting: Quoted joins the lines with "|" and cuts at 200 characters, after
        // which a redactor could no longer tell lines apart or find a secret cut in two.
        redact(text);
        failure += " (" + Quoted(text) + ")";
        text.clear();
    }
    return 0;
}

}  // namespace smtp
}  // namespace tessaline
