// The message model the mail classes build on: entities with ordered header fields
// and a body that is either text or a list of body parts.
//
// Field rules: a field is created when first written and appended behind the fields
// already present; writing an existing field replaces its text in place; names are
// matched without regard to case and keep the spelling of their first writing.
// Content-Type is typed (type and subtype words with their codes, parameters) and
// Date is typed (an instant and a zone offset); all other fields are plain text.
//
// Assembly renders "Name: text" lines, an empty line and the body. A CR, LF or CR LF
// inside a field's text becomes one space on the wire, so no text can start a field
// line of its own; the stored text is not changed. Date texts are refreshed only by
// assembly. A multipart body is rendered with the boundary parameter of its entity's
// Content-Type.
//
// What could not travel as it is gets encoded on the wire only, never in the model
// (see TextEncoding.h): field texts that are not ASCII or whose line would pass 998
// octets are encoded and folded; a text entity whose body is not ASCII, holds a NUL
// or has a line over 998 octets goes out quoted-printable with a charset parameter
// (its own, else the one an HTML body declares in a <meta>, else the charset given
// to Assemble). Everything else goes out exactly as stored.
//
// Writing: Entity::Write hands the whole text to an Output in pieces, in order, and
// Assemble is the same text in one string reserved to its size. A body's text is
// either held (FromString) or made while it is written from a BodyContent (a photo
// file read and encoded as it goes), so a message of any size can go to a file or a
// socket without ever existing whole.
#ifndef TESSALINE_MIME_MESSAGE_H
#define TESSALINE_MIME_MESSAGE_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaline {
namespace mime {

// Media type codes (type words and subtype words share no numbering).
enum TypeCode {
    kTypeNull = 0, kTypeUnknown, kTypeText, kTypeMultipart, kTypeMessage,
    kTypeApplication, kTypeImage, kTypeAudio, kTypeVideo, kTypeModel
};
enum SubtypeCode {
    kSubtypeNull = 0, kSubtypeUnknown, kSubtypePlain, kSubtypeRichtext, kSubtypeEnriched,
    kSubtypeHtml, kSubtypeMixed, kSubtypeAlternative, kSubtypeDigest, kSubtypeParallel,
    kSubtypeRfc822, kSubtypePartial, kSubtypeExternalBody, kSubtypePostscript,
    kSubtypeOctetStream, kSubtypeJpeg, kSubtypeGif, kSubtypeBasic, kSubtypeMpeg,
    kSubtypeSigned, kSubtypeEncrypted, kSubtypeRfc822Headers, kSubtypeReport,
    kSubtypeDeliveryStatus, kSubtypeRelated, kSubtypeAppledouble, kSubtypeApplefile
};

// Word <-> code, matching words without regard to case: the empty word is 0, an
// unlisted word 1; an unlisted code shows as "Unknown".
int TypeCodeOf(const std::string& word);
int SubtypeCodeOf(const std::string& word);
std::string TypeWordOf(int code);
std::string SubtypeWordOf(int code);

class MediaType {
public:
    int Type() const { return itsType; }
    int Subtype() const { return itsSubtype; }
    const std::string& TypeStr() const { return itsTypeStr; }
    const std::string& SubtypeStr() const { return itsSubtypeStr; }
    void SetType(int code);
    void SetSubtype(int code);
    void SetTypeStr(const std::string& word);       // kept as written
    void SetSubtypeStr(const std::string& word);

    void SetParameter(const std::string& name, const std::string& value);  // in place or appended
    std::string Parameter(const std::string& name) const;                  // "" when absent
    std::string Boundary() const { return Parameter("boundary"); }
    void SetBoundary(const std::string& b) { SetParameter("boundary", b); }
    // A fresh boundary parameter, unique enough never to occur in the parts.
    void CreateBoundary();

    // "Type/Subtype" and the parameters ("; name=value", quoted where needed).
    std::string AsString() const;

private:
    int itsType = kTypeNull;
    int itsSubtype = kSubtypeNull;
    std::string itsTypeStr;
    std::string itsSubtypeStr;
    std::vector<std::pair<std::string, std::string>> itsParams;
};

// An instant (32-bit seconds since 1970 UTC) with the local zone offset in force at
// that instant. Its text is made by Refresh(), which assembly calls.
class DateTime {
public:
    void FromCalendarTime(std::uint32_t utcSeconds);   // local time and zone of this machine
    // An RFC 822 date text: the instant and zone are read from it and the text is kept
    // until the next Refresh(). False, and nothing changed, when the text is no date.
    bool FromString(const std::string& text);
    std::uint32_t AsCalendarTime() const { return itsTime; }
    int ZoneMinutes() const { return itsZone; }
    const std::string& Text() const { return itsText; }   // as of the last Refresh()
    void Refresh();   // "Tue, 22 Dec 2026 15:00:00 +0100"

private:
    std::uint32_t itsTime = 0;
    int itsZone = 0;
    std::string itsText;
};

class Headers {
public:
    Headers();
    Headers(const Headers& other);
    Headers& operator=(const Headers& other);
    ~Headers();

    bool HasField(const std::string& name) const;
    // The field's text ("" when absent); typed fields give their rendered text.
    std::string FieldBody(const std::string& name) const;
    // A Content-Type or Date text is read into the typed field ("type/subtype;
    // name=value" and RFC 822 form); a date text that is no date changes nothing.
    void SetFieldBody(const std::string& name, const std::string& text);
    void RemoveField(const std::string& name);

    bool HasContentType() const { return HasField("Content-Type"); }
    MediaType& ContentType();                  // creates the field when absent
    const MediaType* FindContentType() const;  // nullptr when absent
    bool HasDate() const { return HasField("Date"); }
    DateTime& Date();                          // creates the field when absent
    const DateTime* FindDate() const;

    // Field names in their order.
    std::vector<std::string> Names() const;
    // The header lines, each ended by CR LF, leaving out the fields named in omit
    // (compared without regard to case); non-ASCII texts are encoded in charset.
    // Assemble refreshes Date texts first; Lines gives them as they stand.
    std::string Assemble(const std::set<std::string>& omit = {}, const std::string& charset = "utf-8");
    std::string Lines(const std::set<std::string>& omit = {}, const std::string& charset = "utf-8") const;
    void RefreshDates();   // what Assemble does to the Date texts, alone

private:
    struct Field;
    Field* Find(const std::string& name) const;
    Field& FindOrAppend(const std::string& name);
    std::vector<std::unique_ptr<Field>> itsFields;
};

class BodyContent;

// Where a message is written: its bytes in order, in pieces of any size. Write may
// throw (a full disk, a closed connection); writing a message lets it pass.
class Output {
public:
    virtual ~Output();
    virtual void Write(const char* data, std::size_t size) = 0;
    // Text already in its wire form, starting at the start of a line: CR LF line
    // ends only, no line beginning with ".", ending with CR LF (base64 lines). An
    // output that escapes lines may pass it through as it is; by default it is
    // written as any text.
    virtual void WriteLines(const char* data, std::size_t size) { Write(data, size); }
    // A body's content: by default it writes itself here; an output that only
    // measures takes its Size() instead.
    virtual void WriteContent(const BodyContent& content);
};

// A body text made when the message is written, from content kept elsewhere and put
// into some transfer encoding as it goes. Shared by the copies of a body, so it never
// changes after construction.
class BodyContent {
public:
    virtual ~BodyContent();
    // The bytes WriteTo gives, as far as known now; for reserving only.
    virtual std::size_t Size() const = 0;
    // Writes the text; throws std::runtime_error naming the cause when the content
    // cannot be read.
    virtual void WriteTo(Output& out) const = 0;
    // Whether the text is wire lines (what WriteTo hands to WriteLines) of Size()
    // bytes, so that an output that only counts may take the size without reading.
    virtual bool IsWireLines() const { return false; }
};

// The bytes of the file at path in base64 as EncodeBase64 makes them. The file is
// opened here (nullptr when it cannot be: nothing to send) and read anew, to its
// end, by every WriteTo; nothing is held open in between. A WriteTo that finds the
// file of another size than here throws, once it has read it.
std::shared_ptr<const BodyContent> Base64FileContent(const std::string& path);

class BodyPart;

class Body {
public:
    Body();
    Body(const Body& other);             // deep: the parts are copied, the content shared
    Body& operator=(const Body& other);
    Body(Body&&) noexcept;
    Body& operator=(Body&&) noexcept;
    ~Body();

    // The text: as set; or made from the content; or, for a multipart body that has
    // been written, the parts as written (with the boundary of that writing). What
    // is made is kept until the body changes. Never throws: a content that can no
    // longer be read (its file deleted) ends the text where it stands.
    const std::string& AsString() const;
    void FromString(std::string text);   // drops the content
    void SetContent(std::shared_ptr<const BodyContent> content);

    void AddBodyPart(std::unique_ptr<BodyPart> part);   // appended; the body owns it
    std::size_t PartCount() const { return itsParts.size(); }
    BodyPart& Part(std::size_t index);
    const BodyPart& Part(std::size_t index) const;

private:
    friend class Entity;
    void Emit(Output& out) const;
    mutable std::string itsText;
    mutable bool itsMade = false;   // itsText holds what AsString made
    std::shared_ptr<const BodyContent> itsContent;
    std::string itsDelimiter;       // "--" and the boundary of the last writing of the parts
    std::string itsCharset;         // and the charset it was given
    std::vector<std::unique_ptr<BodyPart>> itsParts;
};

class Entity {
public:
    virtual ~Entity();
    Headers& GetHeaders() { return itsHeaders; }
    const Headers& GetHeaders() const { return itsHeaders; }
    Body& GetBody() { return itsBody; }
    const Body& GetBody() const { return itsBody; }

    // Header lines, empty line, body. With parts, the body text is "--boundary"
    // CR LF, each part, CR LF, ..., "--boundary--" CR LF. Date texts are refreshed,
    // and a multipart entity without boundary gets one, first. charset is the
    // charset of non-ASCII texts that name none of their own, in the parts too.
    // Write gives the text in pieces; Assemble in one string. Both throw what a
    // content or out throws.
    void Write(Output& out, const std::set<std::string>& omitFields = {}, const std::string& charset = "utf-8");
    std::string Assemble(const std::set<std::string>& omitFields = {}, const std::string& charset = "utf-8");
    // What both do first, down to the parts; AsString of a multipart body then shows
    // the text they give.
    void Prepare(const std::string& charset = "utf-8");
    // The bytes Write gives (contents counted by their Size, not read), after what
    // it does first.
    std::size_t Size(const std::set<std::string>& omitFields = {}, const std::string& charset = "utf-8");

protected:
    Entity() = default;
    Entity(const Entity&) = default;
    Entity& operator=(const Entity&) = default;

private:
    friend class Body;
    void Emit(Output& out, const std::set<std::string>& omitFields, const std::string& charset) const;
    Headers itsHeaders;
    Body itsBody;
};

class BodyPart : public Entity {
public:
    static std::unique_ptr<BodyPart> NewBodyPart() { return std::unique_ptr<BodyPart>(new BodyPart()); }
    std::unique_ptr<BodyPart> Clone() const { return std::unique_ptr<BodyPart>(new BodyPart(*this)); }

private:
    BodyPart() = default;
    BodyPart(const BodyPart&) = default;
};

class Message : public Entity {
public:
    static std::unique_ptr<Message> NewMessage() { return std::unique_ptr<Message>(new Message()); }
    std::unique_ptr<Message> Clone() const { return std::unique_ptr<Message>(new Message(*this)); }

private:
    Message() = default;
    Message(const Message&) = default;
};

// Base64 in lines of 76 characters ended by CR LF (the last line too when not empty).
// lineLength 0: one line without a line end (for SMTP AUTH). lineLength must be a
// multiple of 4.
std::string EncodeBase64(const std::string& data, std::size_t lineLength = 76);
// The same for size bytes at data, written at out, which must have room for
// Base64Size(size, lineLength) characters; returns the end of what was written.
char* EncodeBase64(const unsigned char* data, std::size_t size, char* out, std::size_t lineLength = 76);
std::size_t Base64Size(std::size_t size, std::size_t lineLength = 76);
// Decodes text up to its first "="; false when it holds anything but base64 letters.
bool DecodeBase64(const std::string& text, std::string& data);

// A new Message-ID, "<time.random@domain>": the microseconds since 1970 and 64 random
// bits, so that ids made in the same second, by other processes or on other machines
// do not meet. domain is the part after the last "@" of fromAddress when it is a
// well-formed domain or address literal, else this host's name, else "localhost".
std::string NewMessageId(const std::string& fromAddress);

// A Content-ID or Message-ID holder: "<local@domain>".
class MsgId {
public:
    void FromString(const std::string& text) { itsText = text; }
    // Splits the text into its local part and domain.
    void Parse();
    const std::string& AsString() const { return itsText; }
    const std::string& LocalPart() const { return itsLocal; }
    const std::string& Domain() const { return itsDomain; }

private:
    std::string itsText;
    std::string itsLocal;
    std::string itsDomain;
};

}  // namespace mime
}  // namespace tessaline

#endif
