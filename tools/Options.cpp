/*
 * Sorts a subcommand's words into switches, values and positional words, and holds the file, path
 * and number helpers that go with them. Parsing happens wholly in the constructor, which throws at
 * the first mistake, so the lookups afterwards just read what it stored. An unknown option is
 * compared with the accepted names to suggest a likely one. Errors leave as UsageError for a wrong
 * command line, or as Failure with the exit status to give.
 */
#include "Options.h"

#include "ExitStatus.h"

#include "Console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

namespace tool {

namespace {

// Edits (insert, delete, replace, swap of neighbours) between a and b.
std::size_t Distance(const std::string& a, const std::string& b)
{
    // d[i][j] is the number of edits that turn the first i characters of a into the first j of b;
    // row and column 0 are pure deletions and insertions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Two neighbours swapped count as one edit, not two: for "prot" and "port", d[3][3]
            // becomes d[1][1] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::string Nearest(const std::string& word, const std::vector<std::string>& known)
{
    // A third of the word may be wrong, or it may be the start of one name alone.
    std::string best;
    // One more than the edits allowed, as the test below is strict: 6 letters give 3, so up to 2
    // edits pass, while a word of 2 letters must match exactly. On a tie the earlier name stays.
    std::size_t bestDistance = word.size() / 3 + 1;
    std::vector<std::string> starting;
    for (const std::string& name : known) {
        if (name.compare(0, word.size(), word) == 0)
            starting.push_back(name);
        const std::size_t distance = Distance(word, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    // A start counts when no name was near enough and it fits one name alone: "time" is 6 edits
    // from "time-limit", far over its limit of 1, yet still finds it.
    if (best.empty() && starting.size() == 1)
        best = starting.front();
    return best;
}

Options::Options(const std::vector<std::string>& args, const std::set<std::string>& valued,
                 const std::set<std::string>& flags, const std::set<std::string>& repeatable)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool longName = a.size() > 2 && a.compare(0, 2, "--") == 0;
        // One dash takes exactly one letter, so "-", "--" and "-ab" all fall through to the
        // positional words.
        bool shortName = a.size() == 2 && a[0] == '-' && a[1] != '-';
        if (!longName && !shortName) {
            itsPositional.push_back(a);
            continue;
        }
        std::string name = a.substr(longName ? 2 : 1);
        std::string value;
        bool inlineValue = false;
        // Split at the first "=", so "--name=a=b" has the value "a=b", and "--name=" has an empty
        // value instead of taking the next word.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        if (name == "help" || flags.count(name)) {
            if (inlineValue)
                throw UsageError(a + " takes no value");
            itsFlags.insert(name);
        } else if (valued.count(name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    throw UsageError(a + " needs a value");
                // The next word is taken as it is, even when it begins with a dash, and the loop
                // then passes over it.
                value = args[++i];
            }
            std::vector<std::string>& values = itsValues[name];
            if (!values.empty() && !repeatable.count(name))
                throw UsageError("--" + name + " is given twice; it takes one value");
            values.push_back(value);
        } else {
            std::vector<std::string> known(valued.begin(), valued.end());
            known.insert(known.end(), flags.begin(), flags.end());
            const std::string nearest = Nearest(name, known);
            throw UsageError("unknown option " + a + (nearest.empty() ? "" : "; did you mean --" + nearest + "?"));
        }
    }
}

bool Options::Has(const std::string& name) const { return itsFlags.count(name) || itsValues.count(name); }

std::string Options::Get(const std::string& name, const std::string& fallback) const
{
    // An entry is stored together with its first value, so back() has something to return. A
    // switch has no entry here and gives the fallback.
    auto it = itsValues.find(name);
    return it == itsValues.end() ? fallback : it->second.back();
}

const std::vector<std::string>& Options::All(const std::string& name) const
{
    // Static, because a reference is returned and must outlive the call when the option was not
    // given.
    static const std::vector<std::string> none;
    auto it = itsValues.find(name);
    return it == itsValues.end() ? none : it->second;
}

namespace {

// What stream gives up to its end: in pieces up to the bound, not at once, since
// /dev/zero or /dev/urandom named by mistake (or a FIFO that never ends) would
// otherwise take all the memory there is; a FIFO that does end is still read, as a
// shell's <(...) gives one. A read that fails (a directory, a closed standard
// input) is no empty file: it throws naming the cause.
std::string ReadToEnd(std::FILE* stream, const std::string& name)
{
    std::string bytes;
    std::vector<char> piece(1 << 16);
    for (;;) {
        const std::size_t n = std::fread(piece.data(), 1, piece.size(), stream);
        bytes.append(piece.data(), n);
        // Tested after each piece, so at most 64 KB beyond the bound are held before it throws. A
        // file of exactly the bound is accepted.
        if (bytes.size() > kLargestFileRead)
            throw Failure(name + " is larger than " + std::to_string(kLargestFileRead >> 20) +
                              " MB, more than any mail server takes; nothing was read of it",
                          kDataError);
        // A short count means the end or an error; ferror below tells which.
        if (n < piece.size())
            break;
    }
    if (std::ferror(stream))
        throw Failure("cannot read " + name + ": " + (errno == EBADF ? "it is closed" : std::strerror(errno)),
                      kNoInput);
    return bytes;
}

}  // namespace

std::string ReadWholeFile(const std::string& path)
{
    // Closes the file on every way out, also when ReadToEnd throws.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw Failure("cannot read " + path + ": " + std::strerror(errno), kNoInput);
    return ReadToEnd(file.get(), path);
}

std::string ReadStandardInput(const std::string& what, const std::string& end)
{
    // Read from a person, the program would otherwise wait on a blank screen.
    if (tessaline::platform::StdinIsTerminal())
        std::cerr << "tessaline send: type " << what << ", then Ctrl-D on a line of its own"
#ifdef _WIN32
                     " (Ctrl-Z and Enter here)"
#endif
                  << " " << end << "\n";
    // Comes before the first read, since text mode on Windows would turn CR LF into LF.
    tessaline::platform::MakeBinary(stdin);
    return ReadToEnd(stdin, "standard input");
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closed before the test, because buffered bytes may reach the disk only now, and a full disk
    // then shows in the stream's state.
    out.close();
    if (!out)
        throw Failure("cannot write " + path, kCannotCreate);
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        throw Failure("cannot make " + path + " an absolute path: " + ec.message(), kNoInput);
    // Removes "." and ".." from the text of the path: "x/../a.jpg" typed in /home/u becomes
    // /home/u/a.jpg.
    return absolute.lexically_normal().string();
}

unsigned long ParseNumber(const std::string& text, const std::string& what)
{
    // strtoul sets errno on overflow but does not clear it on success, so an older error would
    // make a good number fail.
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || text[0] == '-')
        throw UsageError(what + " must be a whole number, not '" + text + "'");
    return v;
}

}  // namespace tool
