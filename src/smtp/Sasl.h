// The SASL mechanisms of SMTP AUTH (RFC 4954): which one to use, and what the
// client answers in it. The exchange of commands is the client's (SmtpClient::Login
// and LoginWithToken); these only choose and compute. Every string returned that
// holds a secret is the caller's to wipe (platform::Wipe).
#ifndef TESSALINE_SMTP_SASL_H
#define TESSALINE_SMTP_SASL_H

#include "smtp/Capabilities.h"

#include <string>

namespace tessaline {
namespace smtp {

// The strongest password mechanism both sides have: CRAM-SHA1, CRAM-MD5, then, only
// inside TLS (secure), LOGIN and PLAIN, which carry the password itself. "" when
// none, with *why saying so.
std::string PasswordMechanism(const Capabilities& offered, bool secure, std::string* why);
// OAUTHBEARER (RFC 7628) where offered, else XOAUTH2, its older twin that some
// providers still offer alone; "" for neither.
std::string TokenMechanism(const Capabilities& offered);

// PLAIN's initial response, base64 (RFC 4616: no authorization identity).
std::string PlainResponse(const std::string& user, const std::string& password);
// CRAM-SHA1 or CRAM-MD5's answer to the decoded challenge, base64: the user and the
// keyed digest of the challenge in hex (RFC 2195).
std::string CramAnswer(const std::string& mechanism, const std::string& user, const std::string& password,
                       const std::string& challenge);
// The token mechanism's initial client response before base64; host and port name
// the server, as OAUTHBEARER wants.
std::string BearerResponse(const std::string& mechanism, const std::string& user, const std::string& host,
                           unsigned short port, const std::string& token);
// A refused token's reason (the decoded challenge, JSON), fit to show: control
// characters made spaces, at most 512 characters.
std::string RefusalReason(std::string decoded);

}  // namespace smtp
}  // namespace tessaline

#endif
