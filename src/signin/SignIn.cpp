/*
 * Runs the two interactive sign-ins and hands out the access token of a kept one. Each sign-in
 * shows the user what to do, waits, and passes the granted tokens to Stored: one waits for a
 * loopback redirect and trades its code for tokens, the other polls the token endpoint.
 * AccessToken later reads the stored tokens and renews them when they are due. Token requests go
 * through the caller's post function. No state is held here between calls; what one call leaves
 * for the next is in the keychain.
 */
#include "signin/SignIn.h"

#include "Util.h"
#include "signin/LoopbackRedirect.h"
#include "signin/Pkce.h"

#include <Poco/String.h>
#include <Poco/URI.h>

#include <exception>
#include <thread>

namespace tessaline {
namespace signin {

namespace {

using Clock = std::chrono::steady_clock;

// RFC 8628 3.5: each slow_down adds 5 seconds to the interval for good.
const std::int64_t kSlowDownStep = 5;

// A URL that already has a query is continued with "&", others start one with "?". Field names are
// written as they are, so they must need no encoding.
std::string WithQuery(const std::string& url, const Form& query)
{
    std::string out = url + (url.find('?') == std::string::npos ? "?" : "&");
    bool first = true;
    for (const auto& field : query) {
        std::string value;
        // The listed characters are encoded besides those Poco encodes by itself; otherwise an "&"
        // in a value would start a new parameter. "a b&c" becomes "a%20b%26c".
        Poco::URI::encode(field.second, "!#$&'()*+,/:;=?@[]% ", value);
        out += (first ? "" : "&") + field.first + "=" + value;
        first = false;
    }
    return out;
}

// Tokens that cannot be stored make the whole step fail, even though the provider has granted
// them.
Result Stored(const Account& account, const Grant& grant)
{
    std::string why;
    if (!StoreTokens(account, grant.tokens, why))
        return {PFailureKind::kSettings, "the sign-in cannot be kept: " + why};
    return {};
}

Result Failure(const Grant& grant)
{
    // A failed grant may carry no failure kind. Passing kNone on would make Failed() false and the
    // failure would look like a success.
    return {grant.failure == PFailureKind::kNone ? PFailureKind::kTemporary : grant.failure, grant.reason};
}

bool Https(const std::string& url)
{
    return url.size() > 8 && Poco::icompare(url.substr(0, 8), "https://") == 0;
}

// Sleeps until deadline or a cancel, asking waiting every quarter second.
bool Pause(Clock::time_point until, const Prompt& prompt)
{
    // waiting is asked before each nap, and the last nap is cut to what is left: 600 ms are slept
    // as 250, 250 and about 100.
    while (Clock::now() < until) {
        if (prompt.waiting && !prompt.waiting())
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(250), until - Clock::now()));
    }
    return true;
}

}  // namespace

std::int64_t Now()
{
    // The wall clock, because the expiry is stored and compared in later runs. The waits here use
    // the steady clock, which a change of the system time does not move.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Result SignInWithBrowser(const Account& account, const Provider& provider, const FormPost& post,
                         const Prompt& prompt, std::chrono::seconds limit)
{
    try {
        if (!Https(provider.authorizationUrl))
            return {PFailureKind::kSettings, provider.authorizationUrl.empty()
                                                 ? "the OAuth authorization URL is not set"
                                                 : "the OAuth authorization URL must be an https:// address"};
        if (provider.clientId.empty())
            return {PFailureKind::kSettings, "the OAuth client ID is not set"};
        // Listening has to start before the URL is built and shown: the port is part of
        // redirect_uri, and the browser may answer at once.
        LoopbackRedirect redirect;
        // The URL carries only the verifier's hash. The verifier itself goes out with the code
        // exchange, which ties the two requests together.
        std::string verifier = RandomText(32);
        const std::string state = RandomText(16);
        Form query = {{"response_type", "code"},         {"client_id", provider.clientId},
                      {"redirect_uri", redirect.RedirectUri()}, {"state", state},
                      {"code_challenge", S256Challenge(verifier)}, {"code_challenge_method", "S256"}};
        if (!provider.scope.empty())
            query.push_back({"scope", provider.scope});
        if (!account.user.empty())
            query.push_back({"login_hint", account.user});
        const std::string url = WithQuery(provider.authorizationUrl, query);
        if (prompt.show && !prompt.show(url, ""))
            return {PFailureKind::kCancelled, "the sign-in was cancelled"};
        // The limit starts once show has returned, so time spent inside it does not count.
        const LoopbackRedirect::Answer answer =
            redirect.Await(state, Clock::now() + limit, [&prompt] { return prompt.waiting && !prompt.waiting(); });
        if (answer.code.empty()) {
            platform::Wipe(verifier);
            // A cancel is recognised by the exact sentence Await sets, so the two texts must
            // change together. Without a redirect, anything else is temporary; a redirect without
            // a usable code is a login failure.
            const PFailureKind kind = !answer.received && answer.reason == "the sign-in was cancelled"
                                          ? PFailureKind::kCancelled
                                      : !answer.received ? PFailureKind::kTemporary
                                                         : PFailureKind::kLogin;
            return {kind, answer.reason + (answer.received ? "" : " (" + std::to_string(limit.count()) + " s)")};
        }
        std::string code = answer.code;
        // The redirect URI must be the one sent in the authorization request (RFC 6749 4.1.3); the
        // listener is still alive here, so its port is the same.
        const Grant grant = ExchangeCode(provider, post, code, verifier, redirect.RedirectUri(), Now());
        platform::Wipe(code);
        platform::Wipe(verifier);
        if (grant.kind != Grant::kGranted)
            return Failure(grant);
        return Stored(account, grant);
    } catch (const std::exception& e) {
        return {PFailureKind::kInternal, std::string("the sign-in failed: ") + e.what()};
    }
}

Result SignInWithDevice(const Account& account, const Provider& provider, const FormPost& post,
                        const Prompt& prompt, std::chrono::seconds limit)
{
    try {
        const DeviceCode device = StartDevice(provider, post);
        if (!device.ok)
            return {device.failure, device.reason};
        // The complete address is preferred where the provider sends one, since it already
        // includes the user code.
        const std::string& where =
            device.verificationUriComplete.empty() ? device.verificationUri : device.verificationUriComplete;
        if (prompt.show && !prompt.show(where, device.userCode))
            return {PFailureKind::kCancelled, "the sign-in was cancelled"};
        const Clock::time_point start = Clock::now();
        // The earlier of the two ends counts: a limit of 600 s and a code lasting 300 s give 300
        // s. An expiresIn of 0 leaves the limit alone.
        Clock::time_point end = start + limit;
        if (device.expiresIn > 0)
            end = std::min(end, start + std::chrono::seconds(device.expiresIn));
        std::int64_t interval = device.interval;
        for (;;) {
            // The pause comes before each poll, the first included. If the next poll would fall
            // after the end, the wait stops at once: an interval of 5 s with 3 s left is not slept
            // out.
            const Clock::time_point next = Clock::now() + std::chrono::seconds(interval);
            if (next > end)
                return {PFailureKind::kTemporary, "the device sign-in was not answered in time; sign in again"};
            if (!Pause(next, prompt))
                return {PFailureKind::kCancelled, "the sign-in was cancelled"};
            const Grant grant = PollDevice(provider, post, device.deviceCode, Now());
            switch (grant.kind) {
            case Grant::kGranted: return Stored(account, grant);
            case Grant::kPending: break;
            // The longer interval holds for the later rounds too: 5 s becomes 10, then 15 at the
            // next slow_down.
            case Grant::kSlowDown: interval += kSlowDownStep; break;
            case Grant::kRefused:
                return {PFailureKind::kLogin,
                        grant.error == "expired_token" ? "the device code expired before it was entered; sign in again"
                                                       : grant.reason};
            case Grant::kFailed: return Failure(grant);
            }
        }
    } catch (const std::exception& e) {
        return {PFailureKind::kInternal, std::string("the sign-in failed: ") + e.what()};
    }
}

Result AccessToken(const Account& account, const Provider& provider, const FormPost& post, bool forceRenewal,
                   std::string* token, bool* signedIn)
{
    *signedIn = false;
    try {
        Tokens tokens;
        std::string why;
        if (!FindTokens(account, &tokens, signedIn, why))
            return {PFailureKind::kSettings, "the sign-in cannot be read: " + why};
        if (!*signedIn)
            return {};
        const std::int64_t now = Now();
        // With an expiry of 1000 the token is fresh at 939 and due at 940. An unknown expiry
        // counts as fresh, so such a token is renewed only when the caller forces it.
        const bool fresh = tokens.expiresAt == 0 || tokens.expiresAt - kRenewBefore > now;
        if (fresh && !forceRenewal) {
            *token = tokens.access;
            tokens.Wipe();
            return {};
        }
        // Also reached when a renewal is forced on a token that has not yet reached its expiry.
        if (tokens.refresh.empty()) {
            tokens.Wipe();
            return {PFailureKind::kLogin, "the access token of " + account.user +
                                              " has ended and the provider gave no refresh token: sign in again"};
        }
        // The old refresh token goes along as a fallback: when the provider sends no new one, the
        // grant carries the old one and storing it loses nothing.
        const Grant grant = Refresh(provider, post, tokens.refresh, now);
        tokens.Wipe();
        if (grant.kind == Grant::kRefused)
            return {PFailureKind::kLogin, grant.reason + ": the sign-in of " + account.user +
                                              " is no longer valid; sign in again"};
        if (grant.kind != Grant::kGranted)
            return Failure(grant);
        // Stored before it is handed out: the provider may have replaced the refresh token, and
        // delivering without keeping the new one could lose the sign-in. On failure *token is left
        // alone.
        const Result kept = Stored(account, grant);
        if (kept.Failed())
            return kept;
        *token = grant.tokens.access;
        return {};
    } catch (const std::exception& e) {
        return {PFailureKind::kInternal, std::string("the sign-in cannot be used: ") + e.what()};
    }
}

}  // namespace signin
}  // namespace tessaline
