/*
 * Builds the form posts for an OAuth 2.0 provider's token and device endpoints and reads the JSON
 * answers into Grant and DeviceCode values. The three token requests go through Post, which checks
 * the settings, adds the client ID, sends the form with the caller's post function and lets
 * ReadGrant sort the reply. StartDevice sends its own form, as its answer holds codes and
 * addresses instead of tokens. A reply status of 0 means that no HTTP answer came, and the reply's
 * kind and failure then say why. Nothing is kept between calls.
 */
#include "signin/TokenEndpoint.h"

#include "Util.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/String.h>

#include <cctype>
#include <exception>

namespace tessaline {
namespace signin {

namespace {

// At most this much of a body that is not JSON is quoted.
const std::size_t kQuoted = 200;

// Makes a provider's text fit for a one-line message: it is cut to 200 bytes plus "...", and
// control characters such as line breaks become spaces.
std::string Printable(std::string text)
{
    if (text.size() > kQuoted)
        text = text.substr(0, kQuoted) + "...";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}

// The JSON object a body holds; nullptr when it holds none.
Poco::JSON::Object::Ptr ObjectOf(const std::string& body)
{
    // The parser throws on text that is not JSON, and an array or a bare value has another type;
    // both end as nullptr.
    try {
        Poco::JSON::Parser parser;
        Poco::Dynamic::Var parsed = parser.parse(body);
        if (parsed.type() == typeid(Poco::JSON::Object::Ptr))
            return parsed.extract<Poco::JSON::Object::Ptr>();
    } catch (const std::exception&) {
    }
    return nullptr;
}

// Absent, null and not a string all give "", as does a null object, so callers need only test for
// empty.
std::string Text(const Poco::JSON::Object::Ptr& object, const std::string& name)
{
    if (!object || !object->has(name) || object->isNull(name))
        return std::string();
    const Poco::Dynamic::Var v = object->get(name);
    return v.isString() ? v.extract<std::string>() : std::string();
}

// A number of seconds; some providers send it as a string. fallback when absent
// or not a number.
std::int64_t Seconds(const Poco::JSON::Object::Ptr& object, const std::string& name, std::int64_t fallback)
{
    if (!object || !object->has(name))
        return fallback;
    try {
        const Poco::Dynamic::Var v = object->get(name);
        // 3600 and "3600" both give 3600. A negative number gives the fallback, as does text that
        // std::stoll cannot read or a value that does not convert, since both throw.
        const std::int64_t n = v.isString() ? std::stoll(v.extract<std::string>()) : v.convert<std::int64_t>();
        return n >= 0 ? n : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

Grant Unusable(const std::string& what, const HttpReply& reply)
{
    Grant g;
    g.kind = Grant::kFailed;
    // Without an HTTP answer the kind set by the post function is kept, so a certificate failure
    // stays one. An answer that makes no sense counts as temporary.
    g.failure = reply.status == 0 ? reply.kind : PFailureKind::kTemporary;
    g.reason = what + ": " + (reply.status == 0 ? reply.failure : "HTTP " + std::to_string(reply.status) +
                                                                       ", not a token answer: " +
                                                                       Printable(reply.body));
    return g;
}

// RFC 6749 5.1 and 5.2: a token or an error, read from the body whatever the
// status says (providers answer errors with 400 and 401 alike).
Grant ReadGrant(const std::string& what, const HttpReply& reply, const std::string& keptRefresh, std::int64_t now)
{
    if (reply.status == 0)
        return Unusable(what, reply);
    const Poco::JSON::Object::Ptr answer = ObjectOf(reply.body);
    if (!answer)
        return Unusable(what, reply);
    Grant g;
    // The error is read before any token, so a body that carries one is not taken as a grant, even
    // with status 200.
    g.error = Text(answer, "error");
    if (!g.error.empty()) {
        const std::string description = Text(answer, "error_description");
        g.reason = what + ": the provider answered " + Printable(g.error) +
                   (description.empty() ? "" : " (" + Printable(description) + ")");
        // Pending and slow_down are no failures: they set only the kind, which tells the polling
        // loop to go on.
        if (g.error == "authorization_pending")
            g.kind = Grant::kPending;
        else if (g.error == "slow_down")
            g.kind = Grant::kSlowDown;
        else if (g.error == "invalid_grant" || g.error == "access_denied" || g.error == "expired_token") {
            // The code, token or consent itself is finished, so repeating the request cannot help
            // and the user has to sign in again.
            g.kind = Grant::kRefused;
            g.failure = PFailureKind::kLogin;
        } else {
            // The provider will not take this program as it is set up (its client
            // id, its scope): the settings, not the moment.
            g.kind = Grant::kFailed;
            g.failure = g.error == "invalid_client" || g.error == "unauthorized_client" || g.error == "invalid_scope" ||
                                g.error == "unsupported_grant_type" || g.error == "invalid_request"
                            ? PFailureKind::kSettings
                            : PFailureKind::kTemporary;
        }
        return g;
    }
    // The token type is compared without regard to case (RFC 6749 5.1), so "Bearer" and "bearer"
    // are the same.
    std::string type = Text(answer, "token_type");
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    g.tokens.access = Text(answer, "access_token");
    if (reply.status != 200 || g.tokens.access.empty() || type != "bearer") {
        g.tokens.Wipe();
        // A fixed text replaces the reply's body, which may hold an access or refresh token that
        // would otherwise be quoted in the reason.
        return Unusable(what, HttpReply{reply.status, "a reply without a bearer access token", ""});
    }
    g.tokens.refresh = Text(answer, "refresh_token");
    // A provider may leave the refresh token out of a renewal, and the one used stays in force.
    // For the other grants keptRefresh is "" and the field stays empty.
    if (g.tokens.refresh.empty())
        g.tokens.refresh = keptRefresh;
    // The lifetime becomes a point in time: now 1000 and expires_in 3600 give 4600. now was taken
    // before the request went out, so the result errs on the early side. A missing or zero
    // lifetime gives 0, unknown.
    const std::int64_t lifetime = Seconds(answer, "expires_in", 0);
    g.tokens.expiresAt = lifetime > 0 ? now + lifetime : 0;
    g.kind = Grant::kGranted;
    return g;
}

bool Https(const std::string& url)
{
    return url.size() > 8 && Poco::icompare(url.substr(0, 8), "https://") == 0;
}

// Endpoints are HTTPS only: a code, a token or a refresh token in the clear is
// one anyone on the way can use.
bool Checked(const std::string& url, const char* name, std::string& why)
{
    // why is written only on failure; name is the setting's name as the message shows it.
    if (url.empty())
        why = std::string("the ") + name + " is not set";
    else if (!Https(url))
        why = std::string("the ") + name + " must be an https:// address, not " + Printable(url);
    else
        return true;
    return false;
}

// Whether the endpoint at url (setting name) can be asked for this provider's
// client; why not, after what, when not.
bool Askable(const std::string& what, const std::string& url, const char* name, const Provider& provider,
             std::string& why)
{
    if (!Checked(url, name, why)) {
        why = what + ": " + why;
        return false;
    }
    if (provider.clientId.empty()) {
        why = what + ": the OAuth client ID is not set";
        return false;
    }
    return true;
}

// Takes the form by value, because it adds a field and wipes the values afterwards without
// touching the caller's data.
Grant Post(const std::string& what, const Provider& provider, const FormPost& post, Form form,
           const std::string& keptRefresh, std::int64_t now)
{
    Grant g;
    // Set beforehand because Askable fills in only the reason. Once the request is sent,
    // ReadGrant's own Grant is returned instead.
    g.failure = PFailureKind::kSettings;
    if (!Askable(what, provider.tokenUrl, "OAuth token URL", provider, g.reason))
        return g;
    form.insert(form.begin(), {"client_id", provider.clientId});
    const HttpReply reply = post(provider.tokenUrl, form);
    // The values include the code, the verifier or the refresh token, and are not needed once the
    // post has returned.
    for (auto& field : form)
        platform::Wipe(field.second);
    return ReadGrant(what, reply, keptRefresh, now);
}

}  // namespace

// The verifier and the redirect URI must match the authorization request the code came from. There
// is no earlier refresh token to fall back on, hence the "".
Grant ExchangeCode(const Provider& provider, const FormPost& post, const std::string& code,
                   const std::string& verifier, const std::string& redirectUri, std::int64_t now)
{
    return Post("the sign-in could not be completed at " + provider.tokenUrl, provider, post,
                {{"grant_type", "authorization_code"},
                 {"code", code},
                 {"redirect_uri", redirectUri},
                 {"code_verifier", verifier}},
                "", now);
}

Grant Refresh(const Provider& provider, const FormPost& post, const std::string& refreshToken, std::int64_t now)
{
    // The refresh token is passed twice: in the form, and as the one to keep when the answer
    // brings no new one.
    return Post("the access token could not be renewed at " + provider.tokenUrl, provider, post,
                {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}, refreshToken, now);
}

// Asks once and does not wait: the caller spaces the calls and acts on kPending and kSlowDown.
Grant PollDevice(const Provider& provider, const FormPost& post, const std::string& deviceCode, std::int64_t now)
{
    return Post("the device sign-in could not be completed at " + provider.tokenUrl, provider, post,
                {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}, {"device_code", deviceCode}}, "",
                now);
}

DeviceCode StartDevice(const Provider& provider, const FormPost& post)
{
    DeviceCode d;
    const std::string what = "the device sign-in could not be started";
    d.failure = PFailureKind::kSettings;
    if (!Askable(what, provider.deviceUrl, "OAuth device authorization URL", provider, d.reason))
        return d;
    Form form = {{"client_id", provider.clientId}};
    if (!provider.scope.empty())
        form.push_back({"scope", provider.scope});
    const HttpReply reply = post(provider.deviceUrl, form);
    // From here failure is set even if the start succeeds, so callers must look at ok first. An
    // answer that is not usable is put down to the settings.
    d.failure = reply.status == 0 ? reply.kind : PFailureKind::kSettings;
    // A null answer needs no checks below, since Text then gives "" and Seconds its fallback.
    const Poco::JSON::Object::Ptr answer = reply.status == 0 ? nullptr : ObjectOf(reply.body);
    d.deviceCode = Text(answer, "device_code");
    d.userCode = Text(answer, "user_code");
    // The name of RFC 8628; one large provider says verification_url.
    d.verificationUri = Text(answer, "verification_uri");
    if (d.verificationUri.empty())
        d.verificationUri = Text(answer, "verification_url");
    d.verificationUriComplete = Text(answer, "verification_uri_complete");
    // 0 means that no lifetime was given, and the caller's own limit then bounds the wait alone.
    d.expiresIn = Seconds(answer, "expires_in", 0);
    // Five seconds is the interval RFC 8628 sets when none is sent. A 0 is raised to it as well,
    // so that the polling loop does not run without a pause.
    d.interval = Seconds(answer, "interval", 5);
    if (d.interval < 1)
        d.interval = 5;
    // The complete address and the two times are optional; without the other three fields the user
    // could not answer or the program could not poll.
    d.ok = reply.status == 200 && !d.deviceCode.empty() && !d.userCode.empty() && !d.verificationUri.empty();
    if (!d.ok) {
        const std::string error = Text(answer, "error");
        // The most telling cause comes first: no HTTP answer, then the provider's error code, then
        // the status with the start of the body.
        d.reason = what + " at " + provider.deviceUrl + ": " +
                   (reply.status == 0        ? reply.failure
                    : !error.empty()         ? "the provider answered " + Printable(error)
                                             : "HTTP " + std::to_string(reply.status) + ", not a device code answer: " +
                                                   Printable(reply.body));
    }
    return d;
}

}  // namespace signin
}  // namespace tessaline
