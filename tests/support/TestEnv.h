// Test environment: every test that touches the preference tree, the application
// directory or the outbox runs inside a ScopedTestEnv, which points the library at a
// fresh temporary directory of its own and restores the environment afterwards.
#ifndef TESSALINE_TEST_TESTENV_H
#define TESSALINE_TEST_TESTENV_H

#include <map>
#include <string>
#include <vector>

namespace tessaline {
namespace test {

class ScopedTestEnv {
public:
    // Makes <tmp>/tessaline-test-XXXXXX with app/ (CORVANE_HOME, holding a copy of
    // the shipped internet/ set when copyTemplates is true) and prefs.sqlite3
    // (CORVANE_PREFERENCES), sets TMPDIR to <dir>/tmp, and names a session bus
    // that is not there, so that nothing reaches the user's keychain.
    explicit ScopedTestEnv(bool copyTemplates = false);
    ScopedTestEnv(const ScopedTestEnv&) = delete;
    ScopedTestEnv& operator=(const ScopedTestEnv&) = delete;
    ~ScopedTestEnv();

    const std::string& Dir() const { return itsDir; }
    std::string AppDir() const { return itsDir + "/app"; }
    std::string PrefsFile() const { return itsDir + "/prefs.sqlite3"; }

    // Sets or unsets a variable for the lifetime of this object.
    void Set(const std::string& name, const std::string& value);

private:
    std::string itsDir;
    std::map<std::string, std::pair<bool, std::string>> itsSaved;
};

// Where the tests make their directories: $TMPDIR, otherwise /tmp. Under wine
// that is a path of the Unix side too (drive Z: is its root), so the Linux peers
// (aiosmtpd, openssl) take the same paths as the Windows test programs.
std::string TemporaryBase();

// Makes <TemporaryBase()>/<prefix><unique> only this user can enter; throws
// std::runtime_error when it cannot.
std::string MakeTemporaryDirectory(const std::string& prefix);

// This process's environment with the variables given set as given: for
// Poco::Process::launch, which gives a Linux child the rest of the environment
// beside them but a Windows child only them (Poco 1.11).
std::map<std::string, std::string> EnvironmentWith(std::map<std::string, std::string> variables);

// The path of the running test program, for a test that starts it again as a
// second process (Windows has no fork).
std::string ThisProgram();

// Plants a link to target at path, as someone would where a working file is about
// to be written: a symbolic link; on Windows a hard link, since Windows lets only
// administrators (or developer mode) make symbolic ones and wine 8.0's
// CreateSymbolicLink reports success and makes nothing (measured).
void PlantLink(const std::string& target, const std::string& path);
// Whether path is still such a link: symbolic, or a name sharing its file.
bool IsLink(const std::string& path);

#ifdef _WIN32
// text recoded from one Windows code page to another (CP_ACP, the ANSI code page
// the host's strings and paths are in; CP_UTF8; ...).
std::string Recoded(const std::string& text, unsigned int from, unsigned int to);
// UTF-8 text in the ANSI code page; empty where that code page cannot hold it.
std::string AnsiFromUtf8(const std::string& utf8);
#endif
// UTF-8 text as a host has its strings and paths: as it is on Linux, in the ANSI
// code page on Windows (AnsiFromUtf8: empty where that cannot hold it).
std::string HostText(const std::string& utf8);

// Whole-file helpers, byte for byte.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

#ifndef _WIN32
// Paths a user may name where a file is wanted and whose reading never ends or
// never starts: a FIFO made in dir (no writer ever comes), /dev/zero, /dev/urandom,
// and dir itself.
std::vector<std::string> FilesThatNeverEnd(const std::string& dir);
#endif

}  // namespace test
}  // namespace tessaline

#endif
