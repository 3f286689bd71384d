#include "servers/StoredLogin.h"

#include "NMailServer.h"
#include "Util.h"
#include "signin/CredentialStore.h"

#include <exception>

namespace tessaline {
namespace servers {

signin::Account AccountOf(const SMTPServer& record)
{
    return {record.itsAddress.Std(), static_cast<unsigned short>(record.itsPort & 0xFFFF), record.itsUser.Std()};
}

}  // namespace servers
}  // namespace tessaline

using tessaline::smtp::Credentials;
using tessaline::smtp::Outcome;

Credentials NMailServerLogin::Of(const NMailServer& servers)
{
    Credentials c;
    try {
        c.password = servers.itsPassword;
        c.token = servers.itsToken;
        const SMTPServer* record = servers.GetCurrent();
        if (!c.password.empty() || !c.token.empty() || !record || record->itsUser.IsEmpty())
            return c;
        const tessaline::signin::Account account = tessaline::servers::AccountOf(*record);
        std::string why;
        bool found = false;
        if (!tessaline::signin::FindPassword(account, &c.password, &found, why)) {
            c.unusable = {PFailureKind::kSettings, PFailureStep::kLogin,
                          "no password or access token was given for the SMTP user " + account.user +
                              " and the stored one cannot be read: " + why};
            return c;
        }
    } catch (const std::exception& e) {
        c.unusable = {PFailureKind::kInternal, PFailureStep::kLogin,
                      std::string("the stored login cannot be read: ") + e.what()};
    }
    return c;
}
