// The login secrets of the tessaline program, for every command that delivers.
#ifndef TESSALINE_TOOLS_SECRETS_H
#define TESSALINE_TOOLS_SECRETS_H

#include <string>

class NMailServer;

namespace tool {

// Hands the login secrets to the list when the server to use names a user: an
// access token from TESSALINE_SMTP_TOKEN, a password from TESSALINE_SMTP_PASSWORD
// or, without either, nothing where the system's keychain keeps a login for the
// server (the library uses it), else a password asked on the terminal. Throws
// Failure when a password is wanted and none can be had.
void HandOverSecrets(NMailServer& servers);
// The proxy for a stored server that names none (ALL_PROXY, else all_proxy: a
// socks5://, socks5h:// or http:// URL, its password allowed in it), unless
// NO_PROXY (else no_proxy) exempts the server's host, and the proxy's password from
// TESSALINE_PROXY_PASSWORD. HandOverSecrets calls it; the probe, which
// holds no login secret, calls it alone. Throws Failure (78) for an ALL_PROXY that is
// no such URL.
void HandOverProxy(NMailServer& servers);
// The environment's proxy URL (ALL_PROXY, else all_proxy; "" for none) and the
// variable's name in *variable, for a reason.
std::string EnvironmentProxy(std::string* variable);

// A password read once: asked on the terminal without echo, or the first line of
// standard input when that is not a terminal. Throws Failure (kUsage) when
// standard input ends first. The caller wipes it.
std::string ReadPasswordOnce(const std::string& prompt);

}  // namespace tool

#endif
