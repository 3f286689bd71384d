// What the library asks of the operating system besides files: names of this
// machine, the environment, trusted certificates. Not installed; Util.h builds on it.
#ifndef TESSALINE_PLATFORMSYSTEM_H
#define TESSALINE_PLATFORMSYSTEM_H

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace tessaline {
namespace platform {

// The name this machine gives itself, empty when it has none.
std::string HostName();
// The canonical name the resolver gives for name, empty when it gives none.
std::string CanonicalName(const std::string& name);
// The system's name of this node (uname's node name, the computer name on
// Windows), empty when unknown.
std::string NodeName();

// How far the local time zone of this process is ahead of UTC at the instant t,
// in minutes (negative west of Greenwich), summer time included.
int LocalZoneOffsetMinutes(std::time_t t);

// Sets or removes a variable of this process's environment; false when refused.
bool SetEnvironment(const std::string& name, const std::string& value);
bool UnsetEnvironment(const std::string& name);

// Fills out with size bytes from the system's cryptographic generator (getrandom
// on Linux, RtlGenRandom on Windows), for secrets such as a sign-in's verifier and
// state. False when the system gives none: there is no weaker stand-in.
bool SecureRandomBytes(unsigned char* out, std::size_t size);

// Makes a new directory only this user can enter, named prefix followed by a
// unique suffix, and returns its path; empty when it cannot be made.
std::string MakePrivateDirectory(const std::string& prefix);

// The certificates the system itself trusts for TLS servers, each in DER form,
// for a TLS library that does not read the system's store by itself. Empty where
// the TLS library finds them on its own (Linux: the OpenSSL default paths).
std::vector<std::string> SystemTrustedCertificates();

// The bytes written to a connected TCP socket (its descriptor) that the peer has
// not acknowledged yet, in *bytes; false where the system does not tell (only
// Linux does, so far).
bool UnacknowledgedBytes(long long socket, std::size_t* bytes);
// Where UnacknowledgedBytes cannot tell, limits what the system buffers for a
// connected TCP socket to about `bytes`, so that what was written to it and what
// reached the peer differ by no more; nothing where it can tell.
void BoundUnacknowledged(long long socket, std::size_t bytes);
// Whether a receive whose time limit (SO_RCVTIMEO) runs out fails as "try again"
// (EAGAIN: Linux) rather than with a time-out error of its own (WSAETIMEDOUT:
// Windows). A TLS layer over the socket takes "try again" as a reason to wait once
// more, as long again.
bool TimedOutReceiveSaysTryAgain();

}  // namespace platform
}  // namespace tessaline

#endif
