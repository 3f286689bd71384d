// Command-line options of the tessaline program: "--name value" pairs, "--flag"
// switches and positional words, checked against what each subcommand accepts.
#ifndef TESSALINE_TOOLS_OPTIONS_H
#define TESSALINE_TOOLS_OPTIONS_H

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool {

// A mistake of the user's; main prints it and where the help is (exit status 64).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A failure the user should read, and the exit status that tells a script its kind
// (ExitStatus.h).
struct Failure : std::runtime_error {
    Failure(const std::string& what, int exitStatus) : std::runtime_error(what), status(exitStatus) {}
    int status;
};

class Options {
public:
    // valued: options taking a value; flags: switches. "--help" is always a flag.
    // A valued option given twice is a usage error, unless it is repeatable (the
    // values add up, All gives them): keeping either value silently would send
    // something the user did not mean.
    Options(const std::vector<std::string>& args, const std::set<std::string>& valued,
            const std::set<std::string>& flags, const std::set<std::string>& repeatable = {});
    bool Has(const std::string& name) const;
    // The value given last.
    std::string Get(const std::string& name, const std::string& fallback = "") const;
    // Every value given, in order (an option that may be given more than once).
    const std::vector<std::string>& All(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return itsPositional; }

private:
    std::map<std::string, std::vector<std::string>> itsValues;
    std::set<std::string> itsFlags;
    std::vector<std::string> itsPositional;
};

// The one of known that word was most likely meant to be (a few letters off, or the
// start of that name alone), "" when none is near enough to suggest.
std::string Nearest(const std::string& word, const std::vector<std::string>& known);

// The most the program reads of a file it is given (a message, a text): far above
// what any mail server takes, far below what would exhaust the memory.
constexpr std::size_t kLargestFileRead = std::size_t(128) << 20;
// The whole file; throws Failure: kNoInput when it cannot be read, kDataError when
// it holds more than kLargestFileRead (a device such as /dev/zero never ends).
std::string ReadWholeFile(const std::string& path);
// Standard input to its end, byte for byte, read as ReadWholeFile reads a file; on a
// terminal it first says what to type and that the typing ends with Ctrl-D ("type
// WHAT, then Ctrl-D on a line of its own END").
std::string ReadStandardInput(const std::string& what, const std::string& end);
void WriteWholeFile(const std::string& path, const std::string& bytes);   // throws Failure (kCannotCreate)
// A path as the user typed it, made absolute against the current directory, so that
// it still names the same file when read from elsewhere; "" stays "".
std::string AbsolutePath(const std::string& path);
unsigned long ParseNumber(const std::string& text, const std::string& what);   // throws UsageError

// The subcommands; each returns the exit status.
int SendCommand(const std::vector<std::string>& args);
int PreviewCommand(const std::vector<std::string>& args);
int ServerCommand(const std::vector<std::string>& args);
int LoginCommand(const std::vector<std::string>& args);
int LogoutCommand(const std::vector<std::string>& args);
int QueueCommand(const std::vector<std::string>& args);
int PrefsCommand(const std::vector<std::string>& args);
int TemplateCommand(const std::vector<std::string>& args);
int ScrambleCommand(const std::vector<std::string>& args, bool scramble);

}  // namespace tool

#endif
