#include "TestEnv.h"

#include "PlatformSystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tessaline {
namespace test {

ScopedTestEnv::ScopedTestEnv(bool copyTemplates)
{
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
}

ScopedTestEnv::~ScopedTestEnv()
{
    for (auto& [name, saved] : itsSaved) {
        if (saved.first)
            platform::SetEnvironment(name, saved.second);
        else
            platform::UnsetEnvironment(name);
    }
    std::error_code ec;
    fs::permissions(itsDir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(itsDir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(itsDir, ec);
}

void ScopedTestEnv::Set(const std::string& name, const std::string& value)
{
    if (!itsSaved.count(name)) {
        const char* old = std::getenv(name.c_str());
        itsSaved[name] = {old != nullptr, old ? old : ""};
    }
    platform::SetEnvironment(name, value);
}

std::string TemporaryBase()
{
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

std::string ReadFile(const std::string& path)
{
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

}  // namespace test
}  // namespace tessaline
