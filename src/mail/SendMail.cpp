// Delivery of a message: envelope recipients from the address texts, the bare From
// address and the completed header; the dialogue itself is in smtp/Dialogue.
#include "PSendMail.h"

#include "NMailServer.h"
#include "NTessalineConfig.h"
#include "Util.h"
#include "mime/Message.h"
#include "mime/TextEncoding.h"
#include "smtp/Dialogue.h"

#include <cctype>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

namespace {

bool HasControl(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Takes text[i] through the quote state: true when it belongs to a quoted string
// (its quotes included), where separators and brackets count for nothing. A
// backslash inside quotes takes the next character with it.
bool InQuotes(const std::string& text, std::size_t& i, bool& quoted)
{
    const char c = text[i];
    if (quoted) {
        if (c == '\\')
            ++i;
        else if (c == '"')
            quoted = false;
        return true;
    }
    if (c == '"')
        quoted = true;
    return quoted;
}

// Appends the addresses of one address text, in the order in which they stand.
// Items are separated by commas or semicolons outside quotes and angle brackets.
// The text between a "<" and the next ">" is one address (an item may hold several
// such pairs; display names around them are ignored); an item with no pair that
// holds an "@" is a bare address, taken whole. Angle brackets and separators inside
// a quoted display name are part of the name. A "<" left open gives the reason
// ("" otherwise): the address after it cannot be told from the text around it, and
// sending to the others alone would pass for success.
std::string AppendAddresses(const std::string& text, std::vector<std::string>& out)
{
    bool quoted = false;
    bool paired = false;   // the current item has had a "<"
    std::size_t item = 0;
    auto endItem = [&](std::size_t end) {
        std::string bare = text.substr(item, end - item);
        if (!paired && bare.find('@') != std::string::npos)
            out.push_back(tessaline::platform::Trimmed(bare));
        paired = false;
        item = end + 1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (InQuotes(text, i, quoted))
            continue;
        const char c = text[i];
        if (c == '<') {
            std::size_t gt = text.find('>', i + 1);
            if (gt == std::string::npos)
                return "'" + text + "' has a \"<\" without its \">\"";
            out.push_back(text.substr(i + 1, gt - i - 1));
            paired = true;
            i = gt;
        } else if (c == ',' || c == ';') {
            endItem(i);
        }
    }
    endItem(text.size());
    return std::string();
}

// From a display form to the bare address: the text between the first "<" and the
// ">" after it, or the whole text when there is no "<". A "<" left open gives "" and
// the reason in *problem.
std::string BareAddress(const std::string& from, std::string* problem)
{
    std::size_t lt = from.find('<');
    if (lt == std::string::npos)
        return from;
    std::size_t gt = from.find('>', lt + 1);
    if (gt == std::string::npos) {
        *problem = "sender '" + from + "' has a \"<\" without its \">\"";
        return std::string();
    }
    return from.substr(lt + 1, gt - lt - 1);
}

// Display names can be encoded; an address cannot, unless the server speaks
// SMTPUTF8, which this client does not ask for.
std::string NotAscii(const std::string& role, const std::string& address)
{
    return role + " address '" + address + "' holds characters outside ASCII; only its display name may";
}

// The charset goes into parameters and encoded-words, where only a token fits.
bool IsCharsetName(const std::string& name)
{
    static const std::string kAllowed = "!#$%&'+-^_`{}~";
    if (name.empty() || name.size() > 40)
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && kAllowed.find(static_cast<char>(c)) == std::string::npos)
            return false;
    return true;
}

// The envelope recipients of To, Cc and Bcc; a text with a "<" left open gives the
// reason in *problem (when given) and no recipients.
std::vector<std::string> Recipients(const PSendMail& mail, std::string* problem = nullptr)
{
    std::vector<std::string> recipients;
    const std::pair<const char*, PMBString> texts[] = {{"To", mail.To()}, {"Cc", mail.Cc()}, {"Bcc", mail.Bcc()}};
    for (const auto& [field, text] : texts) {
        const std::string why = AppendAddresses(text.Std(), recipients);
        if (!why.empty()) {
            if (problem)
                *problem = std::string("recipient text of ") + field + " " + why;
            return {};
        }
    }
    return recipients;
}

// Why address cannot go on a MAIL or RCPT line ("" when it can). A control
// character would end the command early; a space or an angle bracket outside quotes
// would close the path and let the rest pass as parameters (SIZE=..., BODY=...).
std::string AddressProblem(const std::string& role, const std::string& address)
{
    if (HasControl(address))
        return role + " address holds a control character";
    if (!tessaline::mime::IsAscii(address))
        return NotAscii(role, address);
    bool quoted = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (InQuotes(address, i, quoted))
            continue;
        const char c = address[i];
        if (c == ' ' || c == '<' || c == '>') {
            return role + " address '" + address + "' cannot be a mailbox: it holds " +
                   (c == ' ' ? std::string("a space") : std::string("\"") + c + "\"") + " outside quotes";
        }
    }
    if (quoted)
        return role + " address '" + address + "' cannot be a mailbox: a quote is left open";
    return std::string();
}

// The text with the two fields every message needs and the host may not have set:
// a Date of this moment where there is none, and a new Message-ID (replies and
// threading hang on it, and receivers that add none deliver without). Both go
// behind the other fields and into the text only: Date() still tells whether the
// host set a date, and each build gets an id of its own.
std::string AssembleWithIdentity(tessaline::mime::Message& message, const std::string& from,
                                 const std::string& charset)
{
    tessaline::mime::Headers& headers = message.GetHeaders();
    const bool addDate = !headers.HasDate();
    const bool addId = !headers.HasField("Message-ID");
    struct Added {
        tessaline::mime::Headers& headers;
        bool date, id;
        ~Added()
        {
            if (date)
                headers.RemoveField("Date");
            if (id)
                headers.RemoveField("Message-ID");
        }
    } added{headers, addDate, addId};
    if (addDate)
        headers.Date().FromCalendarTime(static_cast<std::uint32_t>(std::time(nullptr)));
    if (addId)
        headers.SetFieldBody("Message-ID", tessaline::mime::NewMessageId(from));
    // The text as SMTP carries it, so that a copy written to a file (--eml) is the
    // same bytes as the wire's before dot-stuffing.
    return tessaline::mime::WithCrLfLineEnds(message.Assemble({"Bcc"}, charset));
}

}  // namespace

bool PSendMail::BuildMessage(PMBString* text)
{
    try {
        SetLastError(PMBString());
        // Addresses become command lines: each must be a mailbox and nothing more.
        std::string problem;
        const std::vector<std::string> recipients = Recipients(*this, &problem);
        for (const std::string& to : recipients)
            if (problem.empty())
                problem = AddressProblem("recipient", to);
        std::string from;
        if (problem.empty())
            from = BareAddress(itsFrom.Std(), &problem);
        if (problem.empty())
            problem = AddressProblem("sender", from);
        if (!problem.empty()) {
            SetLastError(PMBString(problem));
            return false;
        }
        const std::string charset = NTessalineConfig::GetTextCharset().Std();
        if (!IsCharsetName(charset)) {
            SetLastError(PMBString("the setting \"Text charset\" holds '" + charset +
                                   "', which is no charset name (say utf-8, iso-8859-1, windows-1252, ...)"));
            return false;
        }
        SetFrom(PMBString(from));

        tessaline::mime::Headers& headers = itsMessage->GetHeaders();
        headers.SetFieldBody("To", itsTo.Std());
        headers.SetFieldBody("From", from);
        if (!itsSubject.IsEmpty())
            headers.SetFieldBody("Subject", itsSubject.Std());

        if (!CreateHeader()) {
            if (LastError().IsEmpty())
                SetLastError(PMBString("the message header could not be made"));
            return false;
        }
        if (!FormatMessage()) {
            if (LastError().IsEmpty())
                SetLastError(PMBString("the message could not be formatted"));
            return false;
        }
        // Every Bcc addressee would see the others if the field travelled.
        std::string assembled = AssembleWithIdentity(*itsMessage, from, charset);
        if (text)
            *text = PMBString(assembled);
        return true;
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("the message could not be built: ") + e.what()));
    } catch (...) {
        SetLastError(PMBString("the message could not be built"));
    }
    return false;
}

void PSendMail::SetTraceHandler(TraceHandler handler, void* context)
{
    itsTraceHandler = handler;
    itsTraceContext = context;
}

void PSendMail::SetProgressHandler(ProgressHandler handler, void* context)
{
    itsProgressHandler = handler;
    itsProgressContext = context;
}

bool PSendMail::SendMail(NMailServer* server)
{
    PMBString text;
    if (!BuildMessage(&text))
        return false;
    if (!server) {
        SetLastError(PMBString("no server"));
        return false;
    }
    try {
        tessaline::smtp::Watch watch;
        if (itsTraceHandler) {
            TraceHandler handler = itsTraceHandler;
            void* context = itsTraceContext;
            watch.trace = [handler, context](const std::string& line) { handler(context, line.c_str()); };
        }
        if (itsProgressHandler) {
            ProgressHandler handler = itsProgressHandler;
            void* context = itsProgressContext;
            watch.progress = [handler, context](std::uint64_t sent, std::uint64_t total) {
                return handler(context, sent, total);
            };
        }
        const std::string error = tessaline::smtp::Deliver(
            tessaline::smtp::ConnectionOf(server->GetCurrent()), {server->itsPassword, server->itsToken},
            itsFrom.Std(), Recipients(*this), text.Std(), watch);
        SetLastError(PMBString(error));
        return error.empty();
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("delivery failed: ") + e.what()));
    }
    return false;
}
