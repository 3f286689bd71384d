// The name a client gives in HELO and EHLO.
#ifndef TESSALINE_SMTP_GREETINGNAME_H
#define TESSALINE_SMTP_GREETINGNAME_H

#include <string>

namespace tessaline {
namespace smtp {

// The greeting name when none is set: this machine's name (platform/Util.h,
// LocalHostName, found once per process) when it is a fully-qualified domain name,
// that is a well-formed one with a dot; otherwise the address literal of the
// connection's local address ("[127.0.0.1]", "[IPv6:::1]"). Strict servers refuse
// a bare host name ("HELO vm"). Any thread may call.
std::string DefaultGreetingName(const std::string& localAddress);
// A domain name or an address literal in brackets, fit for a command line.
bool IsGreetingName(const std::string& name);

}  // namespace smtp
}  // namespace tessaline

#endif
