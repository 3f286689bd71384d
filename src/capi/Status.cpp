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

// The status of the first rule whose words begin reason; TESSALINE_E_FAILED for none.
tessaline_status Named(const std::string& reason)
{
    for (const Rule& rule : kRules)
        if (StartsWith(reason, rule.start))
            return rule.status;
    return TESSALINE_E_FAILED;
}

// The statuses a failure of one kind can have, and the one it has when its words
// name none of them.
struct Family {
    PFailureKind kind;
    tessaline_status otherwise;
    tessaline_status members[7];   // TESSALINE_OK ends a shorter list
};

const Family kFamilies[] = {
    {PFailureKind::kMessage, TESSALINE_E_MESSAGE,
     {TESSALINE_E_ADDRESS, TESSALINE_E_TEMPLATE, TESSALINE_E_PHOTO, TESSALINE_E_MESSAGE, TESSALINE_E_DATA}},
    {PFailureKind::kFile, TESSALINE_E_FILE, {TESSALINE_E_FILE, TESSALINE_E_TEMPLATE, TESSALINE_E_PHOTO}},
    {PFailureKind::kSettings, TESSALINE_E_SETTINGS, {TESSALINE_E_SETTINGS, TESSALINE_E_NO_SERVER, TESSALINE_E_LOGIN}},
    {PFailureKind::kNoServer, TESSALINE_E_CONNECT,
     {TESSALINE_E_CONNECT, TESSALINE_E_NO_SERVER, TESSALINE_E_TLS, TESSALINE_E_GREETING}},
    {PFailureKind::kRefused, TESSALINE_E_FAILED,
     {TESSALINE_E_CONNECT, TESSALINE_E_TLS, TESSALINE_E_GREETING, TESSALINE_E_LOGIN, TESSALINE_E_SENDER,
      TESSALINE_E_RECIPIENT, TESSALINE_E_DATA}},
    {PFailureKind::kTemporary, TESSALINE_E_FAILED,
     {TESSALINE_E_CONNECT, TESSALINE_E_TLS, TESSALINE_E_GREETING, TESSALINE_E_LOGIN, TESSALINE_E_SENDER,
      TESSALINE_E_RECIPIENT, TESSALINE_E_DATA}},
};

tessaline_status Within(const Family& family, tessaline_status named)
{
    for (tessaline_status member : family.members)
        if (member == named && member != TESSALINE_OK)
            return named;
    return family.otherwise;
}

}  // namespace

tessaline_status StatusOf(const std::string& reason, PFailureKind kind)
{
    switch (kind) {
    case PFailureKind::kNone: return StatusOf(reason);   // no kind was kept: the words alone
    case PFailureKind::kLogin: return TESSALINE_E_LOGIN;
    case PFailureKind::kCertificate: return TESSALINE_E_TLS;
    case PFailureKind::kCancelled: return TESSALINE_E_CANCELLED;
    case PFailureKind::kInternal: return TESSALINE_E_FAILED;
    default: break;
    }
    if (StartsWith(reason, "connection to ")) {
        // A server that answered and would not serve (its greeting's words are its
        // own, whatever they say); or one that did not: no address, the TLS
        // handshake of a "tls" record, or no connection.
        if (kind != PFailureKind::kNoServer)
            return TESSALINE_E_CONNECT;
        if (Contains(reason, "no server address"))
            return TESSALINE_E_NO_SERVER;
        return Contains(reason, "TLS handshake") ? TESSALINE_E_TLS : TESSALINE_E_CONNECT;
    }
    // An edit that could not be written spoils the template copy, whatever the
    // file system said about it; only the working copy's own failures can say so.
    const bool local = kind == PFailureKind::kFile || kind == PFailureKind::kMessage || kind == PFailureKind::kSettings;
    if (local && Contains(reason, "choose the template again"))
        return TESSALINE_E_TEMPLATE;
    for (const Family& family : kFamilies)
        if (family.kind == kind)
            return Within(family, Named(reason));
    return TESSALINE_E_FAILED;
}

tessaline_status StatusOf(const std::string& reason)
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

const char* StatusName(tessaline_status status)
{
    switch (status) {
    case TESSALINE_OK: return "TESSALINE_OK";
    case TESSALINE_E_ARGUMENT: return "TESSALINE_E_ARGUMENT";
    case TESSALINE_E_MEMORY: return "TESSALINE_E_MEMORY";
    case TESSALINE_E_SETTINGS: return "TESSALINE_E_SETTINGS";
    case TESSALINE_E_ADDRESS: return "TESSALINE_E_ADDRESS";
    case TESSALINE_E_TEMPLATE: return "TESSALINE_E_TEMPLATE";
    case TESSALINE_E_PHOTO: return "TESSALINE_E_PHOTO";
    case TESSALINE_E_FILE: return "TESSALINE_E_FILE";
    case TESSALINE_E_MESSAGE: return "TESSALINE_E_MESSAGE";
    case TESSALINE_E_NO_SERVER: return "TESSALINE_E_NO_SERVER";
    case TESSALINE_E_CONNECT: return "TESSALINE_E_CONNECT";
    case TESSALINE_E_TLS: return "TESSALINE_E_TLS";
    case TESSALINE_E_GREETING: return "TESSALINE_E_GREETING";
    case TESSALINE_E_LOGIN: return "TESSALINE_E_LOGIN";
    case TESSALINE_E_SENDER: return "TESSALINE_E_SENDER";
    case TESSALINE_E_RECIPIENT: return "TESSALINE_E_RECIPIENT";
    case TESSALINE_E_DATA: return "TESSALINE_E_DATA";
    case TESSALINE_E_CANCELLED: return "TESSALINE_E_CANCELLED";
    case TESSALINE_E_FAILED: return "TESSALINE_E_FAILED";
    case TESSALINE_STATUS_INT: break;
    }
    return nullptr;
}

}  // namespace capi
}  // namespace tessaline
