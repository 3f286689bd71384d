/*
 * Works out the login for the current server. A password or token given to the list is used as it
 * is; otherwise the stored password and the access token of an earlier sign-in are looked up for
 * the account that AccountOf builds from the record. Problems come back in the unusable field
 * instead of as exceptions, and a signed-in account also gets a function that renews its token.
 */
#include "servers/StoredLogin.h"

#include "NMailServer.h"
#include "Util.h"
#include "servers/OAuthSettings.h"
#include "servers/ServerConnection.h"
#include "signin/CredentialStore.h"
#include "signin/SignIn.h"

#include <exception>

namespace tessaline {
namespace servers {

signin::Account AccountOf(const SMTPServer& record)
{
    // The port is cut to 16 bits just as ConnectionOf does it, so 65561 becomes 25 in both and the
    // account names the port actually used.
    return {record.itsAddress.Std(), static_cast<unsigned short>(record.itsPort & 0xFFFF), record.itsUser.Std()};
}

}  // namespace servers
}  // namespace tessaline

using tessaline::smtp::Credentials;
using tessaline::smtp::Outcome;

namespace {

Outcome OutcomeOf(const tessaline::signin::Result& result)
{
    return {result.kind, result.Step(), result.reason};
}

}  // namespace

Credentials NMailServerLogin::Of(const NMailServer& servers)
{
    Credentials c;
    try {
        c.password = servers.itsPassword;
        c.token = servers.itsToken;
        const SMTPServer* record = servers.GetCurrent();
        // Nothing is looked up when a secret was given, or when there is no record or user to look
        // one up for.
        if (!c.password.empty() || !c.token.empty() || !record || record->itsUser.IsEmpty())
            return c;
        const tessaline::signin::Account account = tessaline::servers::AccountOf(*record);
        std::string why;
        bool found = false;
        // Only a failed read ends here. A password that is merely absent leaves c.password empty,
        // and the token is tried next.
        if (!tessaline::signin::FindPassword(account, &c.password, &found, why)) {
            c.unusable = {PFailureKind::kSettings, PFailureStep::kLogin,
                          "no password or access token was given for the SMTP user " + account.user +
                              " and the stored one cannot be read: " + why};
            return c;
        }
        // The sign-in's access token, renewed first where it is due.
        const tessaline::signin::Provider provider = tessaline::servers::StoredProvider(account.server);
        const tessaline::signin::FormPost post =
            tessaline::servers::PostFor(tessaline::servers::CurrentConnection(servers));
        bool signedIn = false;
        const tessaline::signin::Result got =
            tessaline::signin::AccessToken(account, provider, post, false, &c.token, &signedIn);
        // A token failure counts only without a password; with one, the login can still go ahead.
        if (got.Failed() && c.password.empty()) {
            c.unusable = OutcomeOf(got);
            return c;
        }
        // The captures are copies, so renewal works without the server list. It succeeds only if
        // the call did not fail and the account is still signed in; why is filled in either way.
        if (signedIn && !got.Failed())
            c.renew = [account, provider, post](std::string& token, Outcome& why) {
                bool still = false;
                const tessaline::signin::Result renewed =
                    tessaline::signin::AccessToken(account, provider, post, true, &token, &still);
                why = OutcomeOf(renewed);
                return !renewed.Failed() && still;
            };
    } catch (const std::exception& e) {
        c.unusable = {PFailureKind::kInternal, PFailureStep::kLogin,
                      std::string("the stored login cannot be read: ") + e.what()};
    }
    return c;
}
