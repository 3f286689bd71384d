// Delivery of a message: envelope recipients from the address texts, the bare From
// address and the completed header; the dialogue itself is in smtp/Dialogue.
#include "PSendMail.h"

#include "NMailServer.h"
#include "NTessalineConfig.h"
#include "NPrefSection.h"
#include "PlatformFiles.h"
#include "Util.h"
#include "config/Checked.h"
#include "mail/FinishedMessage.h"
#include "address/InternationalAddress.h"
#include "mail/Envelope.h"
#include "mail/PSendMailImpl.h"
#include "mime/Message.h"
#include "mime/TextEncoding.h"
#include "servers/ServerConnection.h"
#include "servers/StoredLogin.h"
#include "smtp/DataEncoder.h"
#include "smtp/DataTransfer.h"
#include "smtp/Dialogue.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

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

// Where the comment that opens at text[at] ("(") closes: comments nest, and a
// backslash takes the next character with it; npos when it is left open.
std::size_t CommentEnd(const std::string& text, std::size_t at)
{
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '(')
            ++depth;
        else if (text[i] == ')' && --depth == 0)
            return i;
    }
    return std::string::npos;
}

// The text with each comment outside quotes ("ann@x.test (at work)") a space, as
// the envelope reads it; the field keeps them. "" with the reason in *problem when
// a "(" is left open.
std::string WithoutComments(const std::string& text, std::string* problem)
{
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t from = i;
        if (InQuotes(text, i, quoted) || text[i] != '(') {
            out.append(text, from, i + 1 - from);
            continue;
        }
        i = CommentEnd(text, i);
        if (i == std::string::npos) {
            *problem = "'" + text + "' has a \"(\" without its \")\"";
            return std::string();
        }
        out += ' ';
    }
    return out;
}

// The items of an address text, in the order in which they stand: separated by
// commas or semicolons outside quotes, comments and angle brackets (angle brackets
// and separators inside a quoted display name or a comment are part of it). A "<"
// or "(" left open gives the reason ("" otherwise): the address after it cannot be
// told from the text around it, and sending to the others alone would pass for
// success.
std::string SplitItems(const std::string& text, std::vector<std::string>& items)
{
    bool quoted = false;
    std::size_t item = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (InQuotes(text, i, quoted))
            continue;
        const char c = text[i];
        if (c == '(') {
            i = CommentEnd(text, i);
            if (i == std::string::npos)
                return "'" + text + "' has a \"(\" without its \")\"";
        } else if (c == '<') {
            const std::size_t gt = text.find('>', i + 1);
            if (gt == std::string::npos)
                return "'" + text + "' has a \"<\" without its \">\"";
            i = gt;
        } else if (c == ',' || c == ';') {
            items.push_back(text.substr(item, i - item));
            item = i + 1;
        }
    }
    items.push_back(text.substr(item));
    return std::string();
}

// Appends the addresses of one address text (SplitItems), in the order in which
// they stand, its comments left out. The text between a "<" and the next ">" is
// the item's address (a display name around it is ignored); an item with no pair is
// a bare address, taken whole, unless it is blank. A group's label ("Friends:",
// "undisclosed-recipients:") yields nothing. An item of two pairs
// ("<a@x.test> <b@x.test>") is no mailbox: its reason, as a reader could take it
// for one address or two.
std::string AppendAddresses(const std::string& text, std::vector<std::string>& out)
{
    std::vector<std::string> items;
    std::string why = SplitItems(text, items);
    if (!why.empty())
        return why;
    for (const std::string& written : items) {
        const std::string item = WithoutComments(written, &why);
        if (!why.empty())
            return why;
        bool quoted = false;
        bool paired = false;
        std::size_t from = 0;   // behind a group's label
        for (std::size_t i = 0; i < item.size(); ++i) {
            if (InQuotes(item, i, quoted))
                continue;
            if (item[i] == ':' && !paired) {
                from = i + 1;
                continue;
            }
            if (item[i] != '<')
                continue;
            if (paired)
                return "'" + tessaline::platform::Trimmed(written) +
                       "' holds two addresses in angle brackets; separate them by a comma";
            const std::size_t gt = item.find('>', i + 1);
            out.push_back(item.substr(i + 1, gt - i - 1));
            paired = true;
            i = gt;
        }
        const std::string bare = tessaline::platform::Trimmed(item.substr(from));
        if (!paired && !bare.empty())
            out.push_back(bare);
    }
    return std::string();
}

// From a display form to the bare address: the text between the first "<" and the
// ">" after it, or the whole text when there is no "<". A "<" left open gives "" and
// the reason in *problem.
std::string BareAddress(const std::string& written, std::string* problem)
{
    const std::string from = WithoutComments(written, problem);
    if (!problem->empty()) {
        *problem = "sender " + *problem;
        return std::string();
    }
    std::size_t lt = from.find('<');
    if (lt == std::string::npos)
        return tessaline::platform::Trimmed(from);
    std::size_t gt = from.find('>', lt + 1);
    if (gt == std::string::npos) {
        *problem = "sender '" + from + "' has a \"<\" without its \">\"";
        return std::string();
    }
    return from.substr(lt + 1, gt - lt - 1);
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

// Every Bcc addressee would see the others if the field travelled.
const std::set<std::string> kNeverSent = {"Bcc"};

bool IsPostmaster(const std::string& address)
{
    static const std::string kName = "postmaster";
    if (address.size() != kName.size())
        return false;
    for (std::size_t i = 0; i < kName.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != kName[i])
            return false;
    return true;
}

// Why a recipient of field has no mailbox to send to ("" when it has, or when
// AddressProblem will say what else is wrong with it). A name without "@"
// ("alice") was left out of the envelope while the field still showed it, so the
// mail went to the others alone and passed for delivered. Postmaster is the one
// mailbox every server must take without a domain.
std::string MissingDomain(const char* field, const std::string& address)
{
    if (HasControl(address))
        return std::string();
    bool quoted = false;
    std::size_t at = std::string::npos;
    for (std::size_t i = 0; i < address.size(); ++i)
        if (!InQuotes(address, i, quoted) && address[i] == '@')
            at = i;
    if (quoted || (at != std::string::npos && at > 0 && at + 1 < address.size()) || IsPostmaster(address))
        return std::string();
    return std::string("recipient '") + address + "' in " + field + " is no mail address: " +
           (at == std::string::npos ? "it has no \"@\"" : "it needs a name before the \"@\" and a domain after it");
}

// The envelope recipients of the To, Cc and Bcc texts given. With problem given, a
// text with a "<" left open, or a recipient without a mailbox and domain
// (MissingDomain), gives the reason there and no recipients.
std::vector<std::string> Recipients(const std::string& to, const std::string& cc, const std::string& bcc,
                                    std::string* problem = nullptr)
{
    std::vector<std::string> recipients;
    const std::pair<const char*, const std::string&> texts[] = {{"To", to}, {"Cc", cc}, {"Bcc", bcc}};
    for (const auto& [field, text] : texts) {
        const std::size_t first = recipients.size();
        const std::string why = AppendAddresses(text, recipients);
        if (!why.empty()) {
            if (problem)
                *problem = std::string("recipient text of ") + field + " " + why;
            return {};
        }
        for (std::size_t i = first; problem && i < recipients.size(); ++i) {
            *problem = MissingDomain(field, recipients[i]);
            if (!problem->empty())
                return {};
        }
    }
    return recipients;
}

// Why a text the host gave for an address field cannot be used as it stands: a line
// break in it would end the field and begin another. "a@x.test\r\nBcc: evil@x.test"
// read as a group named "a@x.test Bcc" whose one member was evil@x.test, and went
// to evil@x.test alone. "" when it has none.
std::string LineBreakProblem(const char* role, const char* field, const std::string& text)
{
    if (text.find_first_of("\r\n") == std::string::npos)
        return std::string();
    return std::string(role) + " text of " + field + " holds a line break (the control character CR or LF), " +
           "where the field would end and another begin; give the addresses on one line, separated by commas";
}

// Why a text the host gave for a field is not text of charset, where that can be
// told: in UTF-8, bytes that are no character went out inside an encoded-word that
// no reader decodes. The addresses are judged as they go on the wire (ToWire); this
// finds the rest, display names and the subject. "" when nothing is wrong.
std::string CharsetProblem(const char* field, const std::string& text, const std::string& charset)
{
    if (!tessaline::mime::SameCharset(charset, "utf-8"))
        return std::string();
    const std::size_t at = tessaline::mime::InvalidUtf8At(text);
    if (at == std::string::npos)
        return std::string();
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[at]));
    return std::string("the ") + field + " text is not valid " + charset + " text: the bytes from octet " +
           std::to_string(at + 1) + " (" + byte + ") are no UTF-8 character; give the text in UTF-8, or its " +
           "charset in the setting \"Text charset\"";
}

// The envelope recipients of the host's To, Cc and Bcc texts, as Recipients above;
// a text with a line break gives only the reason.
std::vector<std::string> Recipients(const PSendMail& mail, std::string* problem = nullptr)
{
    if (problem) {
        const std::pair<const char*, std::string> texts[] = {
            {"To", mail.To().Std()}, {"Cc", mail.Cc().Std()}, {"Bcc", mail.Bcc().Std()}};
        for (const auto& [field, text] : texts) {
            *problem = LineBreakProblem("recipient", field, text);
            if (!problem->empty())
                return {};
        }
    }
    return Recipients(mail.To().Std(), mail.Cc().Std(), mail.Bcc().Std(), problem);
}

// Why an address in its wire form is longer than a server must take: over 64
// octets before the "@", a label of its domain over 63, or over 254 in all (a path
// of 256 with its brackets; RFC 5321 4.5.3.1); "" when it is not. An address
// literal ("[192.0.2.1]") has no labels.
std::string LengthProblem(const std::string& role, const std::string& address, const std::string& wire)
{
    constexpr std::size_t kLocalPart = 64, kLabel = 63, kAddress = 254;
    const std::string why = role + " address '" + address + "' cannot be a mailbox: ";
    const std::size_t at = wire.rfind('@');
    if (at != std::string::npos && at > kLocalPart)
        return why + "the part before its \"@\" is " + std::to_string(at) + " octets long, over the " +
               std::to_string(kLocalPart) + " a server must take";
    if (wire.size() > kAddress)
        return why + "it is " + std::to_string(wire.size()) + " octets long, over the " + std::to_string(kAddress) +
               " a server must take";
    if (at == std::string::npos || wire.compare(at + 1, 1, "[") == 0)
        return std::string();
    for (std::size_t start = at + 1; start <= wire.size();) {
        const std::size_t dot = std::min(wire.find('.', start), wire.size());
        if (dot - start > kLabel)
            return why + "its domain has a label of " + std::to_string(dot - start) + " octets ('" +
                   wire.substr(start, dot - start) + "'), over the " + std::to_string(kLabel) + " a label may have";
        start = dot + 1;
    }
    return std::string();
}

// Why address cannot go on a MAIL or RCPT line ("" when it can); *wire (when
// the address can) is its wire form (see mail/InternationalAddress.h). A control
// character would end the command early; a space or an angle bracket outside quotes
// would close the path and let the rest pass as parameters (SIZE=..., BODY=...).
std::string AddressProblem(const std::string& role, const std::string& address, const std::string& charset,
                           tessaline::address::WireAddress* wire)
{
    if (HasControl(address))
        return role + " address holds a control character";
    *wire = tessaline::address::ToWire(address, charset);
    if (!wire->problem.empty())
        return role + " " + wire->problem;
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
    return LengthProblem(role, address, wire->text);
}

// The address's wire form as the envelope takes it, with what a reader of the trace
// and a server without SMTPUTF8 must be told; the reason it cannot go ("" when it can).
std::string EnvelopeAddress(tessaline::mail::Envelope& envelope, const char* role, const std::string& address,
                            const std::string& charset, std::string* wireText)
{
    tessaline::address::WireAddress wire;
    std::string why = AddressProblem(role, address, charset, &wire);
    if (why.empty() && wire.text != address)
        envelope.typed.emplace_back(wire.text, address);
    if (why.empty() && wire.needsUtf8 && envelope.utf8Address.empty())
        envelope.utf8Address =
            std::string(role) + " address '" + address + "' has characters outside ASCII before its \"@\"";
    *wireText = wire.text;
    return why;
}

// Every recipient into the envelope, or the reason of the first that cannot go.
std::string AddRecipients(tessaline::mail::Envelope& envelope, const std::vector<std::string>& recipients,
                          const std::string& charset)
{
    for (const std::string& to : recipients) {
        std::string wire;
        const std::string why = EnvelopeAddress(envelope, "recipient", to, charset, &wire);
        if (!why.empty())
            return why;
        envelope.recipients.push_back(wire);
    }
    return std::string();
}

std::string AddSender(tessaline::mail::Envelope& envelope, const std::string& from, const std::string& charset)
{
    return EnvelopeAddress(envelope, "sender", from, charset, &envelope.from);
}

// The two fields every message needs and the host may not have set: a Date of this
// moment where there is none, and a new Message-ID (replies and threading hang on
// it, and receivers that add none deliver without). Both go behind the other fields
// and into the text only: Date() still tells whether the host set a date, and each
// build gets an id of its own. Made once per build, so that a text written twice
// (measured, then sent) is the same text both times.
// The Cc field, which the host reads back, travels with its addresses in their
// wire form in the same way: put in for the writing only.
class Identity {
public:
    Identity(const tessaline::mime::Message& message, const tessaline::mail::Envelope& envelope)
        : itsAddDate(!message.GetHeaders().HasDate()),
          itsAddId(!message.GetHeaders().HasField("Message-ID")),
          itsTime(static_cast<std::uint32_t>(std::time(nullptr))),
          itsId(itsAddId ? tessaline::mime::NewMessageId(envelope.from) : std::string()),
          itsCc(envelope.ccField)
    {
    }

    // Writes the message (Bcc left out) with the fields in it, and takes them out
    // again whatever happens.
    template <class Write>
    auto With(tessaline::mime::Message& message, Write write) const
    {
        tessaline::mime::Headers& headers = message.GetHeaders();
        struct Added {
            tessaline::mime::Headers& headers;
            bool date, id;
            bool cc;
            std::string hostCc;
            ~Added()
            {
                if (date)
                    headers.RemoveField("Date");
                if (id)
                    headers.RemoveField("Message-ID");
                if (cc)
                    headers.SetFieldBody("Cc", hostCc);
            }
        } added{headers, itsAddDate, itsAddId, headers.HasField("Cc"), headers.FieldBody("Cc")};
        if (added.cc)
            headers.SetFieldBody("Cc", itsCc);
        if (itsAddDate)
            headers.Date().FromCalendarTime(itsTime);
        if (itsAddId)
            headers.SetFieldBody("Message-ID", itsId);
        return write();
    }

private:
    bool itsAddDate;
    bool itsAddId;
    std::uint32_t itsTime;
    std::string itsId;
    std::string itsCc;
};

// text (an address field as the host wrote it) with each address of the envelope
// in its wire form; the longest first, so that no address is taken for a piece of
// a longer one.
std::string InWireForm(std::string text, const tessaline::mail::Envelope& envelope)
{
    std::vector<std::pair<std::string, std::string>> changes = envelope.typed;
    std::sort(changes.begin(), changes.end(),
              [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    for (const auto& [wire, typed] : changes)
        for (std::size_t at = text.find(typed); at != std::string::npos; at = text.find(typed, at + wire.size()))
            text.replace(at, typed.size(), wire);
    return text;
}

}  // namespace

bool PSendMail::AddressItems(const PMBString& text, std::vector<PMBString>* items, PMBString* why)
{
    try {
        std::vector<std::string> found;
        const std::string problem = SplitItems(text.Std(), found);
        if (why)
            *why = PMBString(problem);
        if (!problem.empty())
            return false;
        if (items) {
            items->clear();
            for (const std::string& item : found) {
                const std::string trimmed = tessaline::platform::Trimmed(item);
                if (!trimmed.empty())
                    items->push_back(PMBString(trimmed));
            }
        }
        return true;
    } catch (const std::exception& e) {
        if (why)
            *why = PMBString(e.what());
    }
    return false;
}

bool PSendMail::PrepareMessage(std::string* charsetOut, tessaline::mail::Envelope* envelopeOut,
                               const std::string* known)
{
    try {
        NPrefReadScope settings;   // one store connection for every setting the message reads
        SetLastError(PMBString(), PFailureKind::kNone, PFailureStep::kNone);
        const std::string charset =
            known ? *known : tessaline::config::Checked(NTessalineConfig::GetTextCharset()).Std();
        if (!IsCharsetName(charset)) {
            SetLastError(PMBString("the setting \"Text charset\" holds '" + charset +
                                   "', which is no charset name (say utf-8, iso-8859-1, windows-1252, ...)"),
                         PFailureKind::kSettings, PFailureStep::kSettings);
            return false;
        }
        // Addresses become command lines: each must be a mailbox and nothing more.
        tessaline::mail::Envelope envelope;
        std::string problem;
        const std::vector<std::string> recipients = Recipients(*this, &problem);
        if (problem.empty())
            problem = AddRecipients(envelope, recipients, charset);
        std::string from;
        const std::string given = itsImpl->fromGiven.Std();
        if (problem.empty())
            problem = LineBreakProblem("sender", "From", given);
        if (problem.empty())
            from = BareAddress(given, &problem);
        if (problem.empty())
            problem = AddSender(envelope, from, charset);
        if (!problem.empty()) {
            SetLastError(PMBString(problem), PFailureKind::kMessage, PFailureStep::kAddress);
            return false;
        }
        const std::pair<const char*, std::string> texts[] = {{"Subject", itsSubject.Std()},
                                                             {"To", itsTo.Std()},
                                                             {"Cc", Cc().Std()},
                                                             {"Bcc", Bcc().Std()},
                                                             {"From", given}};
        for (const auto& [field, text] : texts)
            if (problem.empty())
                problem = CharsetProblem(field, text, charset);
        if (!problem.empty()) {
            SetLastError(PMBString(problem), PFailureKind::kMessage, PFailureStep::kMessage);
            return false;
        }
        itsFrom = PMBString(from);
        itsBuildCharset = charset;

        // The envelope takes the bare address; the field keeps the display name the
        // host gave, which the field writer encodes as it does To's.
        tessaline::mime::Headers& headers = itsMessage->GetHeaders();
        headers.SetFieldBody("To", InWireForm(itsTo.Std(), envelope));
        headers.SetFieldBody("From", InWireForm(given, envelope));
        envelope.ccField = InWireForm(Cc().Std(), envelope);
        if (!itsSubject.IsEmpty())
            headers.SetFieldBody("Subject", itsSubject.Std());

        if (!CreateHeader()) {
            if (LastError().IsEmpty())
                SetLastError(PMBString("the message header could not be made"), PFailureKind::kMessage,
                             PFailureStep::kMessage);
            return false;
        }
        if (!FormatMessage()) {
            if (LastError().IsEmpty())
                SetLastError(PMBString("the message could not be formatted"), PFailureKind::kMessage,
                             PFailureStep::kMessage);
            return false;
        }
        // The Date text and the boundaries are those of this attempt, whether or not
        // the text is ever written.
        itsMessage->Prepare(charset);
        *charsetOut = charset;
        *envelopeOut = std::move(envelope);
        return true;
    } catch (const std::exception& e) {
        // What throws on the way is the platform layer: a file or the preference tree.
        SetLastError(PMBString(std::string("the message could not be built: ") + e.what()),
                     tessaline::config::KindOf(e, PFailureKind::kFile),
                     tessaline::config::StepOf(e, PFailureStep::kFile));
    } catch (...) {
        SetLastError(PMBString("the message could not be built"), PFailureKind::kInternal, PFailureStep::kMessage);
    }
    return false;
}

namespace {

// The text as SMTP carries it before dot-stuffing, every line ended by CR LF, so
// that a copy handed back or written to a file (--eml) is the wire's bytes; written
// to sink in pieces as it is made.
void WriteText(tessaline::mime::Message& message, const Identity& identity, const std::string& charset,
               const tessaline::smtp::DataEncoder::Sink& sink)
{
    using tessaline::smtp::DataEncoder;
    DataEncoder text(sink, DataEncoder::kDefaultCapacity, DataEncoder::Form::kFile);
    identity.With(message, [&] { message.Write(text, kNeverSent, charset); });
    text.Finish();
}

}  // namespace

bool PSendMail::BuildMessage(PMBString* text)
{
    tessaline::mail::Envelope envelope;
    return BuildMessage(text, &envelope);
}

bool PSendMail::BuildMessage(PMBString* text, tessaline::mail::Envelope* envelopeOut)
{
    std::string charset;
    tessaline::mail::Envelope& envelope = *envelopeOut;
    if (!PrepareMessage(&charset, &envelope))
        return false;
    if (!text)
        return true;
    try {
        tessaline::mime::Message& message = *itsMessage;
        const Identity identity(message, envelope);
        // One string of the final size, give or take the CRs added to bare line ends
        // (a few per line of text, none in the base64 parts).
        const std::size_t size = identity.With(message, [&] { return message.Size(kNeverSent, charset); });
        std::string built;
        built.reserve(size + size / 64 + 4096);
        WriteText(message, identity, charset, [&built](const char* data, std::size_t n) { built.append(data, n); });
        *text = PMBString(std::move(built));
        return true;
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("the message could not be built: ") + e.what()),
                     tessaline::config::KindOf(e, PFailureKind::kFile),
                     tessaline::config::StepOf(e, PFailureStep::kFile));
    }
    return false;
}

bool PSendMail::MessageSize(std::uint64_t* size)
{
    std::uint64_t wire = 0;
    return MeasureMessage(size, &wire);
}

bool PSendMail::MeasureMessage(std::uint64_t* size, std::uint64_t* wire)
{
    std::string charset;
    tessaline::mail::Envelope envelope;
    if (!PrepareMessage(&charset, &envelope))
        return false;
    try {
        tessaline::mime::Message& message = *itsMessage;
        const Identity identity(message, envelope);
        const tessaline::smtp::DataSize measured = tessaline::smtp::MeasureData([&](tessaline::mime::Output& out) {
            identity.With(message, [&] { message.Write(out, kNeverSent, charset); });
        });
        if (size)
            *size = measured.message;
        if (wire)
            *wire = measured.wire;
        return true;
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("the message could not be measured: ") + e.what()),
                     tessaline::config::KindOf(e, PFailureKind::kFile), tessaline::config::StepOf(e, PFailureStep::kFile));
    }
    return false;
}

bool PSendMail::WriteMessage(const PMBString& path)
{
    std::string charset;
    tessaline::mail::Envelope envelope;
    if (!PrepareMessage(&charset, &envelope))
        return false;
    const std::string native = tessaline::platform::NativePath(path.Std());
    std::FILE* file = std::fopen(native.c_str(), "wb");
    if (!file) {
        SetLastError(PMBString("cannot write " + native + ": " + std::strerror(errno)), PFailureKind::kFile,
                     PFailureStep::kFile);
        return false;
    }
    // Only a file of our making is taken away again: a device or a pipe named as the
    // target (/dev/stdout) stays.
    struct stat status;
    const bool regular = ::fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    std::string error;
    try {
        tessaline::mime::Message& message = *itsMessage;
        WriteText(message, Identity(message, envelope), charset, [&](const char* data, std::size_t n) {
            if (std::fwrite(data, 1, n, file) != n)
                throw std::runtime_error("cannot write " + native + ": " + std::strerror(errno));
        });
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (std::fclose(file) != 0 && error.empty())
        error = "cannot write " + native + ": " + std::strerror(errno);
    if (error.empty())
        return true;
    if (regular)
        std::remove(native.c_str());
    SetLastError(PMBString(error), PFailureKind::kFile, PFailureStep::kFile);
    return false;
}

namespace {

tessaline::smtp::SmtpClient::Trace TraceTo(PSendMail::TraceHandler handler, void* context)
{
    return [handler, context](const std::string& line) { handler(context, line.c_str()); };
}

// The user knows the addresses as typed, not in their wire form: a MAIL or RCPT
// line of the conversation shows the typed form behind it.
std::function<std::string(const std::string&)> AsTyped(const tessaline::mail::Envelope& envelope)
{
    if (envelope.typed.empty())
        return nullptr;
    return [typed = envelope.typed](const std::string& line) {
        std::string shown = line;
        if (shown.rfind("C: MAIL FROM:", 0) == 0 || shown.rfind("C: RCPT TO:", 0) == 0)
            for (const auto& [wire, as] : typed)
                if (shown.find("<" + wire + ">") != std::string::npos) {
                    shown += " (" + as + ")";
                    break;
                }
        return shown;
    };
}

}  // namespace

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

// One message over a session: its own progress handler, and its own trace when the
// session's conversation is not already the message's.
bool PSendMail::SendOver(tessaline::smtp::Session& session, const tessaline::mail::Envelope& envelope,
                         const std::function<void(tessaline::mime::Output&)>& write, bool ownTrace)
{
    try {
        tessaline::smtp::Watch watch;
        if (itsTraceHandler && ownTrace)
            watch.trace = TraceTo(itsTraceHandler, itsTraceContext);
        watch.shown = AsTyped(envelope);
        if (itsProgressHandler) {
            ProgressHandler handler = itsProgressHandler;
            void* context = itsProgressContext;
            watch.progress = [handler, context](std::uint64_t sent, std::uint64_t total) {
                return handler(context, sent, total);
            };
        }
        const tessaline::smtp::Outcome outcome =
            session.Send(envelope.from, envelope.recipients, {envelope.utf8Address, envelope.eightBit}, write, watch);
        SetLastError(PMBString(outcome.reason), outcome.kind, outcome.step);
        return !outcome.Failed();
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("delivery failed: ") + e.what()), PFailureKind::kInternal,
                     PFailureStep::kNone);
    } catch (...) {
        SetLastError(PMBString("delivery failed"), PFailureKind::kInternal, PFailureStep::kNone);
    }
    return false;
}

bool PSendMail::SendPrepared(tessaline::smtp::Session& session, const std::string& charset,
                             const tessaline::mail::Envelope& envelope, bool ownTrace)
{
    try {
        // The text is written only once the server takes the data, straight onto the
        // connection: a photo mail is never held whole in memory.
        tessaline::mime::Message& message = *itsMessage;
        const Identity identity(message, envelope);
        return SendOver(
            session, envelope,
            [&](tessaline::mime::Output& out) {
                identity.With(message, [&] { message.Write(out, kNeverSent, charset); });
            },
            ownTrace);
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("delivery failed: ") + e.what()), PFailureKind::kInternal,
                     PFailureStep::kNone);
    }
    return false;
}

bool PSendMail::Deliver(NMailServer* server, const std::function<bool(tessaline::smtp::Session&)>& send)
{
    if (!server) {
        SetLastError(PMBString("no server"), PFailureKind::kSettings, PFailureStep::kNoServer);
        return false;
    }
    if (!server->GetCurrent() && !server->itsStoreError.empty()) {
        SetLastError(PMBString(server->itsStoreError), PFailureKind::kSettings, PFailureStep::kSettings);
        return false;
    }
    try {
        tessaline::smtp::Session session(tessaline::servers::CurrentConnection(*server),
                                         NMailServerLogin::Of(*server));
        // The whole conversation, greeting and login included, is this message's.
        if (itsTraceHandler)
            session.SetTrace(TraceTo(itsTraceHandler, itsTraceContext));
        const tessaline::smtp::Outcome opened = session.Open();
        if (opened.Failed()) {
            SetLastError(PMBString(opened.reason), opened.kind, opened.step);
            return false;
        }
        const bool sent = send(session);
        const tessaline::smtp::Outcome closing = session.Close();
        if (sent && closing.Failed()) {
            SetLastError(PMBString(closing.reason), closing.kind, closing.step);
            return false;
        }
        return sent;
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("delivery failed: ") + e.what()), PFailureKind::kInternal,
                     PFailureStep::kNone);
    } catch (...) {
        SetLastError(PMBString("delivery failed"), PFailureKind::kInternal, PFailureStep::kNone);
    }
    return false;
}

bool PSendMail::SendMail(NMailServer* server)
{
    std::string charset;
    tessaline::mail::Envelope envelope;
    if (!PrepareMessage(&charset, &envelope))
        return false;
    return Deliver(server, [&](tessaline::smtp::Session& session) {
        return SendPrepared(session, charset, envelope, false);
    });
}

bool PSendMail::SendFinishedMessage(NMailServer* server, const PMBString& message, bool removeBcc)
{
    try {
        SetLastError(PMBString(), PFailureKind::kNone, PFailureStep::kNone);
        using tessaline::mail::FieldBodies;
        const std::string& text = message.Std();
        // The texts set here stand for the envelope the user gives; without them the
        // message's own fields are the envelope, as sendmail -t reads them.
        const bool given = !To().IsEmpty() || !Cc().IsEmpty() || !Bcc().IsEmpty();
        std::string problem;
        const std::vector<std::string> recipients =
            given ? Recipients(*this, &problem)
                  : Recipients(FieldBodies(text, "To"), FieldBodies(text, "Cc"), FieldBodies(text, "Bcc"), &problem);
        // A text that is no address is the address's failure; a message without an
        // address at all is the message's.
        PFailureStep step = PFailureStep::kAddress;
        if (problem.empty() && recipients.empty()) {
            problem = given ? "no recipient was given" : "the message names no recipient in To, Cc or Bcc";
            step = PFailureStep::kMessage;
        }
        // The addresses go on the wire as a composed mail's do (a domain outside ASCII
        // as its A-label); the message's own bytes are not touched.
        tessaline::mail::Envelope envelope;
        if (problem.empty())
            problem = AddRecipients(envelope, recipients, "utf-8");
        if (problem.empty())
            problem = LineBreakProblem("sender", "From", itsFrom.Std());
        if (problem.empty()) {
            std::vector<std::string> senders;
            const std::string fromText = itsFrom.IsEmpty() ? FieldBodies(text, "From") : itsFrom.Std();
            const std::string why = AppendAddresses(fromText, senders);
            if (why.empty() && senders.empty())
                step = PFailureStep::kMessage;
            problem = !why.empty()        ? "sender text " + why
                      : senders.empty() ? std::string(itsFrom.IsEmpty() ? "the message has no From address"
                                                                        : "no sender address was given")
                                        : AddSender(envelope, senders[0], "utf-8");
        }
        const std::string sent = removeBcc ? tessaline::mail::WithoutFields(text, "Bcc") : text;
        // Declared as the bytes need it, as a composed mail's addresses are; what no
        // server takes stops here.
        const tessaline::mail::WireNeeds needs = tessaline::mail::NeedsOf(sent);
        if (problem.empty() && !needs.problem.empty()) {
            problem = needs.problem;
            step = PFailureStep::kMessage;
        }
        if (envelope.utf8Address.empty())
            envelope.utf8Address = needs.utf8;
        envelope.eightBit = needs.eightBit;
        if (!problem.empty()) {
            SetLastError(PMBString(problem), PFailureKind::kMessage, step);
            return false;
        }
        return Deliver(server, [&](tessaline::smtp::Session& session) {
            return SendOver(
                session, envelope, [&sent](tessaline::mime::Output& out) { out.Write(sent.data(), sent.size()); },
                false);
        });
    } catch (const std::exception& e) {
        SetLastError(PMBString(std::string("delivery failed: ") + e.what()), PFailureKind::kInternal,
                     PFailureStep::kNone);
    } catch (...) {
        SetLastError(PMBString("delivery failed"), PFailureKind::kInternal, PFailureStep::kNone);
    }
    return false;
}
