#include "NMailServer.h"

#include "NPrefSection.h"
#include "Util.h"
#include "config/Sections.h"
#include "net/Proxy.h"
#include "SMTPServerSettings.h"
#include "servers/ServerConnection.h"
#include "servers/OAuthSettings.h"
#include "servers/ServerSettings.h"
#include "servers/StoredLogin.h"
#include "signin/SignIn.h"
#include "signin/CredentialStore.h"
#include "smtp/Dialogue.h"

#include <Poco/String.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

namespace {

const char* const kAddressEntry = "SMTP server address";
const char* const kPortEntry = "SMTP server port";
const char* const kPriorityEntry = "SMTP server priority";
const char* const kBackupAddressEntry = "Backup SMTP server address";
const char* const kBackupAddressDefault = "127.0.0.1";

// The priority is stored as the bit pattern of an IEEE 754 single, so that the
// integer-only entry keeps the value exactly.
float FloatFromBits(unsigned long stored)
{
    std::uint32_t bits = static_cast<std::uint32_t>(stored);
    float value;
    // Copying the bytes is the defined way to reinterpret them; reading through a cast pointer
    // would break the aliasing rules. A stored 1065353216 (0x3F800000) becomes 1.0.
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
    // Preset, so an entry that the call leaves untouched reads as 0.
    unsigned long value = 0;
    section.GetIntegerEntry(PMBString(key), &value);
    return value;
}

// Runs write on the stored server's section: "" when it was written, otherwise the
// store's reason.
std::string Written(const std::function<void(NPrefSection&)>& write)
{
    try {
        NPrefSection section = tessaline::config::ServerSection();
        write(section);
        return std::string();
    } catch (const std::exception& e) {
        // An empty reason would read as success.
        return *e.what() ? e.what() : "the preference store cannot be written";
    }
}

}  // namespace

struct NMailServer::Impl {
    PFailureStep lastErrorStep = PFailureStep::kNone;
    std::string proxyPassword;   // wiped as the password is
    std::string defaultProxy;    // SetDefaultProxy's URL; its password is wiped likewise

    void Wipe()
    {
        tessaline::platform::Wipe(proxyPassword);
        tessaline::platform::Wipe(defaultProxy);
    }
};

NMailServer::NMailServer() : itsCurrent(0), itsImpl(new Impl)
{
    try {
        NPrefReadScope record;   // every field of the record in one store connection
        ReadStoredServer();
    } catch (const std::exception& e) {
        // No record: FindServer, SendMail and LastError say why, not "no server".
        itsStoreError = e.what();
        Keep(itsStoreError, PFailureKind::kSettings, PFailureStep::kSettings);
    }
}

bool NMailServer::Keep(const std::string& reason, PFailureKind kind, PFailureStep step)
{
    itsLastError = reason;
    itsLastErrorKind = reason.empty() ? PFailureKind::kNone : kind;
    itsImpl->lastErrorStep = reason.empty() ? PFailureStep::kNone : step;
    return reason.empty();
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
    unsigned long count = 0;
    const SMTPServerSetting* settings = SMTPServerSettings(&count);
    for (unsigned long i = 0; i < count; ++i) {
        const SMTPServerSetting& s = settings[i];
        PMBString value;
        if (s.type == SMTPServerSetting::kNumber) {
            const unsigned long number = Entry(section, s.entry);
            value = number == 0 ? PMBString() : PMBString(std::to_string(number));
        } else {
            section.GetStringEntry(PMBString(s.entry), &value);
        }
        server->SetSetting(PMBString(s.entry), value);
    }
    InsertSorted(server.release());
}

NMailServer::NMailServer(const NMailServer& other) : itsCurrent(0), itsImpl(new Impl)
{
    CopyFrom(other);
}

NMailServer& NMailServer::operator=(const NMailServer& other)
{
    // Without this test a self-assignment would delete the very records it is about to copy.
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
    itsImpl->Wipe();
    delete itsImpl;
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
    tessaline::platform::Wipe(itsImpl->proxyPassword);
    itsImpl->proxyPassword.assign(password.Data(), password.Length());
}

bool NMailServer::SetDefaultProxy(const PMBString& url)
{
    std::string why;
    if (!tessaline::net::ParseProxy(url.Std(), nullptr, &why))
        return Keep("the proxy cannot be used: " + why, PFailureKind::kSettings, PFailureStep::kSettings);
    tessaline::platform::Wipe(itsImpl->defaultProxy);
    itsImpl->defaultProxy.assign(url.Data(), url.Length());
    return true;
}

bool NMailServer::SetServerProxy(const PMBString& url)
{
    return StoreSetting(PMBString("Proxy"), url);
}

bool NMailServer::StoreSetting(const PMBString& entry, const PMBString& value)
{
    return StoreSettings({{entry, value}});
}

bool NMailServer::StoreSettings(const std::vector<std::pair<PMBString, PMBString>>& values)
{
    // Every value is checked before any is written: a refused one leaves the stored
    // server as it was.
    for (const auto& [entry, value] : values) {
        const SMTPServerSetting* s = FindSMTPServerSetting(entry);
        if (!s)
            return Keep("there is no server setting \"" + entry.Std() + "\"", PFailureKind::kSettings,
                        PFailureStep::kSettings);
        const std::string why = SMTPServerSettingProblem(*s, value);
        if (!why.empty())
            return Keep("the setting \"" + entry.Std() + "\" " + why, PFailureKind::kSettings, PFailureStep::kSettings);
    }
    const std::string failed = Written([&](NPrefSection& section) {
        for (const auto& [entry, value] : values) {
            if (FindSMTPServerSetting(entry)->type == SMTPServerSetting::kNumber) {
                unsigned long number = 0;
                tessaline::servers::ParseSettingNumber(value.Std(), &number);
                section.SetIntegerEntry(entry, &number);
            } else {
                section.SetStringEntry(entry, &value);
            }
        }
    });
    return Keep(failed, PFailureKind::kSettings, PFailureStep::kSettings);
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
    itsLastError = other.itsLastError;
    itsLastErrorKind = other.itsLastErrorKind;
    itsImpl->Wipe();
    *itsImpl = *other.itsImpl;
    itsStoreError = other.itsStoreError;
}

void NMailServer::DeleteAll()
{
    while (itsServers.Count() > 0) {
        // The record must go first: once its entry is removed, the list no longer gives the
        // pointer to delete.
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
        // The first record that is not higher marks the place. With priorities 5, 3 a new 3 goes
        // in at index 1, before the old 3, and a new 1 finds no place here and goes to the tail.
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
    // These bits are the single nearest 0.01, so the backup comes after servers of higher
    // priority, and FindServer reaches it only when those have failed.
    InsertSorted(new SMTPServer(address, 25, FloatFromBits(0x3C23D70Aul)));
}

// Before a search succeeds the index is 0, so this is the record of highest priority; with an
// empty list it is null. The list still owns the result, which is gone after DeleteAll.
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

// Gives the stored number in full, while ConnectionOf keeps 16 bits: a stored 65561 is reported as
// such but connects to port 25.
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

// Probes the given record only; the current server and the last error stay as they were.
bool NMailServer::TestSMTP(const SMTPServer* server)
{
    if (!server || server->itsAddress.IsEmpty())
        return false;
    return tessaline::smtp::Probe(tessaline::servers::ConnectionOf(server));
}

bool NMailServer::FindServer()
{
    Keep(std::string(), PFailureKind::kNone, PFailureStep::kNone);
    for (unsigned long i = 0; i < itsServers.Count(); ++i) {
        const SMTPServer* server = static_cast<SMTPServer*>(itsServers.GetAnObject(i));
        // A record without an address is a placeholder, not a server that failed.
        if (!server || server->itsAddress.IsEmpty())
            continue;
        tessaline::smtp::Outcome why;
        if (tessaline::smtp::Probe(tessaline::servers::ConnectionOf(server, itsImpl->defaultProxy, itsImpl->proxyPassword), &why)) {
            itsCurrent = i;
            return Keep(std::string(), PFailureKind::kNone, PFailureStep::kNone);
        }
        // The kind is the first record's: the server the user put first. The step is
        // the list's: none of its servers answers.
        Keep(itsLastError + (itsLastError.empty() ? "" : "; ") + why.reason,
             itsLastError.empty() ? why.kind : itsLastErrorKind, PFailureStep::kNoServer);
    }
    if (itsLastError.empty()) {
        if (!itsStoreError.empty())
            Keep(itsStoreError, PFailureKind::kSettings, PFailureStep::kSettings);
        else
            Keep(itsServers.Count() == 0 ? "no SMTP server is stored" : "no stored SMTP server has an address",
                 PFailureKind::kSettings, PFailureStep::kNoServer);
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

PFailureStep NMailServer::LastErrorStep() const
{
    return itsImpl->lastErrorStep;
}

// The fourth argument selects nothing; it is kept for the hosts that pass it.
bool NMailServer::SetServer(const PMBString& address, unsigned long port, float priority, unsigned long)
{
    const std::string why = Written([&](NPrefSection& section) {
        const unsigned long bits = BitsFromFloat(priority);
        section.SetStringEntry(PMBString(kAddressEntry), &address);
        section.SetIntegerEntry(PMBString(kPortEntry), &port);
        section.SetIntegerEntry(PMBString(kPriorityEntry), &bits);
    });
    return Keep(why, PFailureKind::kSettings, PFailureStep::kSettings);
}

bool NMailServer::SetServer(const PMBString& address, unsigned long port, float priority, unsigned long fourth,
                            const PMBString& security, const PMBString& user, const PMBString& caFile)
{
    const SMTPServerSetting* word = FindSMTPServerSetting(PMBString("SMTP security"));
    const std::string why = SMTPServerSettingProblem(*word, security);
    if (!why.empty())
        return Keep("the setting \"SMTP security\" " + why, PFailureKind::kSettings, PFailureStep::kSettings);
    return SetServer(address, port, priority, fourth) &&
           StoreSettings({{PMBString("SMTP security"), security},
                          {PMBString("SMTP user"), user},
                          {PMBString("SMTP CA file"), caFile}});
}

void NMailServer::CleanServers()
{
    // The stored server stays when the store fails; a void operation can only
    // leave the reason here.
    try {
        tessaline::config::LibrarySection().DeleteSubSection(PMBString(tessaline::config::kServerSection));
        Keep(std::string(), PFailureKind::kNone, PFailureStep::kNone);
    } catch (const std::exception& e) {
        Keep(e.what(), PFailureKind::kSettings, PFailureStep::kSettings);
    }
}

namespace {

// The current record's account, or false with the reason for a login kept in the keychain.
bool KeychainAccount(const SMTPServer* record, tessaline::signin::Account* account, std::string* why)
{
    if (!record || record->itsAddress.IsEmpty()) {
        *why = "no SMTP server is stored";
        return false;
    }
    if (record->itsUser.IsEmpty()) {
        *why = "the stored SMTP server names no user to log in as";
        return false;
    }
    *account = tessaline::servers::AccountOf(*record);
    return true;
}

}  // namespace

bool NMailServer::RememberPassword(const PMBString& password)
{
    try {
        tessaline::signin::Account account;
        std::string why;
        if (password.IsEmpty())
            why = "an empty password is not kept";
        else if (KeychainAccount(GetCurrent(), &account, &why)) {
            std::string secret(password.Data(), password.Length());
            const bool stored = tessaline::signin::StorePassword(account, secret, why);
            tessaline::platform::Wipe(secret);
            if (stored)
                return Keep(std::string(), PFailureKind::kNone, PFailureStep::kNone);
        }
        return Keep("the password cannot be kept: " + why, PFailureKind::kSettings, PFailureStep::kSettings);
    } catch (const std::exception& e) {
        return Keep(std::string("the password cannot be kept: ") + e.what(), PFailureKind::kSettings, PFailureStep::kSettings);
    }
}

bool NMailServer::ForgetLogin()
{
    try {
        tessaline::signin::Account account;
        std::string why;
        bool removed = false;
        if (KeychainAccount(GetCurrent(), &account, &why) && tessaline::signin::Forget(account, &removed, why))
            return Keep(std::string(), PFailureKind::kNone, PFailureStep::kNone);
        return Keep("the stored login cannot be removed: " + why, PFailureKind::kSettings, PFailureStep::kSettings);
    } catch (const std::exception& e) {
        return Keep(std::string("the stored login cannot be removed: ") + e.what(), PFailureKind::kSettings, PFailureStep::kSettings);
    }
}

bool NMailServer::HasStoredLogin() const
{
    try {
        tessaline::signin::Account account;
        std::string why, password;
        bool found = false;
        if (!KeychainAccount(GetCurrent(), &account, &why))
            return false;
        const bool asked = tessaline::signin::FindPassword(account, &password, &found, why);
        tessaline::platform::Wipe(password);
        if (asked && found)
            return true;
        tessaline::signin::Tokens tokens;
        found = false;
        const bool signedIn = tessaline::signin::FindTokens(account, &tokens, &found, why) && found;
        tokens.Wipe();
        return signedIn;
    } catch (const std::exception&) {
        return false;
    }
}

bool NMailServer::SignIn(bool device, SignInHandler handler, void* context, unsigned long timeLimit)
{
    try {
        tessaline::signin::Account account;
        std::string why;
        if (!KeychainAccount(GetCurrent(), &account, &why))
            return Keep("cannot sign in: " + why, PFailureKind::kSettings, PFailureStep::kSettings);
        const tessaline::signin::Provider provider = tessaline::servers::StoredProvider(account.server);
        const tessaline::signin::FormPost post =
            tessaline::servers::PostFor(tessaline::servers::CurrentConnection(*this));
        tessaline::signin::Prompt prompt;
        if (handler) {
            prompt.show = [handler, context](const std::string& url, const std::string& code) {
                return handler(url.c_str(), code.empty() ? nullptr : code.c_str(), context);
            };
            prompt.waiting = [handler, context] { return handler(nullptr, nullptr, context); };
        }
        const std::chrono::seconds limit(timeLimit == 0 ? kSignInTimeLimit : timeLimit);
        const tessaline::signin::Result result =
            device ? tessaline::signin::SignInWithDevice(account, provider, post, prompt, limit)
                   : tessaline::signin::SignInWithBrowser(account, provider, post, prompt, limit);
        return Keep(result.reason, result.kind, result.Step());
    } catch (const std::exception& e) {
        return Keep(std::string("cannot sign in: ") + e.what(), PFailureKind::kInternal, PFailureStep::kNone);
    } catch (...) {
        return Keep("cannot sign in: the sign-in failed", PFailureKind::kInternal, PFailureStep::kNone);
    }
}

bool NMailServer::SetOAuth(const PMBString& authorizationUrl, const PMBString& tokenUrl, const PMBString& deviceUrl,
                           const PMBString& clientId, const PMBString& scope)
{
    return StoreSettings({{PMBString(tessaline::servers::kOAuthAuthorizationEntry), authorizationUrl},
                          {PMBString(tessaline::servers::kOAuthTokenEntry), tokenUrl},
                          {PMBString(tessaline::servers::kOAuthDeviceEntry), deviceUrl},
                          {PMBString(tessaline::servers::kOAuthClientIdEntry), clientId},
                          {PMBString(tessaline::servers::kOAuthScopeEntry), scope}});
}

// Here, beside the private part whose proxy secrets it reads.
tessaline::smtp::Connection tessaline::servers::CurrentConnection(const NMailServer& servers)
{
    return ConnectionOf(servers.GetCurrent(), servers.itsImpl->defaultProxy, servers.itsImpl->proxyPassword);
}
