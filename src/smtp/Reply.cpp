#include "smtp/Reply.h"

#include <cctype>

namespace tessaline {
namespace smtp {

std::string Quoted(const std::string& text)
{
    std::string shown;
    for (char c : text.substr(0, 200)) {
        if (c == '\r')
            continue;
        shown += c == '\n' ? '|' : (static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    }
    return "\"" + shown + (text.size() > 200 ? "...\"" : "\"");
}

int ReadReply(Socket& socket, Clock::time_point deadline, const Redactor& redact, const LineSeen& seen,
              std::string& text, std::string& failure)
{
    text.clear();
    failure.clear();
    int code = 0;
    try {
        for (int lines = 0; lines < kMaxReplyLines; ++lines) {
            std::string line;
            if (!socket.ReadLine(line, deadline)) {
                failure = text.empty() && socket.pending.empty()
                              ? "connection closed by the server"
                              : "connection closed by the server in the middle of a reply";
                if (!socket.pending.empty())
                    text += (text.empty() ? "" : "\n") + socket.pending;
                break;
            }
            redact(line);
            seen(line);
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
            if (line.size() == 3 || line[3] == ' ') {
                code = std::stoi(line.substr(0, 3));
                break;
            }
        }
        if (code == 0 && failure.empty())
            failure = "a reply of more than " + std::to_string(kMaxReplyLines) + " lines";
    } catch (const Poco::TimeoutException&) {
        failure = text.empty() ? "time-out waiting for a reply" : "time-out in the middle of a reply";
    } catch (const ProtocolError& e) {
        failure = e.what();
    } catch (const Poco::Exception& e) {
        failure = "receiving failed: " + e.displayText();
    } catch (const std::exception& e) {
        failure = std::string("receiving failed: ") + e.what();
    }
    redact(text);
    if (code != 0)
        return code;
    // What came of a reply that never completed is no reply: it is quoted in the
    // reason, so that no caller reports it as the server's answer.
    if (!text.empty()) {
        failure += " (" + Quoted(text) + ")";
        text.clear();
    }
    return 0;
}

}  // namespace smtp
}  // namespace tessaline
