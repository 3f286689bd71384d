// The stored SMTP servers: the current record, storing, probing, finding, and the
// secrets for delivery.
#include "capi/Servers.h"

#include "NPrefSection.h"
#include "capi/Status.h"
#include "servers/ServerConnection.h"
#include "smtp/Dialogue.h"

#include <cstring>
#include <stdexcept>
#include <string>

using namespace tessaline::capi;

namespace {

// A secret as the classes take it, wiped when it goes: the list keeps its own
// copy, and this one must not linger in freed memory.
class Secret {
public:
    explicit Secret(const char* text) : itsText(Text(text)) {}
    ~Secret()
    {
        // The only reference to these bytes: nothing else shares them.
        volatile char* p = const_cast<char*>(itsText.Data());
        for (unsigned long i = 0; i < itsText.Length(); ++i)
            p[i] = 0;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    const PMBString& Get() const { return itsText; }

private:
    PMBString itsText;
};

// A field of the current record through handle h; "" without a record.
template <class Field>
const char* CurrentText(tessaline_servers* servers, Field field)
{
    return GuardedText(servers, [&] {
        const SMTPServer* current = servers->list->GetCurrent();
        return current ? field(*current).Std() : std::string();
    });
}

// A setting of the current record by its entry.
const char* CurrentSetting(tessaline_servers* servers, const char* entry)
{
    return CurrentText(servers, [entry](const SMTPServer& s) { return s.Setting(PMBString(entry)); });
}

}  // namespace

extern "C" {

// A store that is there but cannot be read leaves the list without a record and
// its reason in LastError: no handle is made for it, and the status says why.
TESSALINE_API tessaline_status tessaline_servers_new(tessaline_servers** servers)
{
    return NewHandle(servers, "the server list", TESSALINE_E_SETTINGS, [] {
        std::unique_ptr<tessaline_servers> s = Wrapping(&tessaline_servers::list);
        if (s->list->Count() == 0 && !s->list->LastError().IsEmpty())
            throw KindedError(s->list->LastError().Std(), s->list->LastErrorKind(), s->list->LastErrorStep());
        return s;
    });
}

TESSALINE_API void tessaline_servers_free(tessaline_servers* servers)
{
    delete Own(servers);
}

TESSALINE_API uint32_t tessaline_servers_count(const tessaline_servers* servers)
{
    return Own(servers) ? static_cast<uint32_t>(servers->list->Count()) : 0;
}

TESSALINE_API const char* tessaline_servers_address(tessaline_servers* servers)
{
    return CurrentText(servers, [](const SMTPServer& s) { return s.itsAddress; });
}

TESSALINE_API uint32_t tessaline_servers_port(tessaline_servers* servers)
{
    return Own(servers) ? static_cast<uint32_t>(servers->list->GetPort()) : 0;
}

TESSALINE_API double tessaline_servers_priority(tessaline_servers* servers)
{
    return Own(servers) ? servers->list->GetPriority() : 0.0;
}

TESSALINE_API const char* tessaline_servers_security(tessaline_servers* servers)
{
    return CurrentSetting(servers, "SMTP security");
}

TESSALINE_API const char* tessaline_servers_user(tessaline_servers* servers)
{
    return CurrentSetting(servers, "SMTP user");
}

TESSALINE_API const char* tessaline_servers_ca_file(tessaline_servers* servers)
{
    return CurrentSetting(servers, "SMTP CA file");
}

TESSALINE_API const char* tessaline_servers_proxy(tessaline_servers* servers)
{
    return CurrentSetting(servers, "Proxy");
}

TESSALINE_API const char* tessaline_servers_setting(tessaline_servers* servers, const char* entry)
{
    return CurrentSetting(servers, Text(entry));
}

TESSALINE_API tessaline_status tessaline_servers_store_setting(tessaline_servers* servers, const char* entry,
                                                               const char* value)
{
    return Guarded(servers, TESSALINE_E_SETTINGS, [&] {
        if (servers->list->StoreSetting(PMBString(Text(entry)), PMBString(Text(value))))
            return Ok();
        return FailedOf(*servers->list, TESSALINE_E_SETTINGS, "the setting was not stored");
    });
}

TESSALINE_API uint32_t tessaline_servers_timeout(tessaline_servers* servers)
{
    const SMTPServer* current = Own(servers) ? servers->list->GetCurrent() : nullptr;
    return current ? static_cast<uint32_t>(current->itsTimeout) : 0;
}

TESSALINE_API tessaline_status tessaline_servers_set(tessaline_servers* servers, const char* address, uint32_t port,
                                                     double priority, const char* security, const char* user,
                                                     const char* ca_file)
{
    return Guarded(servers, TESSALINE_E_SETTINGS, [&] {
        if (servers->list->SetServer(PMBString(Text(address)), port, static_cast<float>(priority), 0,
                                     PMBString(Text(security)), PMBString(Text(user)), PMBString(Text(ca_file))))
            return Ok();
        // The two causes SetServer folds into false.
        const std::string word = Text(security);
        if (!tessaline::smtp::ParseSecurity(word, nullptr))
            return Fail(TESSALINE_E_SETTINGS,
                        "unknown SMTP security '" + word + "' (say none, starttls or tls); nothing was stored",
                        PFailureKind::kSettings);
        return Fail(TESSALINE_E_SETTINGS, "the preference tree " + NPrefSection::StoreFile() + " cannot be written",
                    PFailureKind::kSettings);
    });
}

TESSALINE_API tessaline_status tessaline_servers_clean(tessaline_servers* servers)
{
    return Guarded(servers, TESSALINE_E_SETTINGS, [&] {
        servers->list->CleanServers();
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_servers_probe(tessaline_servers* servers)
{
    return Guarded(servers, TESSALINE_E_CONNECT, [&] {
        const SMTPServer* current = servers->list->GetCurrent();
        if (!current)
            return Fail(TESSALINE_E_NO_SERVER, "no SMTP server is stored", PFailureKind::kSettings);
        if (current->itsAddress.IsEmpty())
            return Fail(TESSALINE_E_NO_SERVER, "no stored SMTP server has an address", PFailureKind::kSettings);
        // The probe TestSMTP runs, with the reason it gives only to FindServer's report.
        tessaline::smtp::Outcome why;
        if (tessaline::smtp::Probe(tessaline::servers::CurrentConnection(*servers->list), &why))
            return Ok();
        return Failed(why.reason, why.kind, why.step, TESSALINE_E_CONNECT, "the server does not answer");
    });
}

TESSALINE_API tessaline_status tessaline_servers_find(tessaline_servers* servers)
{
    return Guarded(servers, TESSALINE_E_NO_SERVER, [&] {
        if (servers->list->FindServer())
            return Ok();
        return Fail(TESSALINE_E_NO_SERVER, servers->list->LastError().Std(), servers->list->LastErrorKind());
    });
}

TESSALINE_API tessaline_status tessaline_servers_set_password(tessaline_servers* servers, const char* password)
{
    return Guarded(servers, TESSALINE_E_FAILED, [&] {
        const Secret secret(password);
        servers->list->SetPassword(secret.Get());
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_servers_set_access_token(tessaline_servers* servers, const char* token)
{
    return Guarded(servers, TESSALINE_E_FAILED, [&] {
        const Secret secret(token);
        servers->list->SetAccessToken(secret.Get());
        return Ok();
    });
}

TESSALINE_API tessaline_status tessaline_servers_set_proxy(tessaline_servers* servers, const char* url)
{
    return Guarded(servers, TESSALINE_E_SETTINGS, [&] {
        if (servers->list->SetServerProxy(PMBString(Text(url))))
            return Ok();
        return Fail(TESSALINE_E_SETTINGS, servers->list->LastError().Std(), PFailureKind::kSettings);
    });
}

TESSALINE_API tessaline_status tessaline_servers_set_default_proxy(tessaline_servers* servers, const char* url)
{
    return Guarded(servers, TESSALINE_E_SETTINGS, [&] {
        const Secret secret(url);
        if (servers->list->SetDefaultProxy(secret.Get()))
            return Ok();
        return Fail(TESSALINE_E_SETTINGS, servers->list->LastError().Std(), PFailureKind::kSettings);
    });
}

TESSALINE_API tessaline_status tessaline_servers_set_proxy_password(tessaline_servers* servers, const char* password)
{
    return Guarded(servers, TESSALINE_E_FAILED, [&] {
        const Secret secret(password);
        servers->list->SetProxyPassword(secret.Get());
        return Ok();
    });
}

}  // extern "C"

TESSALINE_API tessaline_status tessaline_servers_remember_password(tessaline_servers* servers, const char* password)
{
    return Guarded(servers, TESSALINE_E_SETTINGS, [&] {
        const Secret secret(password);
        if (servers->list->RememberPassword(secret.Get()))
            return Ok();
        return Fail(TESSALINE_E_SETTINGS, servers->list->LastError().Std(), servers->list->LastErrorKind());
    });
}

TESSALINE_API tessaline_status tessaline_servers_forget_login(tessaline_servers* servers)
{
    return Guarded(servers, TESSALINE_E_SETTINGS, [&] {
        if (servers->list->ForgetLogin())
            return Ok();
        return Fail(TESSALINE_E_SETTINGS, servers->list->LastError().Std(), servers->list->LastErrorKind());
    });
}

TESSALINE_API int tessaline_servers_has_stored_login(tessaline_servers* servers)
{
    try {
        return Own(servers) && servers->list->HasStoredLogin() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

TESSALINE_API tessaline_status tessaline_servers_set_oauth(tessaline_servers* servers, const char* authorization_url,
                                                          const char* token_url, const char* device_url,
                                                          const char* client_id, const char* scope)
{
    return Guarded(servers, TESSALINE_E_SETTINGS, [&] {
        if (servers->list->SetOAuth(PMBString(Text(authorization_url)), PMBString(Text(token_url)),
                                    PMBString(Text(device_url)), PMBString(Text(client_id)), PMBString(Text(scope))))
            return Ok();
        return Fail(TESSALINE_E_SETTINGS, servers->list->LastError().Std(), PFailureKind::kSettings);
    });
}

namespace {

struct SignInCall {
    tessaline_sign_in_fn handler;
    void* context;
};

// The C handler behind the class's: nothing it throws can reach it, so none is caught.
bool ShowSignIn(const char* url, const char* code, void* context)
{
    const SignInCall* call = static_cast<const SignInCall*>(context);
    return call->handler(call->context, url, code) != 0;
}

}  // namespace

TESSALINE_API tessaline_status tessaline_servers_sign_in(tessaline_servers* servers, int device,
                                                        tessaline_sign_in_fn handler, void* context,
                                                        uint32_t time_limit)
{
    return Guarded(servers, TESSALINE_E_LOGIN, [&] {
        SignInCall call{handler, context};
        if (servers->list->SignIn(device != 0, handler ? ShowSignIn : nullptr, &call, time_limit))
            return Ok();
        const PFailureKind kind = servers->list->LastErrorKind();
        return Fail(tessaline::capi::StatusOf(kind, servers->list->LastErrorStep()), servers->list->LastError().Std(), kind);
    });
}
