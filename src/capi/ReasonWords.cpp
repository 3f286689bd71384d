// The words-only reading behind tessaline_reason_status, for a host that holds a
// reason without its kind and step (a log line, a message shown to the user). The
// library classifies its own failures by their data (capi/Status.cpp); these rules
// follow the first words as the library writes them, and can only be as good as
// the words.
#include "capi/Status.h"

#include <cctype>
#include <cstddef>

namespace tessaline {
namespace capi {

namespace {

bool StartsWith(const std::string& text, const char* start)
{
    return text.compare(0, std::char_traits<char>::length(start), start) == 0;
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// FindServer's report: "host:port: what happened", one record after another.
bool IsRecordReport(const std::string& reason)
{
    const std::size_t colon = reason.find(": ");
    if (colon == std::string::npos || reason.find(' ') < colon)
        return false;
    std::size_t digits = colon;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(reason[digits - 1])))
        --digits;
    return digits < colon && digits > 0 && reason[digits - 1] == ':';
}

struct Rule {
    const char* start;         // the reason's first words
    tessaline_status status;   // the step they name
};

// First match wins. The SMTP steps as smtp/Dialogue words them, then the local
// causes as the mail classes, the settings and the preference store word theirs.
const Rule kRules[] = {
    {"connection to ", TESSALINE_E_CONNECT},
    {"probe failed", TESSALINE_E_CONNECT},
    {"STARTTLS", TESSALINE_E_TLS},
    {"HELO", TESSALINE_E_GREETING},
    {"EHLO", TESSALINE_E_GREETING},
    {"login as ", TESSALINE_E_LOGIN},
    {"AUTH ", TESSALINE_E_LOGIN},
    {"no password or access token", TESSALINE_E_LOGIN},
    {"MAIL FROM:", TESSALINE_E_SENDER},
    {"RCPT TO:", TESSALINE_E_RECIPIENT},
    {"DATA ", TESSALINE_E_DATA},
    {"end of data", TESSALINE_E_DATA},
    {"the message is ", TESSALINE_E_DATA},
    {"unknown SMTP security", TESSALINE_E_SETTINGS},
    {"the SMTP client name", TESSALINE_E_SETTINGS},
    {"the setting ", TESSALINE_E_SETTINGS},
    {"cannot read the preference store", TESSALINE_E_SETTINGS},
    {"cannot open the preference store", TESSALINE_E_SETTINGS},
    {"cannot create the preference directory", TESSALINE_E_SETTINGS},
    {"no place for the preference store", TESSALINE_E_SETTINGS},
    {"preference store: ", TESSALINE_E_SETTINGS},
    {"no SMTP server is stored", TESSALINE_E_NO_SERVER},
    {"no stored SMTP server", TESSALINE_E_NO_SERVER},
    {"no server", TESSALINE_E_NO_SERVER},
    {"recipient ", TESSALINE_E_ADDRESS},
    {"sender ", TESSALINE_E_ADDRESS},
    {"there is no template copy", TESSALINE_E_TEMPLATE},
    {"the template", TESSALINE_E_TEMPLATE},
    {"template ", TESSALINE_E_TEMPLATE},
    {"the working HTML file", TESSALINE_E_TEMPLATE},
    {"the photo", TESSALINE_E_PHOTO},
    {"the prepared photo", TESSALINE_E_PHOTO},
    {"the size of ", TESSALINE_E_PHOTO},
    {"cannot write ", TESSALINE_E_FILE},
    {"cannot create a working folder", TESSALINE_E_FILE},
    {"cannot make the working folder", TESSALINE_E_FILE},
    {"cannot empty the working folder", TESSALINE_E_FILE},
    {"the message could not be", TESSALINE_E_MESSAGE},
    {"the message header could not be", TESSALINE_E_MESSAGE},
};

}  // namespace

tessaline_status StatusOfWords(const std::string& reason)
{
    if (reason.empty())
        return TESSALINE_OK;
    if (reason == "cancelled")
        return TESSALINE_E_CANCELLED;
    // An edit that could not be written spoils the template copy, whatever the
    // file system said about it.
    if (Contains(reason, "choose the template again"))
        return TESSALINE_E_TEMPLATE;
    for (const Rule& rule : kRules) {
        if (!StartsWith(reason, rule.start))
            continue;
        // A list without a record connects to no address at all.
        if (rule.status == TESSALINE_E_CONNECT && Contains(reason, "no server address"))
            return TESSALINE_E_NO_SERVER;
        // The connection of a "tls" record is its handshake.
        if (rule.status == TESSALINE_E_CONNECT &&
            (Contains(reason, "certificate") || Contains(reason, "TLS handshake")))
            return TESSALINE_E_TLS;
        return rule.status;
    }
    if (IsRecordReport(reason))
        return TESSALINE_E_NO_SERVER;
    return TESSALINE_E_FAILED;
}

}  // namespace capi
}  // namespace tessaline
