// The login secrets of the tessaline program, for every command that delivers.
#ifndef TESSALINE_TOOLS_SECRETS_H
#define TESSALINE_TOOLS_SECRETS_H

class NMailServer;

namespace tool {

// Hands the login secrets to the list when the server to use names a user: an
// access token from TESSALINE_SMTP_TOKEN, a password from TESSALINE_SMTP_PASSWORD
// or, without either, a password asked on the terminal. Throws Failure when a
// password is wanted and none can be had.
void HandOverSecrets(NMailServer& servers);

}  // namespace tool

#endif
