// PSendMail: one outgoing plain text message, and the base of every mail class.
//
// Ownership: each object owns one message (itsMessage) for its whole life; copies
// and assignments give the target a message of its own. To, From and Subject live in
// the object until SendMail writes them into the message; Cc, Bcc, Date and the body
// are written straight into the message by their setters.
//
// Lifetime: every default construction counts as one library user, exactly as a
// TessalineInitialize call; no destructor undoes it. The working files that the HTML
// and photo classes record are deleted when TessalineUnInitialize brings the count
// back to 0.
//
// Errors, for every mail class: the platform layer (files, preference tree) reports
// a failure by throwing std::runtime_error; the mail classes catch it at the edge
// of each exported operation, which returns false with the cause (what()) kept for
// LastError. Nothing exported throws or logs. A preference store that cannot be
// read (damaged, unreadable, locked by another program) when an HTML or photo
// object is constructed leaves the object without a working folder: every later
// operation that writes a file or builds the message fails with that reason.
// Threads, for every mail class and NMailServer: distinct objects may be used from
// distinct threads at the same time. What they share (the use count, the list of
// working files, the working folders, the settings caches, the TLS set-up, the
// preference store) is guarded inside the library. One object used from two threads
// at once (a call on it while another runs, or a copy made while another thread
// changes it) is the host's to prevent. The static operations may be called from any
// thread. The handlers run on the thread that called SendMail.
// Balancing across threads: the count steps from 1 to 0 only once every thread has
// balanced its constructions, and the clean-up then finishes before any thread's next
// construction goes on; it deletes the files of objects already balanced, never those
// of an object whose construction is still counted. A copy is not counted: a thread
// that hands a copy to another keeps its own construction unbalanced until that
// copy is done with. The exported data isInitialized
// and itsTempFileList are changed under a lock of the library's: they are exact only
// while no other thread uses it.
#ifndef TESSALINE_PSENDMAIL_H
#define TESSALINE_PSENDMAIL_H

#include "NFSObjectRef.h"
#include "PFailureKind.h"
#include "PMBString.h"
#include "TessalineExport.h"

#ifdef _WIN32
// windows.h makes FormatMessage a macro (FormatMessageA or FormatMessageW), which
// would rename the member below in some translation units and not in others. It
// is included first (winsock2.h before it, as socket users need), and the macro is
// taken back, so the member has its one name wherever this header is used.
#if !defined(_WINSOCK2API_) && !defined(_WINDOWS_)
#include <winsock2.h>
#endif
#include <windows.h>
#undef FormatMessage
#endif

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessaline {
namespace mime {
class Message;
class Output;
}
namespace mail {
struct Envelope;
}
namespace smtp {
class Session;
}
}

class NMailServer;

// A plain text message and its delivery (see the top of this file).
class TESSALINE_API PSendMail {
public:
    // An empty message; counts as one library user (TessalineInitialize).
    PSendMail();
    // A copy with a message of its own; not a new library user.
    PSendMail(const PSendMail& other);
    // Makes this a copy of other (its own message, other's texts and handlers).
    PSendMail& operator=(const PSendMail& other);
    virtual ~PSendMail();   // deletes the message; the use count stays as it is

    // The To text as given to SetTo.
    const PMBString To() const;
    // The recipients' text, stored in the object and written into the To field by
    // SendMail and BuildMessage: addresses separated by commas or semicolons, each
    // bare or as a display name with the address in angle brackets (one pair to an
    // address); comments in parentheses are no part of an address. SendMail and
    // BuildMessage refuse an address over 64 octets before its "@", with a domain
    // label over 63 or over 254 octets in all, which servers need not take; and,
    // where "Text charset" is UTF-8, a text (display names, the subject) that is no
    // UTF-8.
    void SetTo(const PMBString& to);
    // The From text as given to SetFrom; after SendMail or BuildMessage the bare
    // address written back.
    const PMBString From() const;
    // The sender, stored like To. The From field carries it as given, a display name
    // encoded as in To; the envelope (MAIL FROM) takes the bare address (the text
    // between the first "<" and the ">" after it), which SendMail and BuildMessage
    // write back for From(). The text given is kept apart: every later build of this
    // object writes the same From field.
    void SetFrom(const PMBString& from);
    // The Subject text as given to SetSubject.
    const PMBString Subject() const;
    // The subject, stored like To; an empty one writes no Subject field.
    void SetSubject(const PMBString& subject);

    // The Cc field of the message; "" when absent.
    const PMBString Cc() const;
    // Writes the Cc field straight into the message; its addresses are recipients
    // of the delivery, listed as in SetTo.
    void SetCc(const PMBString& cc);
    // The Bcc field kept in the object's message; "" when absent.
    const PMBString Bcc() const;
    // Writes the Bcc field into the message: its addresses receive the message,
    // but the field itself never travels.
    void SetBcc(const PMBString& bcc);
    // Seconds since 1970 UTC (low 32 bits used), shown in local time. Always true.
    bool SetDate(std::uint64_t t);
    // The date set, in seconds since 1970 UTC; 0xFFFFFFFFFFFFFFFF when none is set.
    std::uint64_t Date() const;
    // The Date field's text as of the last assembly ("" before it).
    const PMBString DateString() const;
    // The body held in the message: for a plain message the SetBody text; the HTML
    // and photo classes fill it when a message is built (BuildMessage, SendMail).
    const PMBString Body() const;
    // The plain message's text, written into the message as it is; the HTML class
    // puts it into its working file instead.
    virtual void SetBody(const PMBString& body);

    // The items of an address text as SetTo, SetCc and SetBcc take it, in order,
    // each trimmed (an address with its display name, "Ann <ann@example.org>"):
    // separated by commas or semicolons outside quotes, comments and angle
    // brackets. Empty items are left out. False, with *why (when given) saying so
    // and *items unchanged, for a "<" or "(" left open.
    static bool AddressItems(const PMBString& text, std::vector<PMBString>* items, PMBString* why = nullptr);

    // Delivers the message in one SMTP dialogue to the server's current record:
    // a PMailSession opened, this one message sent over it, and closed.
    bool SendMail(NMailServer* server);

    // Sends a finished message (one made elsewhere: a signed one, say) in one SMTP
    // dialogue with the server's current record, as SendMail delivers its own. Its
    // bytes go out as they are, except that every line end is made CR LF and a
    // leading dot is doubled on the wire (the receiver takes the doubling off), so a
    // DKIM signature over it still verifies; a CR LF, a lone LF and a lone CR each
    // end a line, for its header fields too. MAIL FROM declares BODY=8BITMIME for a
    // body with bytes outside ASCII and SMTPUTF8 for header fields in UTF-8; a
    // server that does not offer what the message needs gets nothing (kRefused).
    // The envelope: the recipients of the To,
    // Cc and Bcc texts set on this object or, when all three are empty, those of the
    // message's own To, Cc and Bcc fields; the sender from the From text set or, when
    // it is empty, the first address of the message's From field. removeBcc takes
    // the message's Bcc fields out before it goes (otherwise every recipient reads
    // them; but a signature that covers them then fails). This object's own message
    // is neither used nor changed; its trace and progress handlers are used. False,
    // with LastError() and LastErrorKind() set, when there is no sender or no
    // recipient or one cannot be a mailbox, or the message holds a NUL byte or a
    // header field with bytes that are no UTF-8 (kMessage, before any connection),
    // or when the delivery fails as SendMail's would.
    bool SendFinishedMessage(NMailServer* server, const PMBString& message, bool removeBcc);

    // Receives the SMTP conversation of every later SendMail, one line per call as it
    // happens, for the host's own log: "C: " and a command, "S: " and a reply line,
    // "* " and an event of the connection. What the client says in the AUTH exchange
    // shows as "[hidden]" and the message data as its size in bytes: no password or
    // token ever appears. `line` is valid during the call only; the handler must not
    // throw. nullptr (the default) sends the conversation nowhere. Copies carry it.
    typedef void (*TraceHandler)(void* context, const char* line);
    // Sets the trace handler (nullptr for none) and the context it is called with.
    void SetTraceHandler(TraceHandler handler, void* context);

    // Told during every later SendMail how many bytes of the message have reached
    // the server, of how many (the data as it travels: CR LF line ends, doubled dots
    // and the final "." line counted): in steps of at most 64 KB, every quarter
    // second while the server takes nothing, and once at the end with sent == total.
    // Before the data (MAIL FROM, RCPT TO, DATA) it is told sent 0 every quarter
    // second while a reply is awaited, so that a cancel takes effect there too.
    // (Where the system cannot tell what the server has acknowledged, as on Windows,
    // sent counts what was written to the connection, whose send buffer is then
    // set to 256 KB so that the two stay close.)
    // Returning false cancels: the connection is closed at once without finishing
    // the message (the server delivers nothing), SendMail returns false and
    // LastError() says "cancelled". A cancel counts until the end-of-data line goes
    // out: it follows once no more than 64 KB of the message are still on their way
    // (a message that small goes out whole at once, so only the first calls can
    // cancel it). Later answers, and the one to the call with sent == total, are too
    // late to count: the message goes on whole. Runs on the calling thread, inside SendMail;
    // it must not throw or call SendMail. nullptr (the default) for none. Copies carry it.
    //
    // Independent of a handler: a server that takes no data for the record's "SMTP
    // timeout" ends the delivery ("the server took no data for N seconds"); a slow
    // one that keeps taking is waited for, however long the message takes.
    typedef bool (*ProgressHandler)(void* context, std::uint64_t sent, std::uint64_t total);
    // Sets the progress handler (nullptr for none) and the context it is called with.
    void SetProgressHandler(ProgressHandler handler, void* context);

    // Everything SendMail does before it connects (recipients checked, From reduced,
    // fields written, CreateHeader, FormatMessage), giving in *text the message exactly
    // as it would be sent. False, with LastError() set, where SendMail would stop
    // before connecting. Every build (and so every send) gives the message a new
    // Message-ID, and a Date of that moment when none is set; neither is kept in the
    // object (Date() stays all bits set). Non-ASCII texts are encoded in the charset
    // of the "Text charset" setting; a domain outside ASCII goes into the To, Cc and
    // From fields and the envelope in its A-label form (IDNA 2008; one that IDNA
    // refuses fails, with the reason), while To(), Cc() and From() keep the text as
    // given; a local part outside ASCII goes in UTF-8 (RFC 6532), and SendMail then
    // sends only to a server that offers SMTPUTF8 (it fails before MAIL FROM,
    // naming the address, where the server does not).
    bool BuildMessage(PMBString* text);
    // Everything BuildMessage does, with the text written to the file at path
    // (created, or replaced) as it is made instead of handed back, so that it never
    // exists whole in memory. False, with LastError() set, where BuildMessage would
    // be, or when the file cannot be written; a regular file written in part is
    // removed.
    bool WriteMessage(const PMBString& path);
    // Everything BuildMessage does, giving in *size the length in bytes of the text
    // it would give (what the server is told with SIZE), found without making the
    // text: a photo is counted by its size, never read. False where BuildMessage
    // would be.
    bool MessageSize(std::uint64_t* size);
    // After a false SendMail or BuildMessage: the step that failed and the server's reply, or the
    // local cause. Empty after a successful one. After a false SetHTMLTemplateId or
    // InsertPhoto of the derived classes: why. Never holds a secret.
    const PMBString LastError() const;
    // The kind of the failure LastError() describes (PFailureKind.h): kNone when it
    // is empty. A host decides by it whether to try again later, ask the user for
    // other settings, or give up; a delivery's kinds are those of NMailServer's
    // LastErrorKind, and kMessage, kFile, kSettings, kLogin or kCancelled besides.
    PFailureKind LastErrorKind() const;
    // The step of that failure (PFailureKind.h): kNone when LastError() is empty,
    // or for a failure of no known step (an unexpected one, or one a derived class
    // set without a step).
    PFailureStep LastErrorStep() const;

    // Counts one more user of the library (the first one starts the network layer).
    // Every default construction calls it; a host may call it for itself too.
    static void TessalineInitialize();
    // Counts one user less; the step from 1 to 0 stops the network layer and
    // deletes every recorded working file (one that cannot be deleted stays). Call
    // it once per default construction, after the last object is done with.
    static void TessalineUnInitialize();

protected:
    int Type() const;                           // the Content-Type's type code; 0 without the field
    PMBString TypeStr() const;                  // its type word; "" without the field
    void SetType(int code);                     // sets the type by code, making the field
    void SetTypeStr(const PMBString& word);     // sets the type word as written, making the field
    int Subtype() const;                        // the subtype code; 0 without the field
    PMBString SubtypeStr() const;               // the subtype word; "" without the field
    void SetSubtype(int code);                  // sets the subtype by code, making the field
    void SetSubtypeStr(const PMBString& word);  // sets the subtype word as written, making the field
    void SetCteStr(const PMBString& cte);       // the Content-Transfer-Encoding field
    void AutomaticHeader();                     // the MIME-Version field

    // The message kind: its content-type fields. A false CreateHeader stops
    // SendMail before any connection.
    virtual bool CreateHeader();
    // The message's body, made after CreateHeader; a false one stops SendMail
    // before any connection (with LastError() set, or a general reason).
    virtual bool FormatMessage();

    // Records a file (or an emptied folder) to delete when the library's use count
    // falls to 0; a path already recorded is not listed again.
    static void AddTempFileList(PMBString path);

    tessaline::mime::Message* itsMessage;   // owned; never null

    // Sets the reason that LastError() reports and its kind; an empty reason is no
    // failure (kNone), whatever the kind given.
    // Without a step the C interface can only give the status of the call that
    // failed: the three-argument form says where.
    [[deprecated("give the step too: SetLastError(reason, kind, step)")]]
    void SetLastError(const PMBString& reason, PFailureKind kind = PFailureKind::kMessage);
    // The same, with the step that failed.
    void SetLastError(const PMBString& reason, PFailureKind kind, PFailureStep step);
    // The charset of the "Text charset" setting, as read once for the message being
    // built (from BuildMessage, WriteMessage or SendMail); CreateHeader and
    // FormatMessage use it rather than reading the setting again.
    const std::string& BuildCharset() const { return itsBuildCharset; }

private:
    friend class PSendMailInspector;   // the test suite's window on the static state
    friend class PMailSession;         // sends prepared messages over its session
    friend class NMailQueue;           // stores built messages with their envelope
    friend class PSendTessaline;       // measures and sends the mails of an album
    // MessageSize, giving the size on the wire as well (dots doubled, the final ".").
    bool MeasureMessage(std::uint64_t* size, std::uint64_t* wire);
    // BuildMessage, giving the envelope the message is to be sent with as well.
    bool BuildMessage(PMBString* text, tessaline::mail::Envelope* envelope);
    static void ClearTempFileList();
    // One session with the server's current record, opened, given to send, and
    // closed; the whole conversation goes to this object's trace handler. LastError
    // says how it went.
    bool Deliver(NMailServer* server, const std::function<bool(tessaline::smtp::Session&)>& send);
    // One message over the session, to the envelope given, its text written by
    // write: with the progress handler and, where ownTrace, the trace handler
    // watching; LastError() set to the outcome.
    bool SendOver(tessaline::smtp::Session& session, const tessaline::mail::Envelope& envelope,
                  const std::function<void(tessaline::mime::Output&)>& write, bool ownTrace);
    // BuildMessage's work up to the text itself: the message is then complete and
    // ready to be written, its texts in *charset: the "Text charset" setting, or
    // known where given (a session reads it once for all its messages); its
    // addresses as they travel in *envelope. False with LastError() set; throws
    // nothing.
    bool PrepareMessage(std::string* charset, tessaline::mail::Envelope* envelope,
                        const std::string* known = nullptr);
    // Sends the prepared message over the session, with the progress handler and,
    // where ownTrace, the trace handler watching; LastError() set to the outcome.
    bool SendPrepared(tessaline::smtp::Session& session, const std::string& charset,
                      const tessaline::mail::Envelope& envelope, bool ownTrace);

    PMBString itsTo;
    PMBString itsFrom;
    PMBString itsSubject;
    PMBString itsLastError;
    PFailureKind itsLastErrorKind = PFailureKind::kNone;
    std::string itsBuildCharset;   // of the build under way or the last one
    TraceHandler itsTraceHandler = nullptr;
    void* itsTraceContext = nullptr;
    ProgressHandler itsProgressHandler = nullptr;
    void* itsProgressContext = nullptr;

    // State added since the members above were laid out, so that the object keeps
    // its size and layout for hosts built before: owned, never null.
    struct Impl;
    Impl* itsImpl;

    // Exported data: the use count and the files to delete at shutdown, newest first.
    static long isInitialized;
    static NFSObjectRefList itsTempFileList;
};

// Entry items of the library, with no part in the mail functions.
extern "C" TESSALINE_API int fnTessaline();   // 42
extern "C" TESSALINE_API int nTessaline;      // 0

// An entry item of the library with no state and no part in the mail functions.
class TESSALINE_API CTessaline {
public:
    CTessaline();                               // does nothing
    CTessaline& operator=(const CTessaline&);   // does nothing
};

#endif
