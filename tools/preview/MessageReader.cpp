// The preview's message reader. Poco's multipart reader is not used here: on an
// unclosed part ending in 0xFF, on an inner multipart left open at its parent's end
// and on an inner part reusing its parent's boundary it never returns, and an empty
// boundary makes it fail an assertion. This one cuts each multipart into slices of
// the input first and reads each slice on its own, so a part can never reach past
// the delimiters of the parts around it.
#include "preview/MessageReader.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Exception.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/QuotedPrintableDecoder.h>
#include <Poco/StreamCopier.h>
#include <Poco/TextConverter.h>
#include <Poco/TextEncoding.h>
#include <Poco/UTF8Encoding.h>
#include <idn2.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tool {
namespace preview {

namespace {

bool SameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One line of the input, without its LF (and CR); at moves past it.
std::string_view NextLine(std::string_view text, std::size_t& at)
{
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(at, end - at);
    at = lf == std::string_view::npos ? text.size() : lf + 1;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// An entity's header and body as slices of the input; its fields are looked up in
// the header text when asked for, so a header of many fields costs no memory.
struct Entity {
    std::string_view header;
    std::string_view body;

    // The first field of that name, folded lines joined; "" when absent.
    std::string Get(std::string_view name, bool* found = nullptr) const
    {
        std::string value;
        bool in = false;
        std::size_t at = 0;
        while (at < header.size()) {
            std::string_view line = NextLine(header, at);
            if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                // Unfolding takes out the line break only: the blanks stay.
                if (in)
                    value.append(line);
                continue;
            }
            if (in)
                break;
            const std::size_t colon = line.find(':');
            if (colon != std::string_view::npos && SameWord(Trim(line.substr(0, colon)), name)) {
                in = true;
                value.assign(Trim(line.substr(colon + 1)));
            }
        }
        if (found)
            *found = in;
        return std::string(Trim(value));
    }
};

// The header runs up to the first empty line. A line that is neither a field nor the
// continuation of one ends it too and is the body's first line, so that nothing of
// a message without a proper header goes unseen.
Entity SplitEntity(std::string_view text)
{
    std::size_t at = 0;
    std::size_t headerEnd = 0;
    bool inField = false;
    while (at < text.size()) {
        const std::size_t lineStart = at;
        std::string_view line = NextLine(text, at);
        if (line.empty()) {
            headerEnd = lineStart;
            break;
        }
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        const std::size_t colon = line.find(':');
        if (continuation ? !inField : colon == std::string_view::npos || Trim(line.substr(0, colon)).empty()) {
            at = headerEnd = lineStart;
            break;
        }
        inField = true;
        headerEnd = at;
    }
    return {text.substr(0, headerEnd), text.substr(at)};
}

struct ContentType {
    std::string type = "text";   // lower case
    std::string subtype = "plain";
    std::vector<std::pair<std::string, std::string>> params;   // names lower case

    std::string Param(std::string_view name) const
    {
        for (const auto& p : params)
            if (p.first == name)
                return p.second;
        return std::string();
    }
    bool HasParam(std::string_view name) const
    {
        return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
    }
};

// "type/subtype; name=value; name="quoted \" value"". A field without a slash keeps
// the default type, as the standard asks for a type that cannot be read.
ContentType ParseContentType(std::string_view text)
{
    ContentType ct;
    const std::size_t semicolon = std::min(text.find(';'), text.size());
    std::string_view value = Trim(text.substr(0, semicolon));
    const std::size_t slash = value.find('/');
    if (slash != std::string_view::npos && !Trim(value.substr(0, slash)).empty() &&
        !Trim(value.substr(slash + 1)).empty()) {
        ct.type = Lower(Trim(value.substr(0, slash)));
        ct.subtype = Lower(Trim(value.substr(slash + 1)));
    }
    std::size_t at = semicolon;
    while (at < text.size()) {
        ++at;   // past the ';'
        const std::size_t nextSemicolon = std::min(text.find(';', at), text.size());
        const std::size_t eq = text.substr(at, nextSemicolon - at).find('=');
        if (eq == std::string_view::npos) {
            at = nextSemicolon;
            continue;
        }
        std::string name = Lower(Trim(text.substr(at, eq)));
        std::size_t v = at + eq + 1;
        while (v < text.size() && IsBlank(text[v]))
            ++v;
        std::string val;
        if (v < text.size() && text[v] == '"') {
            for (++v; v < text.size() && text[v] != '"'; ++v) {
                if (text[v] == '\\' && v + 1 < text.size())
                    ++v;
                val += text[v];
            }
            at = std::min(text.find(';', v), text.size());
        } else {
            const std::size_t end = std::min(text.find(';', v), text.size());
            val = std::string(Trim(text.substr(v, end - v)));
            at = end;
        }
        ct.params.emplace_back(std::move(name), std::move(val));
    }
    return ct;
}

// The transfer encoding undone; false when the text is not what its encoding says.
bool Decode(std::string_view body, const std::string& encoding, std::string& out)
{
    const std::string e = Lower(Trim(encoding));
    out.clear();
    if (e != "base64" && e != "quoted-printable") {
        out.assign(body);
        return true;
    }
    try {
        std::istringstream in{std::string(body)};
        if (e == "base64") {
            // Poco's decoder stops in silence at a letter that is not base64: what
            // it leaves unread tells.
            Poco::Base64Decoder decoder(in);
            Poco::StreamCopier::copyToString(decoder, out);
            in.clear();
            for (char c; in.get(c);)
                if (!IsBlank(c))
                    return false;
        } else {
            Poco::Net::QuotedPrintableDecoder decoder(in);
            Poco::StreamCopier::copyToString(decoder, out);
        }
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

// One encoded word "=?charset?Q?text?=" (or B) at the start of text: its length,
// charset and decoded bytes; 0 when text does not start with a well-formed one.
std::size_t EncodedWordAt(std::string_view text, std::string& charset, std::string& bytes)
{
    if (text.compare(0, 2, "=?") != 0)
        return 0;
    const std::size_t q1 = text.find('?', 2);
    if (q1 == std::string_view::npos || q1 == 2 || q1 + 2 >= text.size() || text[q1 + 2] != '?')
        return 0;
    const std::size_t end = text.find("?=", q1 + 3);
    if (end == std::string_view::npos)
        return 0;
    const std::string_view name = text.substr(2, q1 - 2);
    const std::string_view payload = text.substr(q1 + 3, end - q1 - 3);
    // Blanks inside the text are wrong but common, and readers take them.
    if (std::any_of(name.begin(), name.end(), IsBlank))
        return 0;
    const char encoding = static_cast<char>(std::tolower(static_cast<unsigned char>(text[q1 + 1])));
    if (encoding == 'q') {
        // Q is quoted-printable with "_" for a space ("=5F" stays an underscore).
        std::string underscores(payload);
        std::replace(underscores.begin(), underscores.end(), '_', ' ');
        if (!Decode(underscores, "quoted-printable", bytes))
            return 0;
    } else if (encoding != 'b' || !Decode(payload, "base64", bytes)) {
        return 0;
    }
    // RFC 2231 lets a language follow the charset: "utf-8*de".
    charset = Lower(name.substr(0, name.find('*')));
    return end + 2;
}

// The page is UTF-8, and so is the text of a srcdoc frame whatever its own meta
// element says: a text in another charset Poco knows is converted (a letter it
// cannot map becomes "?"); an unknown charset is left as it is.
std::string ToUtf8(std::string text, const std::string& charset)
{
    const std::string name = Lower(Trim(charset));
    if (name.empty() || name == "utf-8" || name == "us-ascii")
        return text;
    Poco::TextEncoding::Ptr from = Poco::TextEncoding::find(name);
    if (!from)
        return text;
    Poco::UTF8Encoding utf8;
    Poco::TextConverter converter(*from, utf8);
    std::string converted;
    converter.convert(text, converted);
    return converted;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Size(std::size_t bytes)
{
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// A delimiter line: "--" boundary at a line start, then "--" for the last one, or
// nothing but blanks up to the line end.
struct Delimiter {
    std::size_t lineStart;   // where the line break before it begins (or 0)
    std::size_t start;       // of "--boundary"
    std::size_t next;        // first byte after its line
    bool closing;
};

bool FindDelimiter(std::string_view body, const std::string& dash, std::size_t from, Delimiter& d)
{
    for (std::size_t at = body.find(dash, from); at != std::string_view::npos; at = body.find(dash, at + 1)) {
        if (at != 0 && body[at - 1] != '\n')
            continue;
        std::size_t after = at + dash.size();
        const bool closing = body.compare(after, 2, "--") == 0;
        if (closing)
            after += 2;
        std::size_t end = after;
        while (end < body.size() && (body[end] == ' ' || body[end] == '\t' || body[end] == '\r'))
            ++end;
        if (!closing && end < body.size() && body[end] != '\n')
            continue;   // a longer word that begins with the boundary
        d.start = at;
        d.lineStart = at == 0 ? 0 : (at >= 2 && body[at - 2] == '\r' ? at - 2 : at - 1);
        const std::size_t lf = body.find('\n', after);
        d.next = lf == std::string_view::npos ? body.size() : lf + 1;
        d.closing = closing;
        return true;
    }
    return false;
}

// An RFC 2231 parameter as its sender meant it: the pieces "name*0", "name*1*", ...
// put together in their order, the percent-encoded ones decoded from the charset the
// first one names; else "name*" on its own; else the plain value, whose encoded words
// (as many senders write them) are decoded. "" when the parameter is absent.
std::string ParameterText(const ContentType& ct, const std::string& name)
{
    std::string charset;
    std::string bytes;
    bool found = false;
    auto percentDecoded = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int hi = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
            const int lo = hi >= 0 ? HexDigit(text[i + 2]) : -1;
            if (lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    // "charset'language'text" of the first extended piece.
    auto takeCharset = [&](std::string_view value) {
        const std::size_t q1 = value.find('\'');
        const std::size_t q2 = q1 == std::string_view::npos ? q1 : value.find('\'', q1 + 1);
        if (q2 == std::string_view::npos)
            return value;
        charset.assign(value.substr(0, q1));
        return value.substr(q2 + 1);
    };
    for (unsigned index = 0;; ++index) {
        const std::string piece = name + "*" + std::to_string(index);
        if (ct.HasParam(piece)) {
            bytes += ct.Param(piece);
        } else if (ct.HasParam(piece + "*")) {
            const std::string value = ct.Param(piece + "*");
            bytes += percentDecoded(index == 0 ? takeCharset(value) : std::string_view(value));
        } else {
            break;
        }
        found = true;
    }
    if (!found && ct.HasParam(name + "*")) {
        const std::string value = ct.Param(name + "*");
        bytes = percentDecoded(takeCharset(value));
        found = true;
    }
    if (found)
        return ToUtf8(std::move(bytes), charset);
    return DecodeHeaderText(ct.Param(name));
}

std::string FileNameOf(const ContentType& ct, const ContentType& disposition)
{
    std::string name = ParameterText(disposition, "filename");
    if (name.empty())
        name = ParameterText(ct, "name");
    // A path in the name says where the sender kept it, not what it is called.
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Plain text sent as format=flowed (RFC 3676): a line ending in a space goes on in the
// next line of the same quotation depth, as readers show it; space-stuffing is
// undone and, with DelSp=yes, the space that marked the soft break goes too.
std::string Unflowed(std::string_view text, bool delSp)
{
    std::string out;
    std::size_t at = 0;
    bool open = false;       // a paragraph goes on
    std::size_t openDepth = 0;
    while (at < text.size()) {
        std::string_view line = NextLine(text, at);
        std::size_t depth = 0;
        while (depth < line.size() && line[depth] == '>')
            ++depth;
        std::string_view content = line.substr(depth);
        if (!content.empty() && content.front() == ' ')
            content.remove_prefix(1);
        if (open && depth != openDepth) {
            out += '\n';
            open = false;
        }
        if (!open && depth > 0)
            out.append(depth, '>').append(" ");
        const bool flowed = !content.empty() && content.back() == ' ' && content != "-- ";
        if (flowed && delSp)
            content.remove_suffix(1);
        out.append(content);
        open = flowed;
        openDepth = depth;
        if (!flowed)
            out += '\n';
    }
    if (open)
        out += '\n';
    return out;
}

class Reader {
public:
    explicit Reader(ReadMessage& top) : itsTop(top) {}

    // A message: its fields, then its body, as the parts stand.
    void ReadInto(ReadMessage& out, const Entity& e, unsigned depth)
    {
        for (const char* name : {"From", "To", "Cc", "Subject", "Date"}) {
            bool found = false;
            std::string value = e.Get(name, &found);
            if (found)
                out.fields.push_back({name, std::string_view(name) == "Subject" || std::string_view(name) == "Date"
                                                ? DecodeHeaderText(value)
                                                : DomainsAsWritten(DecodeHeaderText(value))});
        }
        Into into{out, false};
        ReadEntity(into, e, depth, false, "text/plain");
    }

private:
    // The message whose blocks are being read, and whether its HTML frame is taken.
    struct Into {
        ReadMessage& message;
        bool htmlShown;
    };

    void Keep(Into& into, Block block)
    {
        if (itsKept < kMaxNotes) {
            ++itsKept;
            into.message.blocks.push_back(std::move(block));
        } else {
            ++itsTop.notesLeftOut;
        }
    }

    void AddNote(Into& into, std::string sentence, std::string_view raw = std::string_view(),
                 Block::Kind kind = Block::Kind::kNote)
    {
        Block b;
        b.kind = kind;
        b.text = std::move(sentence);
        b.raw.assign(raw);
        Keep(into, std::move(b));
    }

    // relatedPart: a part of a multipart/related other than its root, which the root
    // refers to by its Content-ID.
    void ReadEntity(Into& into, const Entity& e, unsigned depth, bool relatedPart, const char* defaultType)
    {
        bool typed = false;
        ContentType ct = ParseContentType(e.Get("Content-Type", &typed));
        if (!typed && std::string_view(defaultType) == "message/rfc822") {
            ct.type = "message";
            ct.subtype = "rfc822";
        }
        const std::string kind = ct.type + "/" + ct.subtype;
        if (ct.type == "multipart") {
            ReadMultipart(into, e, ct, kind, depth);
            return;
        }
        if (kind == "message/rfc822" || kind == "message/global") {
            ReadForwarded(into, e, depth);
            return;
        }
        std::string content;
        if (!Decode(e.body, e.Get("Content-Transfer-Encoding"), content)) {
            NoteUndecodable(into, e, kind);
            return;
        }
        const std::string idField = e.Get("Content-ID");
        std::string_view id = Trim(idField);
        if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
            id = Trim(id.substr(1, id.size() - 2));
        if (relatedPart && !id.empty()) {
            into.message.resources.push_back({std::string(id), kind, std::move(content)});
            return;
        }
        const std::string dispositionField = e.Get("Content-Disposition");
        const ContentType disposition = ParseContentType(dispositionField);
        const bool attached =
            Lower(Trim(std::string_view(dispositionField).substr(0, dispositionField.find(';')))) == "attachment";
        if (!attached && kind == "text/html" && !into.htmlShown) {
            into.htmlShown = true;
            Block b;
            b.kind = Block::Kind::kHtml;
            b.text = ToUtf8(std::move(content), ct.Param("charset"));
            Keep(into, std::move(b));
            return;
        }
        if (!attached && kind == "text/plain") {
            Block b;
            b.kind = Block::Kind::kText;
            b.text = ToUtf8(std::move(content), ct.Param("charset"));
            if (Lower(ct.Param("format")) == "flowed")
                b.text = Unflowed(b.text, Lower(ct.Param("delsp")) == "yes");
            Keep(into, std::move(b));
            return;
        }
        Block b;
        b.kind = Block::Kind::kAttachment;
        b.fileName = FileNameOf(ct, disposition);
        b.mediaType = kind;
        b.size = content.size();
        if (!id.empty())
            into.message.resources.push_back({std::string(id), kind, std::move(content)});
        Keep(into, std::move(b));
    }

    void NoteUndecodable(Into& into, const Entity& e, const std::string& kind)
    {
        AddNote(into, "A part of type " + kind + " is not valid " + Lower(Trim(e.Get("Content-Transfer-Encoding"))) +
                          "; it is shown as it stands in the message.",
            e.body);
    }

    // A forwarded message is read where it stands in the input. One sent base64 or
    // quoted-printable (which the standard does not allow, but senders do) is read
    // from a decoded copy, and inside that copy no further encoded one is decoded:
    // so nesting holds at most one copy at a time, not one for every level.
    void ReadForwarded(Into& into, const Entity& e, unsigned depth)
    {
        if (depth >= kMaxDepth) {
            NoteTooDeep(into, e.body.size());
            return;
        }
        const std::string encoding = Lower(Trim(e.Get("Content-Transfer-Encoding")));
        const bool encoded = encoding == "base64" || encoding == "quoted-printable";
        std::string decoded;
        if (encoded && (itsInDecodedCopy || !Decode(e.body, encoding, decoded))) {
            NoteUndecodable(into, e, "message/rfc822");
            return;
        }
        auto forwarded = std::make_shared<ReadMessage>();
        const bool wasInCopy = itsInDecodedCopy;
        itsInDecodedCopy = itsInDecodedCopy || encoded;
        ReadInto(*forwarded, SplitEntity(encoded ? std::string_view(decoded) : e.body), depth + 1);
        itsInDecodedCopy = wasInCopy;
        Block b;
        b.kind = Block::Kind::kMessage;
        b.message = std::move(forwarded);
        Keep(into, std::move(b));
    }

    void NoteTooDeep(Into& into, std::size_t bytes)
    {
        AddNote(into, "The message nests parts deeper than " + std::to_string(kMaxDepth) + " levels; the " +
                          Size(bytes) + " below that are not shown.");
    }

    void ReadMultipart(Into& into, const Entity& e, const ContentType& ct, const std::string& kind, unsigned depth)
    {
        const std::string boundary = ct.Param("boundary");
        if (boundary.empty()) {
            AddNote(into, "A part of type " + kind + " names " +
                              (ct.HasParam("boundary") ? "an empty boundary" : "no boundary") +
                              ", so its parts cannot be told apart; it is shown as it stands in the message.",
                e.body);
            return;
        }
        if (std::find(itsBoundaries.begin(), itsBoundaries.end(), boundary) != itsBoundaries.end()) {
            AddNote(into, "A part of type " + kind + " uses the boundary of a part that contains it, so its parts "
                          "cannot be told apart; it is shown as it stands in the message.",
                e.body);
            return;
        }
        if (depth >= kMaxDepth) {
            NoteTooDeep(into, e.body.size());
            return;
        }
        const std::string dash = "--" + boundary;
        Delimiter d{};
        if (!FindDelimiter(e.body, dash, 0, d)) {
            AddNote(into, "The boundary of a part of type " + kind +
                              " never occurs in it; it is shown as it stands in the message.",
                e.body);
            return;
        }
        std::vector<Entity> parts;
        bool closed = d.closing;
        while (!d.closing) {
            const std::size_t begin = d.next;
            Delimiter following{};
            const bool more = FindDelimiter(e.body, dash, begin, following);
            const std::size_t end = more ? std::max(begin, following.lineStart) : e.body.size();
            parts.push_back(SplitEntity(e.body.substr(begin, end - begin)));
            if (!more)
                break;
            d = following;
            closed = d.closing;
        }
        itsBoundaries.push_back(boundary);
        if (ct.subtype == "alternative")
            ReadAlternative(into, parts, depth);
        else
            ReadParts(into, parts, ct, depth);
        itsBoundaries.pop_back();
        if (!closed)
            AddNote(into, "A part of type " + kind + " is not closed: its last part runs to the end of the " +
                              (depth == 0 ? "message." : "part that contains it."));
    }

    // A mail program shows one of the alternatives: the last (richest) one it can show.
    void ReadAlternative(Into& into, const std::vector<Entity>& parts, unsigned depth)
    {
        std::size_t chosen = parts.size();
        std::size_t plain = parts.size();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const ContentType ct = ParseContentType(parts[i].Get("Content-Type"));
            if (ct.type == "text" && ct.subtype == "plain")
                plain = i;
            else if ((ct.type == "text" && ct.subtype == "html") || ct.type == "multipart")
                chosen = i;
        }
        if (chosen == parts.size())
            chosen = plain != parts.size() ? plain : parts.size() - 1;
        else if (plain != parts.size())
            AddNote(into, "The message has a plain text version too; the preview shows the formatted one.", {},
                    Block::Kind::kAside);
        if (!parts.empty())
            ReadEntity(into, parts[chosen], depth + 1, false, "text/plain");
    }

    void ReadParts(Into& into, const std::vector<Entity>& parts, const ContentType& ct, unsigned depth)
    {
        // The root of a multipart/related is the part its start parameter names, or
        // the first; the others are what the root refers to.
        std::size_t root = 0;
        if (ct.subtype == "related") {
            std::string_view start = Trim(ct.Param("start"));
            if (start.size() >= 2 && start.front() == '<' && start.back() == '>')
                start = start.substr(1, start.size() - 2);
            for (std::size_t i = 0; !start.empty() && i < parts.size(); ++i) {
                const std::string id = parts[i].Get("Content-ID");
                if (Trim(id) == "<" + std::string(start) + ">")
                    root = i;
            }
        }
        const char* defaultType = ct.subtype == "digest" ? "message/rfc822" : "text/plain";
        for (std::size_t i = 0; i < parts.size(); ++i)
            ReadEntity(into, parts[i], depth + 1, ct.subtype == "related" && i != root, defaultType);
    }

    ReadMessage& itsTop;
    std::size_t itsKept = 0;   // blocks kept in all, the forwarded messages' included
    bool itsInDecodedCopy = false;   // reading a forwarded message decoded from base64 or quoted-printable
    std::vector<std::string> itsBoundaries;   // of the multiparts being read, outermost first
};

}  // namespace

// libidn2 decodes the A-labels: the same library the mail classes encode them with.
std::string DomainsAsWritten(std::string_view text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t sign = text.find('@', at);
        if (sign == std::string_view::npos)
            break;
        std::size_t end = sign + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                     text[end] == '-'))
            ++end;
        std::string domain(text.substr(sign + 1, end - sign - 1));
        out.append(text.substr(at, sign + 1 - at));
        std::string lower = domain;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        char* unicode = nullptr;
        if ((lower.rfind("xn--", 0) == 0 || lower.find(".xn--") != std::string::npos) &&
            idn2_to_unicode_8z8z(domain.c_str(), &unicode, 0) == IDN2_OK && unicode)
            out += unicode;
        else
            out += domain;
        idn2_free(unicode);
        at = end;
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

std::string DecodeHeaderText(std::string_view text)
{
    std::string out;
    // Decoded words wait here while the next word may continue them in the same
    // charset; white space after a word waits for what follows it.
    std::string runCharset, runBytes;
    std::string_view pendingBlanks;
    bool inRun = false;
    auto endRun = [&] {
        if (inRun)
            out += ToUtf8(std::move(runBytes), runCharset);
        runBytes.clear();
        inRun = false;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::string charset, bytes;
        const std::size_t length = EncodedWordAt(text.substr(at), charset, bytes);
        if (length) {
            // Blanks between two encoded words are dropped; others stay.
            if (!inRun)
                out.append(pendingBlanks);
            else if (charset != runCharset)
                endRun();
            pendingBlanks = std::string_view();
            runCharset = charset;
            runBytes += bytes;
            inRun = true;
            at += length;
            continue;
        }
        if (IsBlank(text[at])) {
            std::size_t end = at;
            while (end < text.size() && IsBlank(text[end]))
                ++end;
            if (inRun || !pendingBlanks.empty())
                pendingBlanks = text.substr(at, end - at);
            else
                out.append(text.substr(at, end - at));
            at = end;
            continue;
        }
        endRun();
        out.append(pendingBlanks);
        pendingBlanks = std::string_view();
        // A word that is not encoded, up to the next blank or encoded word.
        std::size_t end = at + 1;
        while (end < text.size() && !IsBlank(text[end]) && text.compare(end, 2, "=?") != 0)
            ++end;
        out.append(text.substr(at, end - at));
        at = end;
    }
    endRun();
    out.append(pendingBlanks);
    return out;
}

const Field* ReadMessage::Find(std::string_view name) const
{
    for (const Field& f : fields)
        if (SameWord(f.name, name))
            return &f;
    return nullptr;
}

ReadMessage Read(std::string_view message)
{
    ReadMessage out;
    Reader(out).ReadInto(out, SplitEntity(message), 0);
    return out;
}

}  // namespace preview
}  // namespace tool
