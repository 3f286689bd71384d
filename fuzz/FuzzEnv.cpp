/*
 * Gives fuzz targets a scratch directory with a copy of the templates, and points the library
 * there through environment variables. The directory's path, kept in one global, also marks the
 * set-up as done, so later calls just return it. A handler removes the directory at normal exit.
 */
#include "FuzzEnv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tessaline {
namespace fuzz {

namespace fs = std::filesystem;

namespace {

std::string theDir;

void RemoveDir()
{
    std::error_code ignored;
    // The error code overload is used because an exception leaving an exit handler would end the
    // process.
    fs::remove_all(theDir, ignored);
}

}  // namespace

const std::string& PrepareLibraryEnvironment()
{
    if (!theDir.empty())
        return theDir;
    std::string pattern = (fs::temp_directory_path() / "tessaline-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable buffer.
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("cannot make a directory for the fuzz target");
    theDir = pattern;
    std::atexit(RemoveDir);
    fs::create_directories(theDir + "/app");
    fs::create_directories(theDir + "/tmp");
    fs::copy(std::string(TESSALINE_SOURCE_DIR) + "/internet", theDir + "/app/internet", fs::copy_options::recursive);
    setenv("CORVANE_HOME", (theDir + "/app").c_str(), 1);
    setenv("CORVANE_PREFERENCES", (theDir + "/prefs.sqlite3").c_str(), 1);
    setenv("TMPDIR", (theDir + "/tmp").c_str(), 1);
    return theDir;
}

std::string TemplatePath()
{
    return PrepareLibraryEnvironment() + "/app/internet/TPLEmail.html";
}

std::string SamplePhotoPath()
{
    return std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg";
}

void WriteWholeFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The views point into data and are valid only as long as it is.
std::vector<std::string_view> SplitAtNul(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> pieces;
    // Stops one short of count so that the last piece keeps any further NULs: with count 2, a NUL
    // b NUL c gives "a" and "b NUL c".
    while (pieces.size() + 1 < count) {
        const std::size_t nul = rest.find('\0');
        if (nul == std::string_view::npos)
            break;
        pieces.push_back(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    pieces.push_back(rest);
    // Pads short input with empty views, so callers can index all count pieces.
    pieces.resize(count);
    return pieces;
}

}  // namespace fuzz
}  // namespace tessaline
