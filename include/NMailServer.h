// SMTPServer and NMailServer: the outgoing mail servers the host may use.
//
// An NMailServer reads the stored server once, in its constructor, from the section
// "Corvane" / "Tessaline" / "Mail SMTP server" of the preference tree; later changes
// of the tree (SetServer, CleanServers) reach only objects constructed afterwards.
// A store that is there but cannot be read (damaged, locked by another program)
// leaves the object without a record and its reason, naming the file, in
// LastError(), which FindServer and SendMail report too: no stored server and an
// unreadable store are not the same thing to a user. Nothing here throws.
// It owns its records, keeps them in descending priority and designates one as
// current (index 0 until FindServer chooses another).
//
// Probing and delivery block the calling thread; every connection and every reply
// waits at most the record's time limit ("SMTP timeout" in seconds, 30 when unset).
// Threads: as the mail classes (PSendMail.h): distinct objects on distinct threads at
// once, TestSMTP from any thread; one object from two threads at once is the host's
// to prevent (the host may give each worker a copy).
//
// The record's settings beside the three entries are the rows of one table
// (SMTPServerSettings.h: each one's entry, type, default and check); what they do:
//
// "SMTP timeout"
// (integer, seconds), "SMTP security" (string: "none", "starttls" or "tls"), "SMTP
// user" (string, the login name) and "SMTP CA file" (string, an extra trusted PEM
// certificate file for a private server). A record without security word and
// without user is delivered to with the plain HELO dialogue; any word stored, "none"
// included, or a user, makes delivery speak EHLO. A stored word other than the
// three makes every delivery through the record fail (never plain text) and its
// probe false.
//
// "Proxy" (string, optional) is the proxy every connection to the server goes
// through: socks5://[USER@]HOST[:PORT] (SOCKS5, the server's name resolved here),
// socks5h://... (the name resolved by the proxy) or http://[USER@]HOST[:PORT] (HTTP
// CONNECT); ports 1080 and 80 when not written. Its password is never stored: the
// host hands it to SetProxyPassword, held as the login password is. Unset, a host
// may give a proxy of its own for the object's life (SetDefaultProxy, e.g. from
// ALL_PROXY). A stored URL that is none of these fails every delivery through the
// record (never straight past the proxy) and its probe.
//
// "Maximum mail size (KB)" (integer, optional) is the largest mail the server takes,
// as its provider states it; 0 or unset: no limit of the user's (the server's own
// SIZE still counts).
//
// "SMTP client name" (string, optional) is the name HELO and EHLO give; unset, it
// is this host's fully-qualified name, or where the host has none (a bare "vm"),
// the address literal of the connection's local end ("[127.0.0.1]"). A stored name
// that is neither a domain name nor an address literal fails delivery.
//
// The password is never stored in the preference tree: the host hands it to
// SetPassword for the life of the object. It is kept in memory only, overwritten
// when replaced and when the object goes, and never logged or shown; copies and
// assignments carry it (a copy delivers exactly as its source), and it is used for
// whichever record is current when that record names a user.
//
// Where the user asks for it, the password is kept in the system's keychain
// instead (RememberPassword: the Secret Service on Linux, the Credential Manager on
// Windows), under the record's address, port and user, and so is an OAuth 2.0
// sign-in. Whenever the host has handed over neither a password nor a token,
// delivery (SendMail, PMailSession, NMailQueue::Send) logs in with what the
// keychain keeps for the current record. Nothing of it is ever written elsewhere:
// where the keychain cannot be used, storing fails with the reason.
//
// An OAuth 2.0 access token (SetAccessToken) is held and guarded the same way. When
// one is held and the server offers OAUTHBEARER or XOAUTH2, delivery logs in with it
// (only inside TLS) instead of the password; the password, if any, is then the
// fallback for a server that offers neither. Getting the token (the provider's
// consent page in a browser, refreshing it before it expires) is the host's job.
//
// The backup server (the private InitializeBackupSMTP, which no operation calls, so
// no list ever holds it) would take its address from the string entry "Backup SMTP
// server address" of "Corvane" / "Tessaline", 127.0.0.1 when unset; it lives outside
// the server section so that neither SetServer nor CleanServers touches it.
#ifndef TESSALINE_NMAILSERVER_H
#define TESSALINE_NMAILSERVER_H

#include "PFailureKind.h"
#include "PList.h"
#include "PMBString.h"
#include "TessalineExport.h"

#include <string>
#include <utility>
#include <vector>

class NServerDiscovery;

// One server record: where the server is and how to speak to it. Plain data.
class TESSALINE_API SMTPServer {
public:
    // Seconds for a connection or a reply when the record names none.
    static constexpr unsigned long kDefaultTimeout = 30;

    // A record with the default connection settings (kDefaultTimeout, no security
    // word, no login, no extra certificate, the greeting name chosen per connection).
    SMTPServer(PMBString address, unsigned long port, float priority);
    SMTPServer(const SMTPServer& other);              // every field, connection settings included
    SMTPServer& operator=(const SMTPServer& other);   // every field, connection settings included
    virtual ~SMTPServer();

    PMBString itsAddress;      // host name or dotted IPv4 address; may be empty
    unsigned long itsPort;     // only the low 16 bits reach the network
    float itsPriority;         // higher comes first

    unsigned long itsTimeout = kDefaultTimeout;   // seconds for a connection or a reply; 0: the default
    PMBString itsSecurity;           // "none", "starttls" or "tls"; empty: not set (plain HELO)
    PMBString itsUser;               // login name; empty: no authentication
    PMBString itsCAFile;             // an extra trusted certificate file
    PMBString itsClientName;         // the name to greet with; empty: chosen per connection
    PMBString itsProxy;              // "Proxy": the proxy's URL, without password; empty: none

    // Any setting of the table (SMTPServerSettings.h) by its entry, as text: a
    // number in decimal, "" when unset (its default is then meant) and for an entry
    // that is none. The members above hold the same values for theirs; the settings
    // that came after them are kept by entry only, such as "Maximum mail size (KB)":
    // the largest mail the server takes, in KB of 1024 bytes, unset for no limit of
    // the user's. A photo album is split to fit it (PSendTessaline::SendAlbum), as it
    // is to fit the limit the server states in its EHLO reply (SIZE): the smaller rules.
    PMBString Setting(const PMBString& entry) const;
    // A number setting's value (its default when unset); 0 for an entry that is
    // none or no number.
    unsigned long Number(const PMBString& entry) const;
    // Sets it in this record only (nothing is stored); "" unsets it. False, with
    // nothing changed, for an entry that is none or a number that is not one.
    bool SetSetting(const PMBString& entry, const PMBString& value);

private:
    // The settings that have no member of their own, so that a new one leaves the
    // record's size and layout as hosts built before know them: owned, never null.
    struct Impl;
    Impl* itsImpl;
};

class NMailServer;
namespace tessaline {
namespace smtp {
struct Connection;
}
namespace servers {
// The current record's connection settings with the object's proxy and its secret
// (internal: src/servers/ServerConnection.h).
smtp::Connection CurrentConnection(const NMailServer& servers);
}  // namespace servers
}  // namespace tessaline

// The servers the host may deliver through (see the top of this file).
class TESSALINE_API NMailServer {
public:
    // Reads the stored server from the preference tree; no record when none is
    // stored, or when the store cannot be read (LastError() then says why). Reads
    // only: connects to nothing.
    NMailServer();
    // The same records, current record, password, token and LastError.
    NMailServer(const NMailServer& other);
    // Becomes a copy of other, as the copy constructor.
    NMailServer& operator=(const NMailServer& other);
    // Deletes the records and wipes the password and the token.
    virtual ~NMailServer();

    // The current record's address; "" with no record.
    PMBString GetAddress();
    // The current record's port; 25 with no record.
    unsigned long GetPort();
    // The current record's priority; 1.0 with no record.
    float GetPriority();
    // The current record itself, owned by this object; nullptr when the list is empty.
    const SMTPServer* GetCurrent() const;
    unsigned long Count() const;   // the number of records

    // True when the server greets a connection with a 2xx reply; "tls" records are
    // greeted through the TLS handshake, whose certificate must be trusted. Blocks
    // up to the record's time limit; false for nullptr, an empty address or an
    // unknown security word.
    static bool TestSMTP(const SMTPServer* server);
    // Makes the first record (highest priority first) that TestSMTP accepts current.
    // False when none answers; the current record then stays as it was.
    bool FindServer();
    // Why the last FindServer found no server: each record it tried, in order, as
    // its probe words it, separated by "; ": "connection to address:port failed:
    // ..." for one that cannot be reached, is silent or refuses with its greeting
    // (for "tls", its handshake and certificate too); "EHLO ..." or "STARTTLS ..."
    // for a step of "starttls" after the greeting; or why the stored server could
    // not be read, or why the last SetServer or CleanServers failed.
    // Empty before any of these and after one that succeeded.
    PMBString LastError() const;
    // The kind of that failure (the first record's where several failed): kNoServer,
    // kRefused, kTemporary, kCertificate, or kSettings (no record with an address,
    // an unusable setting). kNone whenever LastError() is empty.
    PFailureKind LastErrorKind() const;
    // The step of that failure: kNoServer when FindServer found none that answers
    // (whatever each record met: LastError says), kSettings when the store or a
    // setting failed. kNone whenever LastError() is empty.
    PFailureStep LastErrorStep() const;
    // Stores one server's address, port and priority in the preference tree,
    // replacing the stored ones; the connection settings stored beside them stay as
    // they are. False when the tree could not be written (LastError() says why).
    // This object's records are not changed. reserved is kept for the hosts that
    // pass a fourth value: it selects nothing, and any value stores the same.
    bool SetServer(const PMBString& address, unsigned long port, float priority, unsigned long reserved);
    // The same, and also the security word ("" for not set, "none", "starttls" or
    // "tls"), the login name ("" for none) and the extra trusted certificate file
    // ("" for none), all replacing the stored ones ("SMTP timeout" and "SMTP client
    // name" stay). False, with nothing written, for any other security word; false
    // when the tree could not be written.
    bool SetServer(const PMBString& address, unsigned long port, float priority, unsigned long reserved,
                   const PMBString& security, const PMBString& user, const PMBString& caFile);
    // Stores the proxy URL of the stored server ("Proxy", see the top of this file;
    // "" removes it). False, with nothing written, for a URL that is not one or that
    // holds a password (never stored: SetProxyPassword); false when the tree could
    // not be written. This object's records are not changed.
    bool SetServerProxy(const PMBString& url);
    // Stores one setting of the stored server (SMTPServerSettings.h: its entry, as
    // written there), value as text ("" unsets it); the others stay as they are.
    // False, with nothing written and LastError saying why, for an entry that is
    // none or a value its row refuses; false when the tree could not be written.
    // This object's records are not changed.
    bool StoreSetting(const PMBString& entry, const PMBString& value);
    // The proxy for records that name none, for the life of this object (a host's
    // ALL_PROXY); "" for none. Its password, if the URL holds one, is held as
    // SetProxyPassword's. False, with LastError saying why and the proxy held
    // before kept, for a URL that is not one.
    bool SetDefaultProxy(const PMBString& url);
    // The password for the proxy's user (the record's proxy or the default one),
    // replacing (and wiping) the one held before; "" forgets it. Never written anywhere.
    void SetProxyPassword(const PMBString& password);
    // The login password for delivery, replacing (and wiping) the one held before;
    // "" forgets it. Never written anywhere.
    void SetPassword(const PMBString& password);
    // The OAuth 2.0 access token for delivery, replacing (and wiping) the one held
    // before; "" forgets it. Never written anywhere.
    void SetAccessToken(const PMBString& token);
    // Keeps password in the system's keychain for the current record (its address,
    // port and user), replacing the one kept before; later deliveries use it when
    // the host hands over no secret. False, with LastError() saying why and nothing
    // stored anywhere, when there is no record, it names no user, or the keychain
    // cannot be used. Blocks while the keychain answers.
    bool RememberPassword(const PMBString& password);
    // Removes what the keychain keeps for the current record: the password and the
    // sign-in. True also when it kept nothing; false, with LastError(), when there
    // is no record or the keychain cannot be used.
    bool ForgetLogin();
    // What a sign-in shows the user (see SignIn); false cancels.
    typedef bool (*SignInHandler)(const char* url, const char* code, void* context);
    // Seconds a sign-in waits for the user when SignIn is given 0.
    static constexpr unsigned long kSignInTimeLimit = 300;
    // Signs the current record's user in with OAuth 2.0 and keeps the sign-in in the
    // system's keychain, replacing the one kept before; later deliveries log in
    // with its access token (XOAUTH2 or OAUTHBEARER, whichever the server offers),
    // renewed by themselves when it ends or the server refuses it. The endpoints,
    // client ID and scope are the record's OAuth settings (SetOAuth), the unset
    // ones from a built-in table for the largest providers (never the client ID).
    // Without device: the browser sign-in (authorization code with PKCE, the
    // answer received on a loopback address); with device: the device sign-in for
    // a machine without a browser. handler is called once with what the user must
    // do (url: the address to open; code: the code to enter there, nullptr for the
    // browser), then with both nullptr every quarter second while the sign-in
    // waits; false cancels. Blocks up to timeLimit seconds (0: kSignInTimeLimit)
    // for the user. False, with LastError()/LastErrorKind() saying why, when it
    // did not sign in: kSettings (no record, no user, an endpoint or the client ID
    // not set, the keychain), kLogin (the provider refused, or the browser's
    // answer was not this sign-in's), kTemporary (no answer in time, the provider
    // not reached), kCertificate, kCancelled.
    bool SignIn(bool device, SignInHandler handler, void* context, unsigned long timeLimit = 0);
    // Stores the OAuth 2.0 settings of the stored server ("" for unset), replacing
    // those stored; the endpoints must be https:// addresses. False, with
    // LastError(), for one that is not, or when the tree cannot be written.
    bool SetOAuth(const PMBString& authorizationUrl, const PMBString& tokenUrl, const PMBString& deviceUrl,
                  const PMBString& clientId, const PMBString& scope);
    // Whether the keychain keeps a password or a sign-in for the current record
    // (false also where it cannot be asked). Blocks while the keychain answers.
    bool HasStoredLogin() const;
    // Finds the server settings for an e-mail address into found
    // (NServerDiscovery.h: every source asked, each server probed, best first);
    // what found.Discover returns. Blocks up to the discovery's time limit.
    static bool Discover(const PMBString& address, NServerDiscovery& found);
    // Removes the stored server from the preference tree; when the tree cannot be
    // written it stays, and LastError() says why. This object's records are not
    // changed.
    void CleanServers();

private:
    friend class NMailServerInspector;   // the test suite's window on the list
    friend class PSendMail;              // reads the secrets, which have no public getter
    friend class PMailSession;           // likewise
    friend class NMailQueue;             // likewise, for what it sends
    friend class NMailServerLogin;       // hands the secrets to a delivery
    friend tessaline::smtp::Connection tessaline::servers::CurrentConnection(const NMailServer& servers);
    void ReadStoredServer();   // throws when the store cannot be read
    void InsertSorted(SMTPServer* server);
    void InitializeBackupSMTP();
    void CopyFrom(const NMailServer& other);
    void DeleteAll();
    // Keeps the outcome of the last operation: "" for a success; true for it.
    bool Keep(const std::string& reason, PFailureKind kind, PFailureStep step);
    // StoreSetting for several at once: all checked, then all written.
    bool StoreSettings(const std::vector<std::pair<PMBString, PMBString>>& values);

    PList itsServers;          // SMTPServer*, owned, descending priority
    unsigned long itsCurrent;
    std::string itsPassword;   // bytes overwritten before release
    std::string itsToken;      // likewise
    std::string itsLastError;  // of the last FindServer, SetServer or CleanServers
    PFailureKind itsLastErrorKind = PFailureKind::kNone;   // its kind
    std::string itsStoreError; // why the stored server could not be read; "" when it was
    // State added since the members above were laid out, so that the object keeps
    // its size and layout for hosts built before: owned, never null.
    struct Impl;
    Impl* itsImpl;
};

#endif
