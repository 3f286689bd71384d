/*
 * Gives each test a directory tree and environment of its own and holds the file, link and text
 * helpers the tests share. The constructor makes the tree first, then points the variables into it
 * through Set, which remembers what each held before; the destructor puts those values back and
 * deletes the tree. Since TMPDIR is among them, directories made through MakeTemporaryDirectory
 * while the object lives land inside its tree and go with it.
 */
#include "TestEnv.h"

#include "PlatformSystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tessaline {
namespace test {

ScopedTestEnv::ScopedTestEnv(bool copyTemplates)
{
    // Must come before TMPDIR is set below: the new directory is made under the outer temporary
    // base, and the tmp directory inside it depends on its path.
    itsDir = MakeTemporaryDirectory("tessaline-test-");
    fs::create_directories(AppDir());
    fs::create_directories(itsDir + "/tmp");
    if (copyTemplates)
        fs::copy(std::string(TESSALINE_SOURCE_DIR) + "/internet", AppDir() + "/internet",
                 fs::copy_options::recursive);
    Set("CORVANE_HOME", AppDir());
    Set("CORVANE_PREFERENCES", PrefsFile());
    Set("TMPDIR", itsDir + "/tmp");
    // Windows takes its temporary directory from TMP, then TEMP.
    Set("TMP", itsDir + "/tmp");
    Set("TEMP", itsDir + "/tmp");
    // No test reads or writes the user's keychain: the session bus named is none
    // (a test that wants one starts its own, PrivateKeychain.h).
    Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + itsDir + "/no-session-bus");
    Set("DISPLAY", "");
    // A proxy of the machine's own must not carry the tests' connections (the
    // program honours these where the stored server names none).
    Set("ALL_PROXY", "");
    Set("all_proxy", "");
    Set("NO_PROXY", "");
    Set("no_proxy", "");
}

ScopedTestEnv::~ScopedTestEnv()
{
    // A variable that did not exist before is unset, not set to empty, since a program can tell
    // the two apart.
    for (auto& [name, saved] : itsSaved) {
        if (saved.first)
            platform::SetEnvironment(name, saved.second);
        else
            platform::UnsetEnvironment(name);
    }
    // The error code overloads keep a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    fs::permissions(itsDir, fs::perms::owner_all, fs::perm_options::add, ec);
    // Each entry gets its rights back before the increment that descends into it, so a directory a
    // test had closed can still be listed and emptied.
    for (auto it = fs::recursive_directory_iterator(itsDir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(itsDir, ec);
}

void ScopedTestEnv::Set(const std::string& name, const std::string& value)
{
    // Only the first call for a name saves. If DISPLAY was ":0", the constructor's "" and a test's
    // later ":5" both leave ":0" as the value to restore.
    if (!itsSaved.count(name)) {
        const char* old = std::getenv(name.c_str());
        itsSaved[name] = {old != nullptr, old ? old : ""};
    }
    platform::SetEnvironment(name, value);
}

std::string TemporaryBase()
{
    // An empty TMPDIR counts as unset.
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string MakeTemporaryDirectory(const std::string& prefix)
{
    const std::string dir = platform::MakePrivateDirectory(TemporaryBase() + "/" + prefix);
    if (dir.empty())
        throw std::runtime_error("cannot make a directory " + prefix + "... in " + TemporaryBase());
    return dir;
}

std::map<std::string, std::string> EnvironmentWith(std::map<std::string, std::string> variables)
{
#ifdef _WIN32
    char** entries = _environ;
#else
    char** entries = environ;
#endif
    for (char** entry = entries; *entry; ++entry) {
        const std::string text = *entry;
        // Windows keeps the current directory of each drive as "=C:=C:\...".
        const std::size_t equals = text.find('=', 1);
        // For "=C:=C:\src" the search from index 1 finds index 3, giving the name "=C:" and the
        // value "C:\src".
        if (equals != std::string::npos)   // emplace: the given ones stay
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

std::string ThisProgram()
{
#ifdef _WIN32
    char path[4 * MAX_PATH];
    // A path too long for the buffer is cut and the buffer's full size returned, so that size
    // counts as failure too.
    const DWORD size = GetModuleFileNameA(nullptr, path, sizeof path);
    if (size == 0 || size == sizeof path)
        throw std::runtime_error("the test program's path is unknown");
    return std::string(path, size);
#else
    return fs::read_symlink("/proc/self/exe").string();
#endif
}

void PlantLink(const std::string& target, const std::string& path)
{
#ifdef _WIN32
    fs::create_hard_link(target, path);
#else
    fs::create_symlink(target, path);
#endif
}

bool IsLink(const std::string& path)
{
    // The symbolic link test comes first because exists follows links and would report a dangling
    // one as absent.
    return fs::is_symlink(path) || (fs::exists(path) && fs::hard_link_count(path) > 1);
}

#ifdef _WIN32
std::string Recoded(const std::string& text, unsigned int from, unsigned int to)
{
    // Goes through UTF-16, each conversion first measuring, then filling. The explicit length
    // means no terminator is counted.
    const int wide = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), &w[0], wide);
    const int n = WideCharToMultiByte(to, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(to, 0, w.data(), wide, &out[0], n, nullptr, nullptr);
    return out;
}

std::string AnsiFromUtf8(const std::string& utf8)
{
    const std::string ansi = Recoded(utf8, CP_UTF8, CP_ACP);
    // A character the code page lacks is replaced on the way out, so the round trip differs from
    // the input and the result is empty.
    return Recoded(ansi, CP_ACP, CP_UTF8) == utf8 ? ansi : std::string();
}
#endif

std::string HostText(const std::string& utf8)
{
#ifdef _WIN32
    return AnsiFromUtf8(utf8);
#else
    return utf8;
#endif
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

#ifndef _WIN32
std::vector<std::string> FilesThatNeverEnd(const std::string& dir)
{
    const std::string fifo = dir + "/fifo";
    // mkfifo fails on an existing name, so a second call with the same dir throws.
    if (mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO " + fifo);
    return {fifo, "/dev/zero", "/dev/urandom", dir};
}
#endif

}  // namespace test
}  // namespace tessaline
