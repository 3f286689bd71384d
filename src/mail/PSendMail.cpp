// The plain message: stored header texts, the fields kept in the message, and the
// content-type operations the derived mail classes build on.
#include "PSendMail.h"
#include "mail/PSendMailImpl.h"

#include "mime/Message.h"

#include <cstdint>

using tessaline::mime::Message;

// The message is made last, after the library's use has been counted and the network started if
// this is the first use.
PSendMail::PSendMail() : itsMessage(nullptr), itsImpl(new Impl)
{
    TessalineInitialize();
    itsMessage = Message::NewMessage().release();
}

// A copy is not a new user of the library: only default construction counts.
PSendMail::PSendMail(const PSendMail& other)
    : itsMessage(other.itsMessage->Clone().release()),
      itsTo(other.itsTo),
      itsFrom(other.itsFrom),
      itsSubject(other.itsSubject),
      itsLastError(other.itsLastError),
      itsLastErrorKind(other.itsLastErrorKind),
      itsTraceHandler(other.itsTraceHandler),
      itsTraceContext(other.itsTraceContext),
      itsProgressHandler(other.itsProgressHandler),
      itsProgressContext(other.itsProgressContext),
      itsImpl(new Impl(*other.itsImpl))
{
}

// Members are copied by hand, so a new one must be added here and in the copy constructor. One
// added to Impl comes along by itself.
PSendMail& PSendMail::operator=(const PSendMail& other)
{
    if (this == &other)
        return *this;
    // Cloned before the old message is deleted: if Clone throws, this object is unchanged.
    Message* copy = other.itsMessage->Clone().release();
    delete itsMessage;
    itsMessage = copy;
    itsTo = other.itsTo;
    itsFrom = other.itsFrom;
    itsSubject = other.itsSubject;
    itsLastError = other.itsLastError;
    itsLastErrorKind = other.itsLastErrorKind;
    itsTraceHandler = other.itsTraceHandler;
    itsTraceContext = other.itsTraceContext;
    itsProgressHandler = other.itsProgressHandler;
    itsProgressContext = other.itsProgressContext;
    *itsImpl = *other.itsImpl;
    return *this;
}

// Both pointers are owned here. The library's use count is not lowered; that takes a call of
// TessalineUnInitialize.
PSendMail::~PSendMail()
{
    delete itsMessage;
    delete itsImpl;
}

const PMBString PSendMail::To() const { return itsTo; }
void PSendMail::SetTo(const PMBString& to) { itsTo = to; }
const PMBString PSendMail::From() const { return itsFrom; }
void PSendMail::SetFrom(const PMBString& from)
{
    itsFrom = from;
    itsImpl->fromGiven = from;
}
const PMBString PSendMail::Subject() const { return itsSubject; }
void PSendMail::SetSubject(const PMBString& subject) { itsSubject = subject; }

const PMBString PSendMail::Cc() const
{
    return PMBString(itsMessage->GetHeaders().FieldBody("Cc"));
}

// Unlike To and Subject, Cc has no member: the header field itself is the store. While
// Identity::With writes the message the field holds the wire form, and the host's text is put back
// afterwards.
void PSendMail::SetCc(const PMBString& cc)
{
    itsMessage->GetHeaders().SetFieldBody("Cc", cc.Std());
}

const PMBString PSendMail::Bcc() const
{
    return PMBString(itsMessage->GetHeaders().FieldBody("Bcc"));
}

// The field stays in the header for Recipients to read; kNeverSent keeps it out of the written
// text.
void PSendMail::SetBcc(const PMBString& bcc)
{
    itsMessage->GetHeaders().SetFieldBody("Bcc", bcc.Std());
}

// A date set here is used by every later build, as Identity adds the current time only where there
// is none. Passing back the UINT64_MAX that Date() gives for "none" does not clear the field:
// 4294967295 is stored.
bool PSendMail::SetDate(std::uint64_t t)
{
    // The date field holds 32-bit seconds; the high bits of t are dropped.
    itsMessage->GetHeaders().Date().FromCalendarTime(static_cast<std::uint32_t>(t));
    return true;
}

// UINT64_MAX means that no date was set; a result of 0 is a time. The date that Identity adds for
// writing is removed again, so sending does not change the answer.
std::uint64_t PSendMail::Date() const
{
    const tessaline::mime::DateTime* date = itsMessage->GetHeaders().FindDate();
    return date ? date->AsCalendarTime() : UINT64_MAX;
}

const PMBString PSendMail::DateString() const
{
    const tessaline::mime::DateTime* date = itsMessage->GetHeaders().FindDate();
    return date ? PMBString(date->Text()) : PMBString();
}

const PMBString PSendMail::Body() const
{
    return PMBString(itsMessage->GetBody().AsString());
}

// Goes into the message at once, whereas To, From and Subject wait in members until PrepareMessage
// writes them to the header.
void PSendMail::SetBody(const PMBString& body)
{
    itsMessage->GetBody().FromString(body.Std());
}

const PMBString PSendMail::LastError() const
{
    return itsLastError;
}

PFailureKind PSendMail::LastErrorKind() const
{
    return itsLastErrorKind;
}

PFailureStep PSendMail::LastErrorStep() const
{
    return itsImpl->lastErrorStep;
}

// Clears the step as well, so that one from an earlier failure does not stand beside the new
// reason.
void PSendMail::SetLastError(const PMBString& reason, PFailureKind kind)
{
    SetLastError(reason, kind, PFailureStep::kNone);
}

// An empty reason clears all three values, whatever kind and step are passed. SendOver relies on
// this when it hands over the outcome of a successful send.
void PSendMail::SetLastError(const PMBString& reason, PFailureKind kind, PFailureStep step)
{
    itsLastError = reason;
    itsLastErrorKind = reason.IsEmpty() ? PFailureKind::kNone : kind;
    itsImpl->lastErrorStep = reason.IsEmpty() ? PFailureStep::kNone : step;
}

// The getters read the Content-Type field only where it exists: asking a message
// that has none must not give it an empty one.
int PSendMail::Type() const
{
    const tessaline::mime::MediaType* type = itsMessage->GetHeaders().FindContentType();
    return type ? type->Type() : 0;
}

PMBString PSendMail::TypeStr() const
{
    const tessaline::mime::MediaType* type = itsMessage->GetHeaders().FindContentType();
    return type ? PMBString(type->TypeStr()) : PMBString();
}

// ContentType() makes the field where it is missing, which FindContentType in the getters avoids.
// On a plain message a type set here lasts only until the next build, when CreateHeader sets
// Text/Plain again.
void PSendMail::SetType(int code)
{
    itsMessage->GetHeaders().ContentType().SetType(code);
}

void PSendMail::SetTypeStr(const PMBString& word)
{
    itsMessage->GetHeaders().ContentType().SetTypeStr(word.Std());
}

int PSendMail::Subtype() const
{
    const tessaline::mime::MediaType* type = itsMessage->GetHeaders().FindContentType();
    return type ? type->Subtype() : 0;
}

PMBString PSendMail::SubtypeStr() const
{
    const tessaline::mime::MediaType* type = itsMessage->GetHeaders().FindContentType();
    return type ? PMBString(type->SubtypeStr()) : PMBString();
}

void PSendMail::SetSubtype(int code)
{
    itsMessage->GetHeaders().ContentType().SetSubtype(code);
}

void PSendMail::SetSubtypeStr(const PMBString& word)
{
    itsMessage->GetHeaders().ContentType().SetSubtypeStr(word.Std());
}

void PSendMail::SetCteStr(const PMBString& cte)
{
    itsMessage->GetHeaders().SetFieldBody("Content-Transfer-Encoding", cte.Std());
}

void PSendMail::AutomaticHeader()
{
    itsMessage->GetHeaders().SetFieldBody("MIME-Version", "1.0");
}

// PrepareMessage calls this on every build, after the address fields and before FormatMessage, so
// it must be repeatable; here each call sets the same values again. If false is returned with no
// last error set, PrepareMessage supplies a general reason.
bool PSendMail::CreateHeader()
{
    SetTypeStr("Text");
    SetSubtypeStr("Plain");
    SetCteStr("7bit");
    AutomaticHeader();
    return true;
}

// The plain message's body is the text given to SetBody; there is nothing to format.
bool PSendMail::FormatMessage()
{
    // False would end PrepareMessage, and with it the sending, measuring or writing that asked for
    // the build.
    return true;
}
