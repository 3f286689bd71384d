// The message model over a few Poco helpers (boundary, parameter splitting, date
// parsing, base64). Poco's MessageHeader is not used for the fields themselves: two of
// them are typed here, and its writer would pass a line break inside a text straight
// to the wire.
#include "mime/Message.h"

#include "PlatformSystem.h"
#include "Util.h"
#include "mime/TextEncoding.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/MultipartWriter.h>
#include <Poco/Net/NameValueCollection.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <stdexcept>
#include <strings.h>
#include <sys/stat.h>

namespace tessaline {
namespace mime {

namespace {

const char* const kTypeWords[] = {
    "", "Unknown", "Text", "Multipart", "Message", "Application", "Image", "Audio", "Video", "Model"};

const char* const kSubtypeWords[] = {
    "", "Unknown", "Plain", "Richtext", "Enriched", "HTML", "Mixed", "Alternative", "Digest",
    "Parallel", "Rfc822", "Partial", "External-body", "Postscript", "Octet-stream", "jpeg", "gif",
    "basic", "mpeg", "signed", "encrypted", "rfc822-headers", "report", "delivery-status", "related",
    "appledouble", "applefile"};

template <std::size_t N>
int CodeOf(const char* const (&words)[N], const std::string& word)
{
    if (word.empty())
        return 0;
    for (std::size_t code = 1; code < N; ++code)
        if (strcasecmp(words[code], word.c_str()) == 0)
            return static_cast<int>(code);
    return 1;
}

template <std::size_t N>
std::string WordOf(const char* const (&words)[N], int code)
{
    if (code < 0 || static_cast<std::size_t>(code) >= N)
        return words[1];
    return words[code];
}

bool SameName(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A parameter value goes out bare only when it is an RFC 2045 token.
bool IsToken(const std::string& value)
{
    static const std::string kSpecials = "()<>@,;:\\\"/[]?=";
    if (value.empty())
        return false;
    for (unsigned char c : value)
        if (c <= 0x20 || c >= 0x7F || kSpecials.find(static_cast<char>(c)) != std::string::npos)
            return false;
    return true;
}

std::string Quoted(const std::string& value)
{
    if (IsToken(value))
        return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A line break inside a field's text would end the field line there and let the text
// start fields of its own (a "Bcc:" smuggled into a Subject, say); on the wire every
// CR, LF or CR LF becomes one space.
std::string OneLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += ' ';
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

int TypeCodeOf(const std::string& word) { return CodeOf(kTypeWords, word); }
int SubtypeCodeOf(const std::string& word) { return CodeOf(kSubtypeWords, word); }
std::string TypeWordOf(int code) { return WordOf(kTypeWords, code); }
std::string SubtypeWordOf(int code) { return WordOf(kSubtypeWords, code); }

// ---------------------------------------------------------------------------------

void MediaType::SetType(int code)
{
    itsType = code;
    itsTypeStr = TypeWordOf(code);
}

void MediaType::SetSubtype(int code)
{
    itsSubtype = code;
    itsSubtypeStr = SubtypeWordOf(code);
}

void MediaType::SetTypeStr(const std::string& word)
{
    itsTypeStr = word;
    itsType = TypeCodeOf(word);
}

void MediaType::SetSubtypeStr(const std::string& word)
{
    itsSubtypeStr = word;
    itsSubtype = SubtypeCodeOf(word);
}

void MediaType::SetParameter(const std::string& name, const std::string& value)
{
    for (auto& param : itsParams)
        if (SameName(param.first, name)) {
            param.second = value;
            return;
        }
    itsParams.emplace_back(name, value);
}

std::string MediaType::Parameter(const std::string& name) const
{
    for (const auto& param : itsParams)
        if (SameName(param.first, name))
            return param.second;
    return std::string();
}

// Poco's boundaries are random, so a nested multipart needs no mark of its level.
void MediaType::CreateBoundary()
{
    SetBoundary(Poco::Net::MultipartWriter::createBoundary());
}

std::string MediaType::AsString() const
{
    std::string out = itsTypeStr + "/" + itsSubtypeStr;
    for (const auto& param : itsParams)
        out += "; " + param.first + "=" + Quoted(param.second);
    return out;
}

// ---------------------------------------------------------------------------------

void DateTime::FromCalendarTime(std::uint32_t utcSeconds)
{
    itsTime = utcSeconds;
    itsZone = tessaline::platform::LocalZoneOffsetMinutes(static_cast<std::time_t>(utcSeconds));
}

bool DateTime::FromString(const std::string& text)
{
    Poco::DateTime parsed;
    int zoneSeconds = 0;
    if (!Poco::DateTimeParser::tryParse(text, parsed, zoneSeconds))
        return false;
    // Poco gives the wall-clock time of the text's zone, not the instant.
    const std::int64_t seconds = parsed.timestamp().epochTime() - zoneSeconds;
    if (seconds < 0 || seconds > static_cast<std::int64_t>(UINT32_MAX))
        return false;
    itsTime = static_cast<std::uint32_t>(seconds);
    itsZone = zoneSeconds / 60;
    itsText = text;
    return true;
}

void DateTime::Refresh()
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The wall-clock time of the stored zone, whatever the zone of this process is now.
    // Poco's calendar rather than gmtime: west of Greenwich the epoch's wall-clock
    // time lies in 1969, which the Windows C runtime's gmtime refuses (all fields -1).
    const Poco::DateTime wall(Poco::Timestamp::fromEpochTime(static_cast<std::time_t>(itsTime) +
                                                             static_cast<std::time_t>(itsZone) * 60));
    const int zone = std::abs(itsZone);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %d %s %4d %02d:%02d:%02d %c%02d%02d", kDays[wall.dayOfWeek()],
                  wall.day(), kMonths[wall.month() - 1], wall.year(), wall.hour(), wall.minute(),
                  wall.second(), itsZone < 0 ? '-' : '+', zone / 60, zone % 60);
    itsText = buffer;
}

// ---------------------------------------------------------------------------------

struct Headers::Field {
    enum Kind { kPlain, kContentType, kDate };

    explicit Field(const std::string& fieldName)
        : name(fieldName),
          kind(SameName(fieldName, "Content-Type") ? kContentType
               : SameName(fieldName, "Date")       ? kDate
                                                   : kPlain)
    {
    }

    std::string Text() const
    {
        switch (kind) {
        case kContentType: return type.AsString();
        case kDate: return date.Text();
        case kPlain: break;
        }
        return text;
    }

    std::string name;
    Kind kind;
    std::string text;
    MediaType type;
    DateTime date;
};

Headers::Headers() = default;

Headers::Headers(const Headers& other)
{
    *this = other;
}

Headers& Headers::operator=(const Headers& other)
{
    if (this == &other)
        return *this;
    std::vector<std::unique_ptr<Field>> fields;
    fields.reserve(other.itsFields.size());
    for (const auto& field : other.itsFields)
        fields.push_back(std::make_unique<Field>(*field));
    itsFields.swap(fields);
    return *this;
}

Headers::~Headers() = default;

Headers::Field* Headers::Find(const std::string& name) const
{
    for (const auto& field : itsFields)
        if (SameName(field->name, name))
            return field.get();
    return nullptr;
}

Headers::Field& Headers::FindOrAppend(const std::string& name)
{
    if (Field* field = Find(name))
        return *field;
    itsFields.push_back(std::make_unique<Field>(name));
    return *itsFields.back();
}

bool Headers::HasField(const std::string& name) const
{
    return Find(name) != nullptr;
}

std::string Headers::FieldBody(const std::string& name) const
{
    const Field* field = Find(name);
    return field ? field->Text() : std::string();
}

void Headers::SetFieldBody(const std::string& name, const std::string& text)
{
    Field& field = FindOrAppend(name);
    switch (field.kind) {
    case Field::kContentType: {
        std::string value;
        Poco::Net::NameValueCollection params;
        Poco::Net::MessageHeader::splitParameters(text, value, params);
        const std::size_t slash = value.find('/');
        MediaType type;
        type.SetTypeStr(tessaline::platform::Trimmed(value.substr(0, slash)));
        type.SetSubtypeStr(slash == std::string::npos ? std::string() : tessaline::platform::Trimmed(value.substr(slash + 1)));
        for (const auto& param : params)
            type.SetParameter(param.first, param.second);
        field.type = type;
        break;
    }
    case Field::kDate:
        field.date.FromString(text);
        break;
    case Field::kPlain:
        field.text = text;
        break;
    }
}

void Headers::RemoveField(const std::string& name)
{
    for (auto it = itsFields.begin(); it != itsFields.end(); ++it)
        if (SameName((*it)->name, name)) {
            itsFields.erase(it);
            return;
        }
}

MediaType& Headers::ContentType()
{
    return FindOrAppend("Content-Type").type;
}

const MediaType* Headers::FindContentType() const
{
    const Field* field = Find("Content-Type");
    return field ? &field->type : nullptr;
}

DateTime& Headers::Date()
{
    return FindOrAppend("Date").date;
}

const DateTime* Headers::FindDate() const
{
    const Field* field = Find("Date");
    return field ? &field->date : nullptr;
}

std::vector<std::string> Headers::Names() const
{
    std::vector<std::string> names;
    names.reserve(itsFields.size());
    for (const auto& field : itsFields)
        names.push_back(field->name);
    return names;
}

void Headers::RefreshDates()
{
    for (const auto& field : itsFields)
        if (field->kind == Field::kDate)
            field->date.Refresh();
}

std::string Headers::Lines(const std::set<std::string>& omit, const std::string& charset) const
{
    std::string out;
    for (const auto& field : itsFields) {
        bool omitted = false;
        for (const std::string& name : omit)
            omitted = omitted || SameName(name, field->name);
        if (!omitted)
            out += FieldLines(field->name, OneLine(field->Text()), charset);
    }
    return out;
}

std::string Headers::Assemble(const std::set<std::string>& omit, const std::string& charset)
{
    RefreshDates();
    return Lines(omit, charset);
}

// ---------------------------------------------------------------------------------

Output::~Output() = default;

void Output::WriteContent(const BodyContent& content)
{
    content.WriteTo(*this);
}

BodyContent::~BodyContent() = default;

namespace {

// Appends to one string.
class StringOutput : public Output {
public:
    explicit StringOutput(std::string& text) : itsText(text) {}
    void Write(const char* data, std::size_t size) override { itsText.append(data, size); }

private:
    std::string& itsText;
};

// Counts what would be written, taking each content's size without reading it.
class SizeOutput : public Output {
public:
    void Write(const char*, std::size_t size) override { itsSize += size; }
    void WriteContent(const BodyContent& content) override { itsSize += content.Size(); }
    std::size_t Size() const { return itsSize; }

private:
    std::size_t itsSize = 0;
};

void Put(Output& out, const std::string& text)
{
    out.Write(text.data(), text.size());
}

}  // namespace

Body::Body() = default;

Body::Body(const Body& other)
{
    *this = other;
}

Body& Body::operator=(const Body& other)
{
    if (this == &other)
        return *this;
    std::vector<std::unique_ptr<BodyPart>> parts;
    parts.reserve(other.itsParts.size());
    for (const auto& part : other.itsParts)
        parts.push_back(part->Clone());
    itsParts.swap(parts);
    itsText = other.itsText;
    itsMade = other.itsMade;
    itsContent = other.itsContent;
    itsDelimiter = other.itsDelimiter;
    itsCharset = other.itsCharset;
    return *this;
}

Body::Body(Body&&) noexcept = default;
Body& Body::operator=(Body&&) noexcept = default;
Body::~Body() = default;

// Made on demand: a host that never asks does not pay for a second copy of a
// photo's text.
const std::string& Body::AsString() const
{
    if (!itsMade && (itsContent || (!itsParts.empty() && !itsDelimiter.empty()))) {
        std::string text;
        StringOutput out(text);
        // A getter the host calls at any time, the outbox perhaps emptied already;
        // what it cannot read it does not keep, so a later call tries again.
        try {
            Emit(out);
            itsMade = true;
        } catch (const std::exception&) {
        }
        itsText = std::move(text);
    }
    return itsText;
}

void Body::FromString(std::string text)
{
    itsText = std::move(text);
    itsMade = false;
    itsContent.reset();
}

void Body::SetContent(std::shared_ptr<const BodyContent> content)
{
    itsText.clear();
    itsMade = false;
    itsContent = std::move(content);
}

void Body::AddBodyPart(std::unique_ptr<BodyPart> part)
{
    if (part)
        itsParts.push_back(std::move(part));
}

BodyPart& Body::Part(std::size_t index)
{
    return *itsParts.at(index);
}

const BodyPart& Body::Part(std::size_t index) const
{
    return *itsParts.at(index);
}

void Body::Emit(Output& out) const
{
    if (!itsParts.empty()) {
        for (const auto& part : itsParts) {
            Put(out, itsDelimiter);
            out.Write("\r\n", 2);
            part->Emit(out, {}, itsCharset);
            out.Write("\r\n", 2);
        }
        Put(out, itsDelimiter);
        out.Write("--\r\n", 4);
    } else if (itsContent) {
        out.WriteContent(*itsContent);
    } else {
        Put(out, itsText);
    }
}

// ---------------------------------------------------------------------------------

Entity::~Entity() = default;

void Entity::Prepare(const std::string& charset)
{
    itsHeaders.RefreshDates();
    if (itsBody.itsParts.empty())
        return;
    MediaType& type = itsHeaders.ContentType();
    // Parts without a boundary could not be told apart by any reader.
    if (type.Boundary().empty()) {
        if (type.Type() != kTypeMultipart) {
            type.SetType(kTypeMultipart);
            type.SetSubtype(kSubtypeMixed);
        }
        type.CreateBoundary();
    }
    itsBody.itsDelimiter = "--" + type.Boundary();
    itsBody.itsCharset = charset;
    itsBody.itsMade = false;
    for (const auto& part : itsBody.itsParts)
        part->Prepare(charset);
}

void Entity::Emit(Output& out, const std::set<std::string>& omitFields, const std::string& charset) const
{
    const MediaType* type = itsHeaders.FindContentType();
    if (itsBody.itsParts.empty() && !itsBody.itsContent && type && type->Type() == kTypeText &&
        !FitsSevenBit(itsBody.itsText)) {
        // The model keeps the text as given (a second writing must not encode it
        // twice); only the copy that goes out is encoded.
        std::string bodyCharset = type->Parameter("charset");
        if (bodyCharset.empty() && type->Subtype() == kSubtypeHtml)
            bodyCharset = HtmlMetaCharset(itsBody.itsText);
        if (bodyCharset.empty())
            bodyCharset = charset;
        Headers wire(itsHeaders);
        wire.ContentType().SetParameter("charset", bodyCharset);
        wire.SetFieldBody("Content-Transfer-Encoding", "quoted-printable");
        Put(out, wire.Lines(omitFields, charset));
        out.Write("\r\n", 2);
        Put(out, EncodeQuotedPrintable(itsBody.itsText));
        return;
    }
    Put(out, itsHeaders.Lines(omitFields, charset));
    out.Write("\r\n", 2);
    itsBody.Emit(out);
}

void Entity::Write(Output& out, const std::set<std::string>& omitFields, const std::string& charset)
{
    Prepare(charset);
    Emit(out, omitFields, charset);
}

std::size_t Entity::Size(const std::set<std::string>& omitFields, const std::string& charset)
{
    Prepare(charset);
    SizeOutput size;
    Emit(size, omitFields, charset);
    return size.Size();
}

std::string Entity::Assemble(const std::set<std::string>& omitFields, const std::string& charset)
{
    std::string text;
    text.reserve(Size(omitFields, charset));
    StringOutput out(text);
    Emit(out, omitFields, charset);
    return text;
}

// ---------------------------------------------------------------------------------

namespace {
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::size_t Base64Size(std::size_t size, std::size_t lineLength)
{
    const std::size_t groups = (size + 2) / 3;
    if (!lineLength)
        return groups * 4;
    const std::size_t bytesPerLine = lineLength / 4 * 3;
    return groups * 4 + (size + bytesPerLine - 1) / bytesPerLine * 2;
}

namespace {

// Every 12 bits to their two letters at once: half the lookups and stores of one
// letter at a time, in a table small enough for the first-level cache.
struct Base64Pairs {
    char pair[4096][2];
    Base64Pairs()
    {
        for (unsigned v = 0; v < 4096; ++v) {
            pair[v][0] = kBase64Alphabet[v >> 6];
            pair[v][1] = kBase64Alphabet[v & 63];
        }
    }
};

}  // namespace

char* EncodeBase64(const unsigned char* in, std::size_t size, char* out, std::size_t lineLength)
{
    static const Base64Pairs table;
    const std::size_t bytesPerLine = lineLength ? lineLength / 4 * 3 : std::max<std::size_t>(size, 1);
    for (std::size_t at = 0; at < size; at += bytesPerLine) {
        const std::size_t end = std::min(size, at + bytesPerLine);
        std::size_t i = at;
        for (; i + 3 <= end; i += 3) {
            const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
            std::memcpy(out, table.pair[v >> 12], 2);
            std::memcpy(out + 2, table.pair[v & 0xFFF], 2);
            out += 4;
        }
        if (i < end) {
            const bool two = i + 1 < end;
            const unsigned v = (in[i] << 16) | (two ? in[i + 1] << 8 : 0);
            *out++ = kBase64Alphabet[v >> 18];
            *out++ = kBase64Alphabet[(v >> 12) & 63];
            *out++ = two ? kBase64Alphabet[(v >> 6) & 63] : '=';
            *out++ = '=';
        }
        if (lineLength) {
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    return out;
}

std::string EncodeBase64(const std::string& data, std::size_t lineLength)
{
    // Written straight into a string of the final size: Poco's stream encoder takes
    // about seven times as long (bench_base64: 8 MB in 56 ms against 8 ms) and leaves
    // its last line without CR LF. The one allocation also leaves no stray copy of a
    // login secret behind.
    std::string text(Base64Size(data.size(), lineLength), '\0');
    if (!text.empty())
        EncodeBase64(reinterpret_cast<const unsigned char*>(data.data()), data.size(), &text[0], lineLength);
    return text;
}

namespace {

class Base64File : public BodyContent {
public:
    Base64File(std::string path, std::size_t size) : itsPath(std::move(path)), itsSize(size) {}

    std::size_t Size() const override { return Base64Size(itsSize); }
    bool IsWireLines() const override { return true; }

    // Whole lines at a time, so every piece but the last is a run of complete base64
    // lines and the output may pass them on untouched. A quarter of a megabyte keeps
    // the reads few and the buffers in the cache.
    void WriteTo(Output& out) const override
    {
        constexpr std::size_t kChunk = 57 * 4096;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(itsPath.c_str(), "rb"), &std::fclose);
        if (!file)
            throw std::runtime_error("cannot open " + itsPath + ": " + std::strerror(errno));
        std::unique_ptr<unsigned char[]> data(new unsigned char[kChunk]);
        std::unique_ptr<char[]> text(new char[Base64Size(kChunk)]);
        std::size_t total = 0;
        for (;;) {
            // A short read is the end only at the end of the file: fill the chunk, so
            // that a line never breaks in the middle of a piece.
            std::size_t got = 0;
            while (got < kChunk) {
                const std::size_t n = std::fread(data.get() + got, 1, kChunk - got, file.get());
                if (n == 0)
                    break;
                got += n;
            }
            if (std::ferror(file.get()))
                throw std::runtime_error("cannot read " + itsPath + ": " + std::strerror(errno));
            total += got;
            if (got > 0)
                out.WriteLines(text.get(), static_cast<std::size_t>(EncodeBase64(data.get(), got, text.get()) - text.get()));
            if (got < kChunk)
                break;
        }
        // The message was made for the file as it was then: one cut short or grown
        // since would go out as another picture than the one formatted.
        if (total != itsSize)
            throw std::runtime_error(itsPath + " changed after the message was made (" + std::to_string(itsSize) +
                                     " bytes then, " + std::to_string(total) + " now)");
    }

private:
    std::string itsPath;
    std::size_t itsSize;   // when opened first
};

}  // namespace

std::shared_ptr<const BodyContent> Base64FileContent(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    struct stat status;
    const bool known = ::fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    std::fclose(file);
    if (!known)
        return nullptr;
    return std::make_shared<Base64File>(path, static_cast<std::size_t>(status.st_size));
}

bool DecodeBase64(const std::string& text, std::string& data)
{
    data.clear();
    unsigned n = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const char* at = c ? std::strchr(kBase64Alphabet, c) : nullptr;
        if (!at)
            return false;
        n = (n << 6) | static_cast<unsigned>(at - kBase64Alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            data += static_cast<char>((n >> bits) & 0xFF);
        }
    }
    return true;
}

namespace {

bool IsIdDomain(const std::string& domain)
{
    if (domain.empty() || domain.size() > 253 || domain.front() == '.' || domain.back() == '.')
        return false;
    const bool literal = domain.size() > 2 && domain.front() == '[' && domain.back() == ']';
    for (std::size_t i = literal ? 1 : 0; i < domain.size() - (literal ? 1 : 0); ++i) {
        const unsigned char c = static_cast<unsigned char>(domain[i]);
        if (!std::isalnum(c) && c != '-' && c != '.' && !(literal && c == ':'))
            return false;
    }
    return true;
}

std::string Base36(std::uint64_t n)
{
    std::string out;
    do {
        out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
        n /= 36;
    } while (n);
    return out;
}

// One generator per thread, seeded once from the system's generator: building a
// std::random_device for every id took 47 us here (the CPU's seed instruction),
// ~5% of a small mail's time in a session. 128 seed bits from the system keep two
// processes, or two threads, from drawing the same sequence; a thread touches
// only its own generator.
std::mt19937_64& IdRandomness()
{
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return generator;
}

}  // namespace

std::string NewMessageId(const std::string& fromAddress)
{
    const std::size_t at = fromAddress.rfind('@');
    std::string domain = at == std::string::npos ? std::string() : fromAddress.substr(at + 1);
    if (!IsIdDomain(domain))
        domain = platform::LocalHostName();
    if (!IsIdDomain(domain))
        domain = "localhost";
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const std::uint64_t random = IdRandomness()();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
    return "<" + Base36(static_cast<std::uint64_t>(micros.count())) + "." + hex + "@" + domain + ">";
}

void MsgId::Parse()
{
    std::string inner = itsText;
    if (!inner.empty() && inner.front() == '<')
        inner.erase(0, 1);
    if (!inner.empty() && inner.back() == '>')
        inner.pop_back();
    // A domain holds no "@", a quoted local part may.
    const std::size_t at = inner.rfind('@');
    itsLocal = inner.substr(0, at);
    itsDomain = at == std::string::npos ? std::string() : inner.substr(at + 1);
}

}  // namespace mime
}  // namespace tessaline
