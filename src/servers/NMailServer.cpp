#include "NMailServer.h"

#include "NPrefSection.h"
#include "Util.h"
#include "config/Sections.h"
#include "net/Proxy.h"
#include "servers/ServerConnection.h"
#include "smtp/Dialogue.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

namespace {

const char* const kAddressEntry = "SMTP server address";
const char* const kPortEntry = "SMTP server port";
const char* const kPriorityEntry = "SMTP server priority";
const char* const kTimeoutEntry = "SMTP timeout";
const char* const kSecurityEntry = "SMTP security";
const char* const kUserEntry = "SMTP user";
const char* const kCAFileEntry = "SMTP CA file";
const char* const kClientNameEntry = "SMTP client name";
const char* const kProxyEntry = "Proxy";
const char* const kBackupAddressEntry = "Backup SMTP server address";
const char* const kBackupAddressDefault = "127.0.0.1";

// The priority is stored as the bit pattern of an IEEE 754 single, so that the
// integer-only entry keeps the value exactly.
float FloatFromBits(unsigned long stored)
{
    std::uint32_t bits = static_cast<std::uint32_t>(stored);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

unsigned long BitsFromFloat(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

unsigned long Entry(NPrefSection& section, const char* key)
{
    unsigned long value = 0;
    section.GetIntegerEntry(PMBString(key), &value);
    return value;
}

}  // namespace

NMailServer::NMailServer() : itsCurrent(0)
{
    try {
        NPrefReadScope record;   // every field of the record in one store connection
        ReadStoredServer();
    } catch (const std::exception& e) {
        // No record: FindServer, SendMail and LastError say why, not "no server".
        itsStoreError = e.what();
        itsLastError = itsStoreError;
        itsLastErrorKind = PFailureKind::kSettings;
    }
}

void NMailServer::ReadStoredServer()
{
    NPrefSection section = tessaline::config::ServerSection();
    if (!section.Exists())
        return;

    // Every read may throw (a store that cannot be read): the record is owned here
    // until the list takes it.
    PMBString address;
    section.GetStringEntry(PMBString(kAddressEntry), &address);
    auto server = std::make_unique<SMTPServer>(address, Entry(section, kPortEntry),
                                               FloatFromBits(Entry(section, kPriorityEntry)));
    unsigned long timeout = Entry(section, kTimeoutEntry);
    server->itsTimeout = timeout == 0 ? SMTPServer::kDefaultTimeout : timeout;
    section.GetStringEntry(PMBString(kSecurityEntry), &server->itsSecurity);
    section.GetStringEntry(PMBString(kUserEntry), &server->itsUser);
    section.GetStringEntry(PMBString(kCAFileEntry), &server->itsCAFile);
    section.GetStringEntry(PMBString(kClientNameEntry), &server->itsClientName);
    section.GetStringEntry(PMBString(kProxyEntry), &server->itsProxy);
    InsertSorted(server.release());
}

NMailServer::NMailServer(const NMailServer& other) : itsCurrent(0)
{
    CopyFrom(other);
}

NMailServer& NMailServer::operator=(const NMailServer& other)
{
    if (this != &other) {
        DeleteAll();
        CopyFrom(other);
    }
    return *this;
}

NMailServer::~NMailServer()
{
    DeleteAll();
    tessaline::platform::Wipe(itsPassword);
    tessaline::platform::Wipe(itsToken);
    tessaline::platform::Wipe(itsProxyPassword);
    tessaline::platform::Wipe(itsDefaultProxy);
}

// Wiped first, so that assigning into the old buffer leaves nothing of the old one.
void NMailServer::SetPassword(const PMBString& password)
{
    tessaline::platform::Wipe(itsPassword);
    itsPassword.assign(password.Data(), password.Length());
}

void NMailServer::SetAccessToken(const PMBString& token)
{
    tessaline::platform::Wipe(itsToken);
    itsToken.assign(token.Data(), token.Length());
}

void NMailServer::SetProxyPassword(const PMBString& password)
{
    tessaline::platform::Wipe(itsProxyPassword);
    itsProxyPassword.assign(password.Data(), password.Length());
}

bool NMailServer::SetDefaultProxy(const PMBString& url)
{
    std::string why;
    if (!tessaline::net::ParseProxy(url.Std(), nullptr, &why)) {
        itsLastError = "the proxy cannot be used: " + why;
        itsLastErrorKind = PFailureKind::kSettings;
        return false;
    }
    tessaline::platform::Wipe(itsDefaultProxy);
    itsDefaultProxy.assign(url.Data(), url.Length());
    return true;
}

bool NMailServer::SetServerProxy(const PMBString& url)
{
    tessaline::net::Proxy proxy;
    std::string why;
    if (!tessaline::net::ParseProxy(url.Std(), &proxy, &why) || !proxy.password.empty()) {
        itsLastError = proxy.password.empty()
                           ? "the proxy cannot be used: " + why
                           : "the proxy URL holds a password, which is never stored (the host gives it for each run)";
        tessaline::platform::Wipe(proxy.password);
        itsLastErrorKind = PFailureKind::kSettings;
        return false;
    }
    try {
        NPrefSection section = tessaline::config::ServerSection();
        section.SetStringEntry(PMBString(kProxyEntry), &url);
        itsLastError.clear();
        itsLastErrorKind = PFailureKind::kNone;
        return true;
    } catch (const std::exception& e) {
        itsLastError = e.what();
        itsLastErrorKind = PFailureKind::kSettings;
    }
    return false;
}

void NMailServer::CopyFrom(const NMailServer& other)
{
    for (unsigned long i = 0; i < other.itsServers.Count(); ++i)
        itsServers.AddAnObjectTail(new SMTPServer(*static_cast<SMTPServer*>(other.itsServers.GetAnObject(i))));
    itsCurrent = other.itsCurrent;
    tessaline::platform::Wipe(itsPassword);
    itsPassword = other.itsPassword;
    tessaline::platform::Wipe(itsToken);
    itsToken = other.itsToken;
    tessaline::platform::Wipe(itsProxyPassword);
    itsProxyPassword = other.itsProxyPassword;
    tessaline::platform::Wipe(itsDefaultProxy);
    itsDefaultProxy = other.itsDefaultProxy;
    itsLastError = other.itsLastError;
    itsLastErrorKind = other.itsLastErrorKind;
    itsStoreError = other.itsStoreError;
}

void NMailServer::DeleteAll()
{
    while (itsServers.Count() > 0) {
        delete static_cast<SMTPServer*>(itsServers.GetAnObject(0));
        itsServers.RemoveAnIdx(0);
    }
    itsCurrent = 0;
}

// Among equal priorities the newer record goes first.
void NMailServer::InsertSorted(SMTPServer* server)
{
    if (!server)
        return;
    const unsigned long count = itsServers.Count();
    for (unsigned long i = 0; i < count; ++i) {
        if (server->itsPriority >= static_cast<SMTPServer*>(itsServers.GetAnObject(i))->itsPriority) {
            itsServers.AddAnObject(server, i);
            return;
        }
    }
    itsServers.AddAnObjectTail(server);
}

void NMailServer::InitializeBackupSMTP()
{
    PMBString address;
    tessaline::config::LibrarySection().GetStringEntry(PMBString(kBackupAddressEntry), &address);
    if (address.IsEmpty())
        address = PMBString(kBackupAddressDefault);
    InsertSorted(new SMTPServer(address, 25, FloatFromBits(0x3C23D70Aul)));
}

const SMTPServer* NMailServer::GetCurrent() const
{
    if (itsCurrent >= itsServers.Count())
        return nullptr;
    return static_cast<const SMTPServer*>(itsServers.GetAnObject(itsCurrent));
}

unsigned long NMailServer::Count() const
{
    return itsServers.Count();
}

PMBString NMailServer::GetAddress()
{
    const SMTPServer* current = GetCurrent();
    return current ? current->itsAddress : PMBString();
}

unsigned long NMailServer::GetPort()
{
    const SMTPServer* current = GetCurrent();
    return current ? current->itsPort : 25;
}

float NMailServer::GetPriority()
{
    const SMTPServer* current = GetCurrent();
    return current ? current->itsPriority : 1.0f;
}

bool NMailServer::TestSMTP(const SMTPServer* server)
{
    if (!server || server->itsAddress.IsEmpty())
        return false;
    return tessaline::smtp::Probe(tessaline::servers::ConnectionOf(server));
}

bool NMailServer::FindServer()
{
    itsLastError.clear();
    itsLastErrorKind = PFailureKind::kNone;
    for (unsigned long i = 0; i < itsServers.Count(); ++i) {
        const SMTPServer* server = static_cast<SMTPServer*>(itsServers.GetAnObject(i));
        // A record without an address is a placeholder, not a server that failed.
        if (!server || server->itsAddress.IsEmpty())
            continue;
        tessaline::smtp::Outcome why;
        if (tessaline::smtp::Probe(tessaline::servers::ConnectionOf(server, itsDefaultProxy, itsProxyPassword), &why)) {
            itsCurrent = i;
            itsLastError.clear();
            itsLastErrorKind = PFailureKind::kNone;
            return true;
        }
        // The kind is the first record's: the server the user put first.
        if (itsLastError.empty())
            itsLastErrorKind = why.kind;
        itsLastError += (itsLastError.empty() ? "" : "; ") + why.reason;
    }
    if (itsLastError.empty()) {
        itsLastError = !itsStoreError.empty()       ? itsStoreError
                       : itsServers.Count() == 0 ? "no SMTP server is stored"
                                                 : "no stored SMTP server has an address";
        itsLastErrorKind = PFailureKind::kSettings;
    }
    return false;
}

PMBString NMailServer::LastError() const
{
    return PMBString(itsLastError.c_str());
}

PFailureKind NMailServer::LastErrorKind() const
{
    return itsLastErrorKind;
}

// The fourth argument selects nothing; it is kept for the hosts that pass it.
bool NMailServer::SetServer(const PMBString& address, unsigned long port, float priority, unsigned long)
{
    try {
        NPrefSection section = tessaline::config::ServerSection();
        const unsigned long bits = BitsFromFloat(priority);
        section.SetStringEntry(PMBString(kAddressEntry), &address);
        section.SetIntegerEntry(PMBString(kPortEntry), &port);
        section.SetIntegerEntry(PMBString(kPriorityEntry), &bits);
        itsLastError.clear();
        itsLastErrorKind = PFailureKind::kNone;
        return true;
    } catch (const std::exception& e) {
        itsLastError = e.what();
        itsLastErrorKind = PFailureKind::kSettings;
    }
    return false;
}

bool NMailServer::SetServer(const PMBString& address, unsigned long port, float priority, unsigned long fourth,
                            const PMBString& security, const PMBString& user, const PMBString& caFile)
{
    if (!tessaline::smtp::ParseSecurity(security.Std(), nullptr)) {
        itsLastError = "'" + security.Std() + "' is no security word (say none, starttls or tls)";
        itsLastErrorKind = PFailureKind::kSettings;
        return false;
    }
    if (!SetServer(address, port, priority, fourth))
        return false;
    try {
        NPrefSection section = tessaline::config::ServerSection();
        section.SetStringEntry(PMBString(kSecurityEntry), &security);
        section.SetStringEntry(PMBString(kUserEntry), &user);
        section.SetStringEntry(PMBString(kCAFileEntry), &caFile);
        itsLastError.clear();
        itsLastErrorKind = PFailureKind::kNone;
        return true;
    } catch (const std::exception& e) {
        itsLastError = e.what();
        itsLastErrorKind = PFailureKind::kSettings;
    }
    return false;
}

void NMailServer::CleanServers()
{
    try {
        tessaline::config::LibrarySection().DeleteSubSection(PMBString(tessaline::config::kServerSection));
        itsLastError.clear();
        itsLastErrorKind = PFailureKind::kNone;
    } catch (const std::exception& e) {
        // The stored server stays; a void operation can only leave the reason here.
        itsLastError = e.what();
        itsLastErrorKind = PFailureKind::kSettings;
    }
}
