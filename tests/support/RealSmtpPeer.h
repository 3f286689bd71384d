// Real peers for end-to-end tests: an aiosmtpd server in a child process, and the
// Python scripts of tests/peers run on given input.
//
// Both run TESSALINE_TEST_PYTHON (/usr/bin/python3, the interpreter that has
// aiosmtpd) on scripts in TESSALINE_TEST_PEERS. Failures to start throw
// std::runtime_error, so a test fails loudly instead of passing without a peer.
#ifndef TESSALINE_TEST_REALSMTPPEER_H
#define TESSALINE_TEST_REALSMTPPEER_H

#include <memory>
#include <string>
#include <vector>

namespace tessaline {
namespace test {

// A peer script of TESSALINE_TEST_PEERS (a server that stops when its stdin
// closes, and by itself after a time of its own) run for as long as this object
// lives; FirstLine() is the first line it wrote (a port, as a rule). Throws
// std::runtime_error when it ends before writing one.
class HeldPeerScript {
public:
    HeldPeerScript(const std::string& script, const std::vector<std::string>& args);
    ~HeldPeerScript();   // closes its stdin and waits (at most 5 seconds) for it to end
    HeldPeerScript(const HeldPeerScript&) = delete;
    HeldPeerScript& operator=(const HeldPeerScript&) = delete;

    const std::string& FirstLine() const { return itsLine; }

private:
    struct Child;
    std::unique_ptr<Child> itsChild;
    std::string itsLine;
};

struct ReceivedMail {
    std::string mailFrom;                  // the envelope sender
    std::vector<std::string> recipients;   // the envelope recipients, in RCPT order
    std::string data;                      // the data bytes, without the final dot line
};

// aiosmtpd on 127.0.0.1 at a free port (smtp_sink.py). It saves what it accepts in
// a temporary directory of its own and stops when this object is destroyed, or by
// itself after two minutes.
class AiosmtpdPeer {
public:
    AiosmtpdPeer();    // starts the server and waits until it listens
    // With smtp_sink.py's options (TLS, STARTTLS, AUTH), e.g. {"--cert", c, "--key", k, "--tls"}.
    explicit AiosmtpdPeer(const std::vector<std::string>& options);
    ~AiosmtpdPeer();   // stops it and removes its directory
    AiosmtpdPeer(const AiosmtpdPeer&) = delete;
    AiosmtpdPeer& operator=(const AiosmtpdPeer&) = delete;

    unsigned short Port() const { return itsPort; }
    // Every message accepted so far, in order of arrival. Waits briefly (at most two
    // seconds) while none has arrived yet.
    std::vector<ReceivedMail> Received();
    // One line per AUTH attempt so far: "MECHANISM login ok" or "MECHANISM login refused".
    std::vector<std::string> Logins();

private:
    std::unique_ptr<HeldPeerScript> itsChild;
    std::string itsDir;
    unsigned short itsPort = 0;
};

// Runs TESSALINE_TEST_PEERS/script with `input` on its stdin and returns its stdout;
// its stderr goes to the test's stderr. *exitCode, when given, gets its exit status.
std::string RunPeerScript(const std::string& script, const std::string& input, int* exitCode = nullptr);
// The same with arguments after the script's path.
std::string RunPeerScript(const std::string& script, const std::vector<std::string>& args, const std::string& input,
                          int* exitCode = nullptr);

// Runs the Linux program (an absolute path) with args and input on its stdin, for
// at most a minute; returns its stdout, with its stderr behind it when
// withErrors is set (otherwise the stderr goes to the test's), and *exitCode its
// exit status. A test program built for Windows runs under wine, which starts a
// Linux program but gives it neither a handle to wait on nor pipes: there the
// program (and the aiosmtpd above) is run by tests/peers/peer_service.py, named in
// TESSALINE_PEER_SERVICE; without it they throw, saying how to start it.
std::string RunLinuxProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input, int* exitCode, bool withErrors = false);

#ifdef _WIN32
// A Linux program (an absolute path) started through the peer service with its
// stdin held by this object's connection, for as long as this object lives: the
// destructor closes that stdin and waits (at most 10 seconds) until the service
// reports the program ended. FirstLine() is the first line it wrote; a refusal of
// the service, or no line within 15 seconds, throws std::runtime_error.
class HeldLinuxProgram {
public:
    HeldLinuxProgram(const std::string& program, const std::vector<std::string>& args);
    ~HeldLinuxProgram();
    HeldLinuxProgram(const HeldLinuxProgram&) = delete;
    HeldLinuxProgram& operator=(const HeldLinuxProgram&) = delete;

    const std::string& FirstLine() const { return itsLine; }

private:
    struct Connection;
    std::unique_ptr<Connection> itsConnection;
    std::string itsLine;
};
#endif

}  // namespace test
}  // namespace tessaline

#endif
