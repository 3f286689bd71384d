// The secrets a delivery through an NMailServer logs in with: those the host handed
// over (SetPassword, SetAccessToken), or, where it handed none and the current
// record names a user, what the system's keychain keeps for that record's address,
// port and user (signin/CredentialStore.h): a remembered password, and a sign-in
// whose access token is used until shortly before it ends and is renewed with the
// refresh token after that, or when the server refuses it.
#ifndef TESSALINE_SERVERS_STOREDLOGIN_H
#define TESSALINE_SERVERS_STOREDLOGIN_H

#include "signin/CredentialStore.h"
#include "smtp/Dialogue.h"

class NMailServer;
class SMTPServer;

namespace tessaline {
namespace servers {

// Whose secrets a record's are: its address, port (the low 16 bits) and user.
signin::Account AccountOf(const SMTPServer& record);

}  // namespace servers
}  // namespace tessaline

class NMailServerLogin {
public:
    // Reads the keychain (blocking while it answers) and, for a sign-in whose
    // access token is due, renews it at the provider's token endpoint first. A
    // keychain that cannot be asked leaves the delivery without stored secrets and
    // its reason in the failure that follows; a renewal the provider refuses is the
    // failure (kind kLogin, "sign in again"). Throws nothing.
    static tessaline::smtp::Credentials Of(const NMailServer& servers);
};

#endif
