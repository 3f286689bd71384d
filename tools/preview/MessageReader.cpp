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
                if (in)
                    value.append(" ").append(Trim(line));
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
        return value;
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

// Encoded words ("=?charset?Q?...?=") of a header field, as the user should read it.
std::string DecodeWords(const std::string& value)
{
    if (value.find("=?") == std::string::npos)
        return value;
    try {
        return Poco::Net::MessageHeader::decodeWord(value, "UTF-8");
    } catch (const Poco::Exception&) {
        return value;
    }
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

class Reader {
public:
    explicit Reader(ReadMessage& out) : itsOut(out) {}

    void ReadEntity(const Entity& e, unsigned depth)
    {
        const ContentType ct = ParseContentType(e.Get("Content-Type"));
        const std::string kind = ct.type + "/" + ct.subtype;
        if (ct.type == "multipart") {
            ReadMultipart(e, ct, kind, depth);
            return;
        }
        std::string content;
        if (!Decode(e.body, e.Get("Content-Transfer-Encoding"), content)) {
            AddNote("A part of type " + kind + " is not valid " + Lower(Trim(e.Get("Content-Transfer-Encoding"))) +
                    "; it is shown as it stands in the message.",
                e.body);
            return;
        }
        const std::string idField = e.Get("Content-ID");
        std::string_view id = Trim(idField);
        if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
            id = Trim(id.substr(1, id.size() - 2));
        if (!id.empty()) {
            itsOut.resources.push_back({std::string(id), kind, std::move(content)});
        } else if (kind == "text/html" && !itsOut.hasHtml) {
            itsOut.html = ToUtf8(std::move(content), ct.Param("charset"));
            itsOut.hasHtml = true;
        } else if (kind == "text/plain" && !itsOut.hasText) {
            itsOut.text = ToUtf8(std::move(content), ct.Param("charset"));
            itsOut.hasText = true;
        } else {
            std::string name = ct.Param("name");
            AddNote("A part not shown: " + kind + ", " + Size(content.size()) +
                (name.empty() ? std::string() : ", named \"" + name + "\"") + ".");
        }
    }

private:
    void AddNote(std::string sentence, std::string_view raw = std::string_view())
    {
        if (itsOut.notes.size() < kMaxNotes)
            itsOut.notes.push_back({std::move(sentence), std::string(raw)});
        else
            ++itsOut.notesLeftOut;
    }

    void ReadMultipart(const Entity& e, const ContentType& ct, const std::string& kind, unsigned depth)
    {
        const std::string boundary = ct.Param("boundary");
        if (boundary.empty()) {
            AddNote("A part of type " + kind + " names " + (ct.HasParam("boundary") ? "an empty boundary" : "no boundary") +
                    ", so its parts cannot be told apart; it is shown as it stands in the message.",
                e.body);
            return;
        }
        if (std::find(itsBoundaries.begin(), itsBoundaries.end(), boundary) != itsBoundaries.end()) {
            AddNote("A part of type " + kind + " uses the boundary of a part that contains it, so its parts cannot be told "
                    "apart; it is shown as it stands in the message.",
                e.body);
            return;
        }
        if (depth >= kMaxDepth) {
            AddNote("The message nests parts deeper than " + std::to_string(kMaxDepth) + " levels; the " +
                Size(e.body.size()) + " below that are not shown.");
            return;
        }
        const std::string dash = "--" + boundary;
        Delimiter d{};
        if (!FindDelimiter(e.body, dash, 0, d)) {
            AddNote("The boundary of a part of type " + kind + " never occurs in it; it is shown as it stands in the message.",
                e.body);
            return;
        }
        itsBoundaries.push_back(boundary);
        bool closed = d.closing;
        while (!d.closing) {
            const std::size_t begin = d.next;
            Delimiter following{};
            const bool more = FindDelimiter(e.body, dash, begin, following);
            const std::size_t end = more ? std::max(begin, following.lineStart) : e.body.size();
            ReadEntity(SplitEntity(e.body.substr(begin, end - begin)), depth + 1);
            if (!more)
                break;
            d = following;
            closed = d.closing;
        }
        itsBoundaries.pop_back();
        if (!closed)
            AddNote("A part of type " + kind + " is not closed: its last part runs to the end of the " +
                (depth == 0 ? "message." : "part that contains it."));
    }

    ReadMessage& itsOut;
    std::vector<std::string> itsBoundaries;   // of the multiparts being read, outermost first
};

}  // namespace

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
    const Entity top = SplitEntity(message);
    for (const char* name : {"From", "To", "Cc", "Subject", "Date"}) {
        bool found = false;
        std::string value = top.Get(name, &found);
        if (found)
            out.fields.push_back({name, DecodeWords(value)});
    }
    Reader(out).ReadEntity(top, 0);
    return out;
}

}  // namespace preview
}  // namespace tool
