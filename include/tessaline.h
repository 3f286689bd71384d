// tessaline.h: the C interface of the Tessaline mail library.
//
// For hosts built with any compiler and written in any language that can call C
// (C, C++ of another compiler than the library's, C#, Python, Rust, Delphi). It
// is a layer over the library's own classes in the same shared library (DLL):
// every function here is exported under its plain C name, with the platform's
// default calling convention (__cdecl on 32-bit Windows; x64 has only one). No
// C++ type, exception, FILE* or struct crosses it: handles are opaque pointers,
// numbers are fixed-width integers, texts are NUL-terminated char strings.
//
// Texts: every text handed in or given back is in the host's text charset, as
// the C++ classes take it: the "Text charset" setting, by default the ANSI code
// page's charset on Windows (windows-1252, shift_jis, ...) and UTF-8 elsewhere.
// File paths are in the same charset (on Windows, as the ANSI file functions
// take them). A NULL text argument counts as "".
//
// Ownership: a const char* the library returns belongs to the handle it came
// from and stays valid until the next call on that handle, or until the handle
// is freed (tessaline_last_error's text too). Text given out as char** (a built message, the
// problems of a template check) belongs to the caller, who frees it with
// tessaline_free, never with the C runtime's free: the library and the host may
// not share a C runtime (an MSVC host and a MinGW-built DLL do not).
//
// Errors: every operation that can fail returns a tessaline_status; TESSALINE_OK
// (0) is success. The status names the step that failed; tessaline_last_error
// (handle) says why in words (the server's reply, the file, the setting). No
// function throws, aborts or writes to the console.
//
// Threads: the library keeps no thread of its own between calls (preparing a photo
// and finding a server run threads during the call, ended before it returns; the
// callbacks still run on the calling thread). Distinct handles may be used from
// distinct threads at the same time (a worker thread sends while the window thread
// composes the next mail): what they share is guarded inside the library. One
// handle used from two threads at once is the host's to prevent. Callbacks run on
// the thread that made the call that invokes them. The functions without a handle
// (tessaline_version, tessaline_status_name, tessaline_reason_status,
// tessaline_free, tessaline_check_template, tessaline_address_items,
// tessaline_scramble, tessaline_initialize, tessaline_uninitialize) and every tessaline_*_new and
// tessaline_*_free may be called from any thread at any time; the reason of a
// failure without a handle (tessaline_last_error(NULL), and its kind) is kept per
// thread.
//
// Lifetime: each mail handle counts as one user of the library from its
// tessaline_mail_new to its tessaline_mail_free. When the last user goes (the
// last mail freed and every tessaline_initialize balanced by a
// tessaline_uninitialize), the network layer stops and the working files of the
// mails are deleted from the outbox.
#ifndef TESSALINE_H
#define TESSALINE_H

#include "TessalineExport.h"

#include <stddef.h>
#include <stdint.h>

// The major version of the library this header belongs to.
#define TESSALINE_VERSION_MAJOR 0
// The minor version.
#define TESSALINE_VERSION_MINOR 1
// The patch level.
#define TESSALINE_VERSION_PATCH 0
// The version as text, as tessaline_version gives it.
#define TESSALINE_VERSION_STRING "0.1.0"
// The version as one number to compare: major * 10000 + minor * 100 + patch.
#define TESSALINE_VERSION_NUMBER (TESSALINE_VERSION_MAJOR * 10000 + TESSALINE_VERSION_MINOR * 100 + TESSALINE_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

// What an operation came to: TESSALINE_OK, or the step that failed.
typedef enum tessaline_status {
    TESSALINE_OK = 0,            // done
    TESSALINE_E_ARGUMENT = 1,    // a NULL or foreign handle, a mail of another kind, a missing out pointer
    TESSALINE_E_MEMORY = 2,      // memory ran out
    TESSALINE_E_SETTINGS = 3,    // the preference tree cannot be read or written, or a setting cannot be used
    TESSALINE_E_ADDRESS = 4,     // a recipient or sender text cannot be delivered to
    TESSALINE_E_TEMPLATE = 5,    // the template is missing, not copied, without its marker, or an edit was not written
    TESSALINE_E_PHOTO = 6,       // the photo is missing, not a usable image, or changed since it was inserted
    TESSALINE_E_FILE = 7,        // a file or folder of the library's own (the outbox, a message file) cannot be made
    TESSALINE_E_MESSAGE = 8,     // the message could not be built
    TESSALINE_E_NO_SERVER = 9,   // no server is stored, or none of the stored ones answers
    TESSALINE_E_CONNECT = 10,    // the server cannot be reached, does not answer or refuses service
    TESSALINE_E_TLS = 11,        // STARTTLS, the TLS handshake or the server's certificate failed
    TESSALINE_E_GREETING = 12,   // HELO or EHLO was refused
    TESSALINE_E_LOGIN = 13,      // the login failed, or there is nothing to log in with
    TESSALINE_E_SENDER = 14,     // MAIL FROM was refused
    TESSALINE_E_RECIPIENT = 15,  // a recipient was refused (the reason names each one)
    TESSALINE_E_DATA = 16,       // the message data was refused or did not get through, or is too large
    TESSALINE_E_CANCELLED = 17,  // the progress callback cancelled the delivery
    TESSALINE_E_FAILED = 18,     // another failure: the reason says what
    TESSALINE_STATUS_INT = 0x7FFFFFFF,   // no status: makes the type an int with every compiler
} tessaline_status;

// What kind of failure the last failed operation was, for a program that must act
// on it: try again later, ask for other settings, or give up. The status names the
// step; this names the class (the same as the C++ classes' PFailureKind, value for
// value).
typedef enum tessaline_failure_kind {
    TESSALINE_FAILURE_NONE = 0,          // no failure: the last operation succeeded
    TESSALINE_FAILURE_MESSAGE = 1,       // the message cannot be made from what was given (an address, a photo
                                         // that is no photo, a template without its marker)
    TESSALINE_FAILURE_FILE = 2,          // a file cannot be read or written (the photo, a template, the outbox)
    TESSALINE_FAILURE_SETTINGS = 3,      // the stored settings cannot work (no server, an unknown security word,
                                         // a user without password or token, a store that cannot be read)
    TESSALINE_FAILURE_NO_SERVER = 4,     // no server answers: cannot resolve, cannot connect, no greeting in time
    TESSALINE_FAILURE_REFUSED = 5,       // the server refused for good (5xx), or lacks what the settings require:
                                         // sending the same again will fail again
    TESSALINE_FAILURE_TEMPORARY = 6,     // worth trying again later: a 4xx reply, the connection lost, a time-out
    TESSALINE_FAILURE_LOGIN = 7,         // the server refused the login (the password or token is wrong)
    TESSALINE_FAILURE_CERTIFICATE = 8,   // the server's certificate is not trusted, or names another host
    TESSALINE_FAILURE_CANCELLED = 9,     // the progress callback cancelled the delivery
    TESSALINE_FAILURE_INTERNAL = 10,     // anything else, the host's own mistakes (TESSALINE_E_ARGUMENT) included
    TESSALINE_FAILURE_KIND_INT = 0x7FFFFFFF,   // no kind: makes the type an int with every compiler
} tessaline_failure_kind;

// The three kinds of mail.
typedef enum tessaline_mail_kind {
    TESSALINE_MAIL_PLAIN = 1,   // a plain text message
    TESSALINE_MAIL_HTML = 2,    // an HTML message made from a template file
    TESSALINE_MAIL_PHOTO = 3,   // a photo mail: the photo and decorations travel inside it
    TESSALINE_MAIL_KIND_INT = 0x7FFFFFFF,   // no kind: makes the type an int with every compiler
} tessaline_mail_kind;

// One message being composed (any of the three kinds).
typedef struct tessaline_mail tessaline_mail;
// The stored SMTP servers, with the password or token for delivery.
typedef struct tessaline_servers tessaline_servers;
// The library's view of the preference tree.
typedef struct tessaline_settings tessaline_settings;
// Several mails over one SMTP connection.
typedef struct tessaline_session tessaline_session;
// The send-later queue.
typedef struct tessaline_queue tessaline_queue;
// The SMTP servers found for an e-mail address.
typedef struct tessaline_discovery tessaline_discovery;

// Receives each line of an SMTP conversation as it happens ("C: ", "S: " or "* "
// and the text; passwords and tokens show as "[hidden]"). line is valid during the
// call only.
typedef void (*tessaline_trace_fn)(void* context, const char* line);
// Told how many bytes of the message have reached the server, of how many; returns
// non-zero to go on, 0 to cancel the delivery.
typedef int (*tessaline_progress_fn)(void* context, uint64_t sent, uint64_t total);

// --- The library -------------------------------------------------------------

// The library's version as "major.minor.patch"; static text.
TESSALINE_API const char* tessaline_version(void);
// The name of a status as it stands in this header ("TESSALINE_E_CONNECT"); static
// text; "TESSALINE_E_UNKNOWN" for a number that is none of them.
TESSALINE_API const char* tessaline_status_name(tessaline_status status);
// The status that a reason text of the library seems to stand for, guessed from its
// first words as this version writes them. For a host that holds nothing but the
// text (a log line): the functions here classify their own failures by the data the
// failed object kept, which a C++ host reads with LastErrorKind and LastErrorStep.
// TESSALINE_OK for NULL or "".
TESSALINE_API tessaline_status tessaline_reason_status(const char* reason);
// Why the last operation on handle (a mail, the servers or the settings) that
// reported a status failed; "" after one that succeeded. With NULL: why the last
// operation of this thread that had no handle to keep it (a tessaline_*_new, a
// template check, a call given a NULL handle) failed. Never holds a password or token.
TESSALINE_API const char* tessaline_last_error(const void* handle);
// The kind of that failure; TESSALINE_FAILURE_NONE whenever tessaline_last_error
// gives "". NULL as for tessaline_last_error.
TESSALINE_API tessaline_failure_kind tessaline_last_error_kind(const void* handle);
// Frees text that the library gave out as char**; NULL is allowed.
TESSALINE_API void tessaline_free(void* text);
// Counts one more user of the library, for a host that keeps it started between
// mails; balance each call with tessaline_uninitialize.
TESSALINE_API void tessaline_initialize(void);
// Counts one user less (see Lifetime above).
TESSALINE_API void tessaline_uninitialize(void);

// Splits an address text as tessaline_mail_set_to takes it into its items, in
// order, each trimmed ("Ann <ann@example.org>"): separated by commas or semicolons
// outside quotes and angle brackets; empty items are left out. *items (freed with
// tessaline_free) holds them one after the other, each ended by a NUL, and one
// more NUL after the last (a list of none is a single NUL); *count (count may be
// NULL) their number. TESSALINE_E_ADDRESS for a "<" left open (*items NULL).
TESSALINE_API tessaline_status tessaline_address_items(const char* text, char** items, uint32_t* count);

// --- Every kind of mail ------------------------------------------------------

// A new, empty message of kind in *mail. An HTML or photo mail takes a working
// folder of its own in the outbox.
TESSALINE_API tessaline_status tessaline_mail_new(tessaline_mail_kind kind, tessaline_mail** mail);
// Frees the message; its working files stay until the library's last user goes.
// NULL is allowed.
TESSALINE_API void tessaline_mail_free(tessaline_mail* mail);
// The kind the mail was made as; 0 for NULL.
TESSALINE_API tessaline_mail_kind tessaline_mail_kind_of(const tessaline_mail* mail);

// The recipients: addresses separated by commas or semicolons, each bare or as a
// display name with the address in angle brackets.
TESSALINE_API tessaline_status tessaline_mail_set_to(tessaline_mail* mail, const char* to);
// The To text as given; NULL for NULL.
TESSALINE_API const char* tessaline_mail_to(tessaline_mail* mail);
// The sender, like the recipients: the From field shows a display name given; the
// envelope takes the bare address.
TESSALINE_API tessaline_status tessaline_mail_set_from(tessaline_mail* mail, const char* from);
// The From text (after a delivery or a build: the bare address); NULL for NULL.
TESSALINE_API const char* tessaline_mail_from(tessaline_mail* mail);
// The subject; "" writes no Subject field.
TESSALINE_API tessaline_status tessaline_mail_set_subject(tessaline_mail* mail, const char* subject);
// The subject as given; NULL for NULL.
TESSALINE_API const char* tessaline_mail_subject(tessaline_mail* mail);
// The Cc field; its addresses receive the message too.
TESSALINE_API tessaline_status tessaline_mail_set_cc(tessaline_mail* mail, const char* cc);
// The Cc field; NULL for NULL.
TESSALINE_API const char* tessaline_mail_cc(tessaline_mail* mail);
// The Bcc field: its addresses receive the message; the field itself never travels.
TESSALINE_API tessaline_status tessaline_mail_set_bcc(tessaline_mail* mail, const char* bcc);
// The Bcc field; NULL for NULL.
TESSALINE_API const char* tessaline_mail_bcc(tessaline_mail* mail);
// The date in seconds since 1970 UTC, shown in local time. Without one, each
// delivery is dated with its own moment.
TESSALINE_API tessaline_status tessaline_mail_set_date(tessaline_mail* mail, uint64_t seconds);
// The date set; UINT64_MAX when none is set (and for NULL).
TESSALINE_API uint64_t tessaline_mail_date(const tessaline_mail* mail);
// The Date field's text as of the last build or delivery ("" before one).
TESSALINE_API const char* tessaline_mail_date_text(tessaline_mail* mail);
// The text: for a plain mail the body; for an HTML or photo mail the user's text,
// put into the working file in place of the text given before.
TESSALINE_API tessaline_status tessaline_mail_set_body(tessaline_mail* mail, const char* body);
// A plain mail's body; for the other kinds the body of the last build; NULL for NULL.
TESSALINE_API const char* tessaline_mail_body(tessaline_mail* mail);

// Sets the function (NULL for none) that receives the SMTP conversation of every
// later delivery, and the context it is called with.
TESSALINE_API tessaline_status tessaline_mail_set_trace(tessaline_mail* mail, tessaline_trace_fn trace,
                                                        void* context);
// Sets the function (NULL for none) that is told the progress of every later
// delivery and may cancel it (TESSALINE_E_CANCELLED, the server delivers nothing);
// it runs inside tessaline_mail_send and must not call the library with this mail.
TESSALINE_API tessaline_status tessaline_mail_set_progress(tessaline_mail* mail, tessaline_progress_fn progress,
                                                           void* context);

// Delivers the message in one SMTP dialogue to the servers' current record.
TESSALINE_API tessaline_status tessaline_mail_send(tessaline_mail* mail, tessaline_servers* servers);
// The size in bytes of the message as it would be sent, in *size, found without
// making it (a photo counted by its size, not read); fails where a send would
// before connecting.
TESSALINE_API tessaline_status tessaline_mail_size(tessaline_mail* mail, uint64_t* size);
// Sends a finished message (one made elsewhere: a signed one, say), length bytes at
// message, in one SMTP dialogue to the servers' current record. Its bytes go as
// they are, except that every line end is made CR LF and a leading dot doubled
// on the wire (the receiver takes the doubling off), so a DKIM signature still
// verifies. The envelope: the recipients of the mail's To, Cc and Bcc texts or,
// when all three are empty, those of the message's own To, Cc and Bcc fields; the
// sender from the mail's From text or, when it is empty, the message's From
// field. remove_bcc non-zero takes the message's Bcc fields out before it goes
// (a signature that covers them then fails). The mail's own message is neither
// used nor changed; its trace and progress callbacks are.
TESSALINE_API tessaline_status tessaline_mail_send_message(tessaline_mail* mail, tessaline_servers* servers,
                                                           const char* message, size_t length, int remove_bcc);
// Everything a delivery does short of connecting: *text (freed with
// tessaline_free) is the message exactly as it would travel, *length its size in
// bytes (length may be NULL).
TESSALINE_API tessaline_status tessaline_mail_build(tessaline_mail* mail, char** text, size_t* length);
// As tessaline_mail_build, with the message written to the file at path (created
// or replaced) instead.
TESSALINE_API tessaline_status tessaline_mail_write(tessaline_mail* mail, const char* path);

// --- HTML and photo mail -----------------------------------------------------
// On a plain mail these give TESSALINE_E_ARGUMENT (the getters NULL or 0).

// Copies template id into the working file, unless force is 0 and it is the
// template copied already. A photo mail copies the template's decorations too.
TESSALINE_API tessaline_status tessaline_mail_set_template_id(tessaline_mail* mail, uint32_t id, int force);
// Copies the template file at path into the working file (an HTML mail's own
// template; a photo mail's decorations come only with a template id).
TESSALINE_API tessaline_status tessaline_mail_set_template_file(tessaline_mail* mail, const char* path);
// The template id copied: 0 after a file, 0xFFFFFFFF before any copy.
TESSALINE_API uint32_t tessaline_mail_template_id(const tessaline_mail* mail);
// The working HTML file's path, whether it exists or not.
TESSALINE_API const char* tessaline_mail_html_file(tessaline_mail* mail);
// Starts character-wise editing of the user's text; TESSALINE_E_TEMPLATE when the
// working file has no User-text marker.
TESSALINE_API tessaline_status tessaline_mail_start_body(tessaline_mail* mail);
// Writes c behind the text entered since start_body; returns the whole text entered.
TESSALINE_API const char* tessaline_mail_add_body(tessaline_mail* mail, char c);
// Replaces the text entered since start_body by text.
TESSALINE_API tessaline_status tessaline_mail_update_body(tessaline_mail* mail, const char* text);
// Ends the editing.
TESSALINE_API tessaline_status tessaline_mail_stop_body(tessaline_mail* mail);
// Sizes the photo placeholder to width x height (350 wide, the height scaled);
// TESSALINE_E_TEMPLATE when the working file has no User-photo marker.
TESSALINE_API tessaline_status tessaline_mail_update_placeholder(tessaline_mail* mail, uint32_t width,
                                                                 uint32_t height);
// The placeholder width that start_body writes; 0 for a plain mail.
TESSALINE_API uint32_t tessaline_mail_placeholder_width(const tessaline_mail* mail);
// The placeholder height that start_body writes; 0 for a plain mail.
TESSALINE_API uint32_t tessaline_mail_placeholder_height(const tessaline_mail* mail);
// Whether the message carries the user's text as a plain text alternative too
// (text/plain first, then the HTML, or the photo mail's related whole), for a
// reader that shows no HTML. Until this is called, the setting "Plain text
// alternative" decides, at every build (off by default).
TESSALINE_API tessaline_status tessaline_mail_set_text_alternative(tessaline_mail* mail, int on);
// In *on, non-zero when the message carries the plain text alternative: the choice
// made, else the setting.
TESSALINE_API tessaline_status tessaline_mail_text_alternative(tessaline_mail* mail, int* on);
// Checks the template file at path against the template format (docs/templates.md).
// TESSALINE_E_TEMPLATE when it does not follow it or cannot be read; *problems
// (when problems is not NULL; freed with tessaline_free) then holds one sentence
// per problem, each on its own line, and is NULL otherwise.
TESSALINE_API tessaline_status tessaline_check_template(const char* path, char** problems);

// --- Photo mail --------------------------------------------------------------
// On another kind of mail these give TESSALINE_E_ARGUMENT (the getter NULL).

// The photo's working copy in the outbox, whether it exists or not.
TESSALINE_API const char* tessaline_mail_photo_file(tessaline_mail* mail);
// Copies a JPEG photo into the outbox as it is.
TESSALINE_API tessaline_status tessaline_mail_insert_photo(tessaline_mail* mail, const char* path);
// Copies a photo into the outbox made fit for mail: turned upright, scaled down to
// long_edge pixels on its long edge (0 keeps the size; never scaled up), encoded
// again at quality (1..100) where it has to be; the GPS position removed unless
// keep_location, the other metadata removed unless keep_metadata (the colour
// profile always stays). A photo that needs neither turning nor scaling keeps its
// image data byte for byte. tessaline_mail_insert_default_photo takes the defaults.
TESSALINE_API tessaline_status tessaline_mail_insert_prepared_photo(tessaline_mail* mail, const char* path,
                                                                    uint32_t long_edge, int quality,
                                                                    int keep_location, int keep_metadata);
// As tessaline_mail_insert_prepared_photo with the defaults for a photo sent to a
// person: 2048 pixels, quality 85, without the location, with the other metadata.
TESSALINE_API tessaline_status tessaline_mail_insert_default_photo(tessaline_mail* mail, const char* path);
// The size of the photo at path as a viewer that honours its orientation shows it,
// read from its header; for tessaline_mail_update_placeholder.
TESSALINE_API tessaline_status tessaline_mail_photo_display_size(tessaline_mail* mail, const char* path,
                                                                 uint32_t* width, uint32_t* height);

// An album: further photos behind the first (the one the insert calls insert or
// replace), each its own part named after its source; the template's photo block
// is repeated once per photo, each copy sized to its photo. Adds a photo as
// tessaline_mail_insert_photo copies one; a photo that cannot be added leaves the
// album as it was.
TESSALINE_API tessaline_status tessaline_mail_add_photo(tessaline_mail* mail, const char* path);
// Adds a photo as tessaline_mail_insert_prepared_photo prepares one.
TESSALINE_API tessaline_status tessaline_mail_add_prepared_photo(tessaline_mail* mail, const char* path,
                                                                 uint32_t long_edge, int quality, int keep_location,
                                                                 int keep_metadata);
// The number of photos inserted or added, in *count.
TESSALINE_API tessaline_status tessaline_mail_photo_count(tessaline_mail* mail, uint32_t* count);
// The working copy of the photo at index (0: tessaline_mail_photo_file); NULL past
// the last.
TESSALINE_API const char* tessaline_mail_photo_file_at(tessaline_mail* mail, uint32_t index);
// Plans the mails the album goes as, each at most limit bytes as it will go (0:
// one mail), photos in order, the text in every one, the subject followed by
// " (1/3)", " (2/3)", ...; their number in *mails (when not NULL). TESSALINE_E_PHOTO
// when a photo makes a mail over the limit on its own (the reason names it and both
// sizes); a build's status where the mail cannot be made.
TESSALINE_API tessaline_status tessaline_mail_split_album(tessaline_mail* mail, uint64_t limit, uint32_t* mails);
// Which mail of the split later builds, sends and queueing make: 1 to the number
// split gave, or 0 for the whole album.
TESSALINE_API tessaline_status tessaline_mail_select_album_mail(tessaline_mail* mail, uint32_t number);
// Sends the album over one connection in as many mails as the smallest of limit
// (bytes, 0 for none), the record's "Maximum mail size (KB)" and the server's
// stated SIZE asks for; the progress function is told of the whole album.
TESSALINE_API tessaline_status tessaline_mail_send_album(tessaline_mail* mail, tessaline_servers* servers,
                                                         uint64_t limit);

// --- The SMTP servers --------------------------------------------------------

// The stored servers in *servers, read from the preference tree now (later changes
// of the tree reach only lists made afterwards); no record when none is stored.
// Reads only: connects to nothing.
TESSALINE_API tessaline_status tessaline_servers_new(tessaline_servers** servers);
// Frees the list, wiping the password and the token; NULL is allowed.
TESSALINE_API void tessaline_servers_free(tessaline_servers* servers);
// The number of records; 0 for NULL.
TESSALINE_API uint32_t tessaline_servers_count(const tessaline_servers* servers);
// The current record's address; "" without a record, NULL for NULL.
TESSALINE_API const char* tessaline_servers_address(tessaline_servers* servers);
// The current record's port; 25 without a record, 0 for NULL.
TESSALINE_API uint32_t tessaline_servers_port(tessaline_servers* servers);
// The current record's priority (higher comes first); 1.0 without a record.
TESSALINE_API double tessaline_servers_priority(tessaline_servers* servers);
// The current record's security word ("none", "starttls", "tls"; "" when not set).
TESSALINE_API const char* tessaline_servers_security(tessaline_servers* servers);
// The current record's login name ("" for none).
TESSALINE_API const char* tessaline_servers_user(tessaline_servers* servers);
// The current record's extra trusted certificate file ("" for none).
TESSALINE_API const char* tessaline_servers_ca_file(tessaline_servers* servers);
// The current record's proxy URL ("Proxy", without password; "" for none).
TESSALINE_API const char* tessaline_servers_proxy(tessaline_servers* servers);
// The current record's time limit in seconds for a connection or a reply; 0 without a record.
TESSALINE_API uint32_t tessaline_servers_timeout(tessaline_servers* servers);
// Any setting of the current record by its entry in the preference tree ("SMTP
// client name", "Proxy": the entries of docs/settings.md's server section beside
// the address, port and priority): its value as text, a number in decimal; "" when
// unset, without a record and for an entry that is none. NULL for NULL.
TESSALINE_API const char* tessaline_servers_setting(tessaline_servers* servers, const char* entry);
// Stores one setting of the stored server by its entry ("" unsets it), the others
// staying as they are. TESSALINE_E_SETTINGS, with nothing written, for an entry that
// is none or a value it cannot take (the reason says why); this list is not changed.
TESSALINE_API tessaline_status tessaline_servers_store_setting(tessaline_servers* servers, const char* entry,
                                                               const char* value);
// Stores one server in the preference tree, replacing the stored one: address,
// port, priority, the security word ("" for not set, "none", "starttls" or "tls"),
// the login name and the extra trusted certificate file ("" for none). This list
// is not changed: make a new one to use it.
TESSALINE_API tessaline_status tessaline_servers_set(tessaline_servers* servers, const char* address, uint32_t port,
                                                     double priority, const char* security, const char* user,
                                                     const char* ca_file);
// Removes the stored server from the preference tree; this list is not changed.
TESSALINE_API tessaline_status tessaline_servers_clean(tessaline_servers* servers);
// Probes the current record: TESSALINE_OK when the server greets a connection
// (through the TLS handshake for "tls"). Blocks up to the record's time limit.
TESSALINE_API tessaline_status tessaline_servers_probe(tessaline_servers* servers);
// Makes the first record that answers current (highest priority first);
// TESSALINE_E_NO_SERVER when none does, the reason naming what each one did.
TESSALINE_API tessaline_status tessaline_servers_find(tessaline_servers* servers);
// The login password for delivery, replacing (and wiping) the one held before;
// "" forgets it. Held in memory only, never written anywhere; the library keeps
// no other copy of the text passed.
TESSALINE_API tessaline_status tessaline_servers_set_password(tessaline_servers* servers, const char* password);
// The OAuth 2.0 access token for delivery, held like the password; "" forgets it.
TESSALINE_API tessaline_status tessaline_servers_set_access_token(tessaline_servers* servers, const char* token);
// Keeps password in the system's keychain (the Secret Service on Linux, the
// Credential Manager on Windows) for the current record's address, port and user,
// replacing the one kept; deliveries use it whenever no password or token was
// set. Never written anywhere else: TESSALINE_E_SETTINGS, with nothing kept, when
// there is no record, it names no user, or the keychain cannot be used (the
// reason says why). Blocks while the keychain answers.
TESSALINE_API tessaline_status tessaline_servers_remember_password(tessaline_servers* servers, const char* password);
// Removes the password and the sign-in the keychain keeps for the current record;
// TESSALINE_OK also when it kept none.
TESSALINE_API tessaline_status tessaline_servers_forget_login(tessaline_servers* servers);
// 1 when the keychain keeps a password or a sign-in for the current record, else 0
// (also where it cannot be asked or for a foreign handle).
TESSALINE_API int tessaline_servers_has_stored_login(tessaline_servers* servers);
// Stores the stored server's OAuth 2.0 settings ("OAuth authorization URL", "OAuth
// token URL", "OAuth device authorization URL", "OAuth client ID", "OAuth scope";
// NULL or "" for unset), replacing those stored; the endpoints must be https.
// Unset endpoints and scope of the largest providers are known; the client ID is
// always the host's own.
TESSALINE_API tessaline_status tessaline_servers_set_oauth(tessaline_servers* servers, const char* authorization_url,
                                                          const char* token_url, const char* device_url,
                                                          const char* client_id, const char* scope);
// What a sign-in shows: called once with what the user must do (url: the address
// to open; code: the code to enter there for a device sign-in, NULL for the
// browser), then with both NULL every quarter second while it waits; returns
// non-zero to go on, 0 to cancel. The texts are valid during the call only.
typedef int (*tessaline_sign_in_fn)(void* context, const char* url, const char* code);
// Signs the current record's user in with OAuth 2.0 and keeps the sign-in in the
// keychain; deliveries then log in with its access token (XOAUTH2 or
// OAUTHBEARER) and renew it by themselves. device 0: in a browser (authorization
// code with PKCE, the answer received on 127.0.0.1); 1: the device sign-in, for a
// machine without a browser. Blocks up to time_limit seconds (0: 300) for the
// user. TESSALINE_E_LOGIN when the provider refused or the browser's answer was
// not this sign-in's, TESSALINE_E_SETTINGS for settings that cannot work (no user,
// no client ID, an endpoint not https, the keychain), TESSALINE_E_CANCELLED.
TESSALINE_API tessaline_status tessaline_servers_sign_in(tessaline_servers* servers, int device,
                                                        tessaline_sign_in_fn handler, void* context,
                                                        uint32_t time_limit);
// Stores the stored server's proxy ("Proxy": socks5://[USER@]HOST[:PORT],
// socks5h://..., http://...; "" removes it). TESSALINE_E_SETTINGS, with nothing
// written, for a URL that is none or that holds a password (never stored); this
// list is not changed.
TESSALINE_API tessaline_status tessaline_servers_set_proxy(tessaline_servers* servers, const char* url);
// The proxy for records that name none, for this list's life (a host's ALL_PROXY);
// its password may be in the URL, held like the login password. "" for none;
// TESSALINE_E_SETTINGS for a URL that is none.
TESSALINE_API tessaline_status tessaline_servers_set_default_proxy(tessaline_servers* servers, const char* url);
// The password of the proxy's user, held like the login password; "" forgets it.
TESSALINE_API tessaline_status tessaline_servers_set_proxy_password(tessaline_servers* servers, const char* password);

// --- Finding the server from the address --------------------------------------
// As NServerDiscovery.h says: every source asked at once, the servers of the best
// that answered, each probed; best first, those that failed their probe last. A
// candidate that needs confirmation came from MX, SRV, a guess or plain HTTP, or
// sends in the clear: show it and ask the user before storing it (docs/sending.md).

// Finds the candidates for address into a new *found (freed with
// tessaline_discovery_free; made whatever the outcome, so that its candidates and
// log can be read). ca_file (NULL or "" for none) is trusted for the HTTPS fetches,
// the probes and what tessaline_discovery_store stores; progress (NULL for none) is
// told the sources and probes done of all at least every quarter second, and
// cancels with 0. Blocks up to the time limit ("Tessaline/Server discovery" "Time
// limit (s)", 15). TESSALINE_OK when one passed its probe; TESSALINE_E_NO_SERVER
// when nothing was found or nothing passed; TESSALINE_E_ADDRESS when address is not
// one; TESSALINE_E_SETTINGS when a discovery setting cannot be used;
// TESSALINE_E_CANCELLED. The reason is tessaline_last_error(*found).
TESSALINE_API tessaline_status tessaline_servers_discover(const char* address, const char* ca_file,
                                                          tessaline_progress_fn progress, void* context,
                                                          tessaline_discovery** found);
// Frees the candidates; NULL is allowed.
TESSALINE_API void tessaline_discovery_free(tessaline_discovery* found);
// The number of candidates; 0 for NULL.
TESSALINE_API uint32_t tessaline_discovery_count(const tessaline_discovery* found);
// Candidate i's fields (i from 0, the best); "" or 0 for an i out of range, NULL
// for a NULL handle. Texts are valid until the next call on found.
// Where it came from: "autoconfig", "well-known", "database", "mx-autoconfig",
// "mx-well-known", "mx-database", "http-autoconfig", "http-well-known", "srv", "guess".
TESSALINE_API const char* tessaline_discovery_source(tessaline_discovery* found, uint32_t i);
// The host name (A-labels).
TESSALINE_API const char* tessaline_discovery_host(tessaline_discovery* found, uint32_t i);
// The port.
TESSALINE_API uint32_t tessaline_discovery_port(const tessaline_discovery* found, uint32_t i);
// "tls", "starttls" or "none".
TESSALINE_API const char* tessaline_discovery_security(tessaline_discovery* found, uint32_t i);
// The login name.
TESSALINE_API const char* tessaline_discovery_user(tessaline_discovery* found, uint32_t i);
// The login methods, best first, joined by ",": "password", "password-encrypted",
// "oauth2", "none" or another word of the provider's; "" when nothing says.
TESSALINE_API const char* tessaline_discovery_methods(tessaline_discovery* found, uint32_t i);
// The OAuth 2.0 endpoints the provider names (what: "issuer", "scope",
// "auth_url" or "token_url"); "" when none, NULL for another what.
TESSALINE_API const char* tessaline_discovery_oauth(tessaline_discovery* found, uint32_t i, const char* what);
// Non-zero when the user is to confirm it before it is stored.
TESSALINE_API int tessaline_discovery_needs_confirmation(const tessaline_discovery* found, uint32_t i);
// Non-zero when its probe passed.
TESSALINE_API int tessaline_discovery_passed(const tessaline_discovery* found, uint32_t i);
// "passed, AUTH PLAIN LOGIN" (the mechanisms the server offers), "passed, no login
// offered", or "failed at STEP: reason".
TESSALINE_API const char* tessaline_discovery_probe(tessaline_discovery* found, uint32_t i);
// Every source asked and what it gave, one line each.
TESSALINE_API const char* tessaline_discovery_log(tessaline_discovery* found);
// Stores candidate i as the server, as tessaline_servers_set does (priority 1, its
// security word and user, the ca_file given to the discovery). TESSALINE_E_SETTINGS
// for one that failed its probe, for one that needs confirmation while confirmed is
// 0, and when the tree cannot be written.
TESSALINE_API tessaline_status tessaline_discovery_store(tessaline_discovery* found, uint32_t i, int confirmed);

// --- The SMTP session --------------------------------------------------------
// Several mails over one connection: opened once (the greeting, STARTTLS and the
// login happen once), then any number of mails sent one after the other, each with
// its own outcome, then closed. tessaline_mail_send is open, one send and close.

// A session in *session, not open yet.
TESSALINE_API tessaline_status tessaline_session_new(tessaline_session** session);
// Closes the session (QUIT) when it is open, and frees it; NULL is allowed.
TESSALINE_API void tessaline_session_free(tessaline_session* session);
// Closes a session that is open, then connects to the servers' current record and
// greets it, the login included. The list may be freed afterwards: the session
// keeps what it needs (the password and token too, wiped when it closes).
TESSALINE_API tessaline_status tessaline_session_open(tessaline_session* session, tessaline_servers* servers);
// Delivers mail over the session, as tessaline_mail_send would (its callbacks
// called for this mail); the status and the reason (tessaline_last_error(mail))
// are the mail's. A refused mail fails alone: the session goes on with the next.
// A server that ends the connection between two mails is connected to again, once.
TESSALINE_API tessaline_status tessaline_session_send(tessaline_session* session, tessaline_mail* mail);
// QUIT, when a connection stands; the session is then closed. TESSALINE_E_DATA when
// a reply nobody had asked for waited at QUIT: the verdict on the last mail may not
// have been the server's.
TESSALINE_API tessaline_status tessaline_session_close(tessaline_session* session);
// Non-zero between a successful open and the close.
TESSALINE_API int tessaline_session_is_open(const tessaline_session* session);
// Non-zero when the server of the last open greeted it with a 2xx reply, whatever
// failed after (TLS, the login): 0 tells a server that does not answer from one
// that refused.
TESSALINE_API int tessaline_session_answered(const tessaline_session* session);
// Sets the function (NULL for none) that receives the session's whole conversation,
// reopenings included; each mail's own trace sees its part as well.
TESSALINE_API tessaline_status tessaline_session_set_trace(tessaline_session* session, tessaline_trace_fn trace,
                                                           void* context);

// --- The send-later queue ----------------------------------------------------
// Mails written without a network go out when a server answers again: a mail the
// queue took is sent at least once and never lost (see NMailQueue.h and
// docs/queue.md for what is stored, the retries and the limits).

// What tessaline_queue_entry_number gives of a listed mail.
typedef enum tessaline_queue_number {
    TESSALINE_QUEUE_ID = 1,          // the queue's number for it, never given twice
    TESSALINE_QUEUE_CREATED = 2,     // when it was queued, seconds since 1970 UTC
    TESSALINE_QUEUE_SIZE = 3,        // bytes of the stored message
    TESSALINE_QUEUE_TRIES = 4,       // sends begun so far
    TESSALINE_QUEUE_NEXT_TRY = 5,    // when it is tried next, seconds since 1970 UTC; 0 when failed
    TESSALINE_QUEUE_FAILED = 6,      // 1 when refused for good (waits for send_now or drop)
    TESSALINE_QUEUE_NUMBER_INT = 0x7FFFFFFF,   // no field: makes the type an int with every compiler
} tessaline_queue_number;

// What tessaline_queue_entry_text gives of a listed mail.
typedef enum tessaline_queue_text {
    TESSALINE_QUEUE_MESSAGE_ID = 1,    // its Message-ID field, with the angle brackets
    TESSALINE_QUEUE_FROM = 2,          // the envelope sender
    TESSALINE_QUEUE_RECIPIENTS = 3,    // the envelope recipients, separated by ", "
    TESSALINE_QUEUE_SERVER = 4,        // "address:port" of the record it was queued for ("" for none)
    TESSALINE_QUEUE_LAST_REASON = 5,   // why the last try did not send it ("" before the first)
    TESSALINE_QUEUE_TEXT_INT = 0x7FFFFFFF,   // no field: makes the type an int with every compiler
} tessaline_queue_text;

// The queue in *queue; opens nothing yet.
TESSALINE_API tessaline_status tessaline_queue_new(tessaline_queue** queue);
// Frees the handle; NULL is allowed. The queue itself stays on the disk.
TESSALINE_API void tessaline_queue_free(tessaline_queue* queue);
// Builds mail as tessaline_mail_build does and stores it, due at once, for the
// servers' current record (servers may be NULL); *id (id may be NULL) is its
// number. TESSALINE_OK only once it is on the disk. Connects to nothing.
TESSALINE_API tessaline_status tessaline_queue_add(tessaline_queue* queue, tessaline_mail* mail,
                                                   const tessaline_servers* servers, uint64_t* id);
// Sends every mail that is due (every one not failed, when ignore_delays is
// non-zero), oldest first, through the servers' current record, blocking until
// done. TESSALINE_OK when every mail tried was sent; the counts tell what is left.
TESSALINE_API tessaline_status tessaline_queue_send(tessaline_queue* queue, tessaline_servers* servers,
                                                    int ignore_delays);
// After tessaline_queue_send: the mails it sent.
TESSALINE_API uint32_t tessaline_queue_sent_count(const tessaline_queue* queue);
// After tessaline_queue_send: the mails left waiting for a try.
TESSALINE_API uint32_t tessaline_queue_waiting_count(const tessaline_queue* queue);
// After tessaline_queue_send: the mails kept as refused for good.
TESSALINE_API uint32_t tessaline_queue_failed_count(const tessaline_queue* queue);
// Reads the list of queued mails, oldest first, into the handle: *count (count may
// be NULL) of them, read with tessaline_queue_entry_number and _text until the next
// tessaline_queue_list.
TESSALINE_API tessaline_status tessaline_queue_list(tessaline_queue* queue, uint32_t* count);
// A number of listed mail index (from 0); 0 for an index or field that is none.
TESSALINE_API uint64_t tessaline_queue_entry_number(tessaline_queue* queue, uint32_t index,
                                                    tessaline_queue_number field);
// A text of listed mail index (from 0); NULL for an index or field that is none.
TESSALINE_API const char* tessaline_queue_entry_text(tessaline_queue* queue, uint32_t index,
                                                     tessaline_queue_text field);
// Removes mail id from the queue for good.
TESSALINE_API tessaline_status tessaline_queue_drop(tessaline_queue* queue, uint64_t id);
// Makes mail id due at once, a failed one included.
TESSALINE_API tessaline_status tessaline_queue_send_now(tessaline_queue* queue, uint64_t id);
// The queue's file (native path); "" when there is no place for it.
TESSALINE_API const char* tessaline_queue_file(tessaline_queue* queue);

// --- The scrambler -----------------------------------------------------------

// Scrambles (unscramble 0) or unscrambles the length bytes at text as
// PParamEncryption does: byte-wise addition of the 40-letter key in force (the
// entry "Parameter scrambling key" of "Corvane" / "Tessaline" when it holds 40
// lowercase letters, otherwise the built-in one) modulo 255. It hides a text from
// a casual look; it is no encryption. *out (freed with tessaline_free) holds as
// many bytes as text, which may include NUL bytes, and one NUL after them.
// TESSALINE_E_SETTINGS when the preference tree cannot be read (no key, *out NULL;
// the reason in tessaline_last_error(NULL)).
TESSALINE_API tessaline_status tessaline_scramble(const char* text, size_t length, int unscramble, char** out);

// --- The settings ------------------------------------------------------------
// Entries live below "Corvane" / "Tessaline" (docs/settings.md). A section is
// named by its path below that, the names separated by "/" ("" for "Tessaline"
// itself, "Files and directories/1").

// The settings' values as the library uses them (defaults applied).
typedef enum tessaline_setting {
    TESSALINE_SETTING_TEMPLATE = 1,             // the HTML template file of a template id
    TESSALINE_SETTING_BKG_TEXTURE = 2,          // its background texture
    TESSALINE_SETTING_BKG_IMAGE = 3,            // its background image
    TESSALINE_SETTING_SIGNATURE_ICON = 4,       // its signature icon
    TESSALINE_SETTING_HTML_MAIL_TEMPLATE = 5,   // the template made for an HTML mail
    TESSALINE_SETTING_OUTBOX = 6,               // the outbox directory (made when missing)
    TESSALINE_SETTING_TEXT_CHARSET = 7,         // the charset of the host's texts
    TESSALINE_SETTING_PLACEHOLDER_WIDTH = 8,    // the photo placeholder's width (a number)
    TESSALINE_SETTING_PLACEHOLDER_HEIGHT = 9,   // its height when editing starts (a number)
    TESSALINE_SETTING_RIPPING_RESOLUTION = 10,  // the host's ripping resolution in dpi (a number)
    TESSALINE_SETTING_TEXT_ALTERNATIVE = 11,    // 1 when HTML and photo mails carry a plain text alternative
    TESSALINE_SETTING_INT = 0x7FFFFFFF,         // no setting: makes the type an int with every compiler
} tessaline_setting;

// A handle on the settings in *settings; reads nothing yet.
TESSALINE_API tessaline_status tessaline_settings_new(tessaline_settings** settings);
// Frees the handle; NULL is allowed.
TESSALINE_API void tessaline_settings_free(tessaline_settings* settings);
// The text value of setting (for the template's files: of template_id; otherwise
// template_id is not read). NULL when it cannot be read (the reason in
// tessaline_last_error) or setting is a number.
TESSALINE_API const char* tessaline_settings_text(tessaline_settings* settings, tessaline_setting setting,
                                                  uint32_t template_id);
// The number value of setting in *value.
TESSALINE_API tessaline_status tessaline_settings_number(tessaline_settings* settings, tessaline_setting setting,
                                                         uint32_t* value);
// Forgets the cached values (the outbox, the outgoing names, the numbers), so that
// the next use reads the tree again: call it after changing "Files and directories".
TESSALINE_API tessaline_status tessaline_settings_refresh(tessaline_settings* settings);
// The text entry key of section in *value, NULL when there is none (an entry that
// is a number included).
TESSALINE_API tessaline_status tessaline_settings_get_text(tessaline_settings* settings, const char* section,
                                                           const char* key, const char** value);
// The number entry key of section in *value; *present (may be NULL) 0 when there
// is none, and *value then left as it was.
TESSALINE_API tessaline_status tessaline_settings_get_number(tessaline_settings* settings, const char* section,
                                                             const char* key, uint32_t* value, int* present);
// Stores the text entry key of section, replacing an entry of either kind.
TESSALINE_API tessaline_status tessaline_settings_set_text(tessaline_settings* settings, const char* section,
                                                           const char* key, const char* value);
// Stores the number entry key of section, replacing an entry of either kind.
TESSALINE_API tessaline_status tessaline_settings_set_number(tessaline_settings* settings, const char* section,
                                                             const char* key, uint32_t value);
// Removes the entry key of section (of either kind); nothing when there is none.
TESSALINE_API tessaline_status tessaline_settings_remove(tessaline_settings* settings, const char* section,
                                                         const char* key);

#ifdef __cplusplus
}
#endif

#endif
