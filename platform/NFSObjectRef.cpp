/*
 * Turns the host's file references into operating system calls: each reference holds a path in
 * native form, and the methods test, delete, copy, create or classify what lies there.
 * Constructors keep the data pointer non-null, an empty path standing for no file, so methods use
 * it without a check. Below the reference types come the functions that choose the application,
 * working and temporary directories, written once for Windows and once for POSIX systems with the
 * same signatures. Environment variables are read anew at each call, so a changed setting takes
 * effect at once. Most failures surface as a std::runtime_error naming the operation and path.
 */
#include "NFSObjectRef.h"

#include "DataFiles.h"
#include "PlatformFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#endif

namespace fs = std::filesystem;
using tessaline::platform::NativePath;

namespace {

// The parts are joined as in "cannot delete /data/a.jpg: no such file". Being noreturn, it lets
// callers treat the code after a failed test as reached only on success.
[[noreturn]] void Fail(const std::string& what, const std::string& path, const std::string& why)
{
    throw std::runtime_error(what + " " + path + ": " + why);
}

// Packs four characters with the first in the highest byte: "JPEG" gives 0x4A504547. The array
// reference of size 5 accepts a four-character literal and its terminator, so a literal of another
// length does not compile.
constexpr unsigned long FourCC(const char (&c)[5])
{
    // Going through unsigned char keeps a character above 0x7F from being sign-extended over the
    // bytes beside it.
    return (static_cast<unsigned long>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<unsigned long>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<unsigned long>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<unsigned long>(static_cast<unsigned char>(c[3]));
}

// Each test checks n before it looks at the bytes, so a short or empty head matches nothing and
// gives 0, which Type takes as undecided. "GIF8" is the common start of GIF87a and GIF89a.
unsigned long TypeFromContent(const unsigned char* head, std::size_t n)
{
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return FourCC("JPEG");
    if (n >= 4 && std::memcmp(head, "GIF8", 4) == 0)
        return FourCC("GIFf");
    if (n >= sizeof kPng && std::memcmp(head, kPng, sizeof kPng) == 0)
        return FourCC("PNGf");
    return 0;
}

// A path as the host's text. On Windows a path made from a narrow string reads it
// in the ANSI code page, but libstdc++'s path::string() writes UTF-8 (GCC 12,
// measured): a name outside ASCII came back other than the host gave it.
std::string PathText(const fs::path& path)
{
#ifdef _WIN32
    const std::wstring& wide = path.native();
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // and the string gets exactly the converted bytes; an empty path gives size 0 and an empty
    // text.
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size, nullptr, nullptr);
    return text;
#else
    return path.string();
#endif
}

// Looks at the last extension only: "photo.JPG" becomes ".jpg" and gives JPEG, "a.png.bak" gives
// 0. Folding A to Z by hand keeps the result independent of the locale.
unsigned long TypeFromExtension(const fs::path& path)
{
    std::string ext = PathText(path.extension());
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    static const struct {
        const char* ext;
        unsigned long code;
    } kTable[] = {
        {".jpg", FourCC("JPEG")}, {".jpeg", FourCC("JPEG")}, {".jpe", FourCC("JPEG")},
        {".gif", FourCC("GIFf")}, {".png", FourCC("PNGf")},  {".htm", FourCC("TEXT")},
        {".html", FourCC("TEXT")}, {".txt", FourCC("TEXT")},
    };
    for (const auto& row : kTable)
        if (ext == row.ext)
            return row.code;
    return 0;
}

NFSObjectRef RefFor(const std::string& path)
{
    return NFSObjectRef(SmartPtr<NFSObjectRefData>(new NFSObjectRefData(path)));
}

}  // namespace

// The conversion to native form happens here, so callers such as RefFor and WINFSObjectRef pass
// the host's text as it is.
NFSObjectRefData::NFSObjectRefData(std::string path) : itsPath(NativePath(path)) {}
NFSObjectRefData::~NFSObjectRefData() = default;

NFSObjectRef::NFSObjectRef() : itsData(new NFSObjectRefData(std::string())) {}
// A null pointer is replaced by data with an empty path; without this the methods below would
// dereference null.
NFSObjectRef::NFSObjectRef(const SmartPtr<NFSObjectRefData>& data)
    : itsData(data ? data : SmartPtr<NFSObjectRefData>(new NFSObjectRefData(std::string()))) {}
NFSObjectRef::NFSObjectRef(const NFSObjectRef& other) = default;
NFSObjectRef& NFSObjectRef::operator=(const NFSObjectRef& other) = default;
NFSObjectRef::~NFSObjectRef() = default;

// The error_code overload makes a path that cannot be examined read as absent instead of throwing.
bool NFSObjectRef::Exists(bool) const
{
    std::error_code ec;
    const std::string& p = itsData->Path();
    return !p.empty() && fs::exists(p, ec);
}

void NFSObjectRef::Delete(bool)
{
    const std::string& p = itsData->Path();
    std::error_code ec;
    // remove returns false with ec clear when nothing was there, hence the second message. A
    // directory goes only when it is empty.
    if (!fs::remove(p, ec))
        Fail("cannot delete", p, ec ? ec.message() : "no such file");
}

// Both flags and the progress hook are ignored: the hook gets no calls from here.
void NFSObjectRef::CopyTo(const NFSObjectRef& target, bool, bool, PProgressHook*) const
{
    tessaline::platform::CopyRegularFile(itsData->Path(), target.itsData->Path());
}

void NFSObjectRef::CreateAsDirectory()
{
    const std::string& p = itsData->Path();
    std::error_code ec;
    // Missing parents are made too. The return value is not used, since it is also false for a
    // directory that already exists; ec only supplies the reason if the check below fails.
    fs::create_directories(p, ec);
    // An existing directory is success; an existing file of that name is not.
    if (!fs::is_directory(p))
        Fail("cannot create the directory", p, ec ? ec.message() : "a file of that name exists");
}

PMBString NFSObjectRef::FullPath(bool) const
{
    const std::string& p = itsData->Path();
    std::error_code ec;
    // An empty path stands for the current directory here, although Exists reports it as absent.
    fs::path full = fs::absolute(p.empty() ? "." : p, ec);
    if (ec)
        full = p;
    // Resolving fails only on a part of the path that cannot be examined; what
    // could be written down stays useful, normalised as text.
    fs::path resolved = fs::weakly_canonical(full, ec);
    // weakly_canonical resolves links in the part of the path that exists and only normalises the
    // rest: with /data a real directory and no /data/new, "/data/new/../a.jpg" becomes
    // "/data/a.jpg".
    std::string text = PathText(ec ? full.lexically_normal() : resolved);
    // "dir/" and "dir" are one directory; callers append their own separator.
#ifdef _WIN32
    while (text.size() > 3 && (text.back() == '\\' || text.back() == '/'))   // "C:\" stays
        text.pop_back();
#else
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
#endif
    return PMBString(text);
}

// Content wins over the name: a PNG saved as a.jpg is PNGf. Text and HTML have no signature here,
// so they are known by extension alone, and a file neither test knows gets code 0.
PFileType NFSObjectRef::Type(bool) const
{
    const std::string& p = itsData->Path();
    // Eight bytes cover the longest signature tested, that of PNG.
    const std::string head = tessaline::platform::ReadFileStart(p, 8);
    unsigned long code = TypeFromContent(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    return PFileType(code ? code : TypeFromExtension(p));
}

WINFSObjectRef::WINFSObjectRef(const PMBString& path, bool)
    : NFSObjectRef(SmartPtr<NFSObjectRefData>(new NFSObjectRefData(path.Std()))) {}

WINFSObjectRef::WINFSObjectRef(const SmartPtr<NFSObjectRefData>& data) : NFSObjectRef(data) {}

NFSObjectRefList::NFSObjectRefList() = default;
NFSObjectRefList::~NFSObjectRefList() = default;

unsigned long NFSObjectRefList::Count() const { return itsRefs.size(); }

// An index past the end gives a reference with an empty path, not an error.
NFSObjectRef NFSObjectRefList::GetAnObject(unsigned long index) const
{
    return index < itsRefs.size() ? itsRefs[index] : NFSObjectRef();
}

// Adding at the front shifts the others: after a, b and c, index 0 is c and index 2 is a.
void NFSObjectRefList::AddAnObjectHead(const NFSObjectRef& ref) { itsRefs.insert(itsRefs.begin(), ref); }

// An index out of range is ignored. Later entries move down by one, so a loop that removes several
// should run from the highest index.
void NFSObjectRefList::RemoveAnIdx(unsigned long index)
{
    if (index < itsRefs.size())
        itsRefs.erase(itsRefs.begin() + static_cast<std::ptrdiff_t>(index));
}

namespace tessaline {
namespace platform {

// Uses the same test as NGetApplicationDirectory, an empty value counting as unset; the two must
// change together.
bool ApplicationDirectorySet()
{
    const char* home = std::getenv("CORVANE_HOME");
    return home && *home;
}

}  // namespace platform
}  // namespace tessaline

#ifdef _WIN32

NFSObjectRef NGetApplicationDirectory()
{
    const char* home = std::getenv("CORVANE_HOME");
    if (home && *home)
        return RefFor(home);
    // The running program's own module, as the host finds its own files.
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0)
            Fail("cannot find the application directory from", "the program's module", std::to_string(GetLastError()));
        // A result as long as the buffer means the name was cut off, so the buffer doubles (260,
        // 520, 1040) until the name fits with room to spare.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return RefFor(path.substr(0, path.find_last_of("\\/")));
}

namespace tessaline {
namespace platform {

std::string UserWorkingFolder()
{
    const char* local = std::getenv("LOCALAPPDATA");
    if (!local || !*local)
        throw std::runtime_error("no folder for the working files: LOCALAPPDATA is not set");
    std::string folder = NativePath(local);
    while (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    folder += "\\Corvane";
    // CreateDirectoryA makes one level only, so the directory LOCALAPPDATA names must exist
    // already.
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw std::runtime_error("cannot create the folder for the working files " + folder + ": error " +
                                 std::to_string(GetLastError()));
    return folder;
}

// Access rights on Windows are lists that no one call answers: making an entry tells.
bool CanCreateIn(const std::string& nativePath)
{
    // The process id keeps the probes of two programs running at once apart.
    const std::string probe = nativePath + "\\tessaline-probe-" + std::to_string(GetCurrentProcessId());
    if (!CreateDirectoryA(probe.c_str(), nullptr))
        return GetLastError() == ERROR_ALREADY_EXISTS;
    RemoveDirectoryA(probe.c_str());
    return true;
}

}  // namespace platform
}  // namespace tessaline

NFSObjectRef NGetTemporaryDirectory()
{
    // GetTempPath is the user's own directory already (TMP, TEMP, then the
    // profile's); a directory of ours inside keeps our files together.
    char base[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof base, base);
    // For a buffer that is too small GetTempPathA returns the size it needs, so a large n is a
    // failure as well as 0.
    if (n == 0 || n > MAX_PATH)
        Fail("cannot find the temporary directory", "GetTempPath", std::to_string(GetLastError()));
    std::string dir = NativePath(base);
    while (dir.size() > 3 && dir.back() == '\\')
        dir.pop_back();
    dir += "\\tessaline";
    if (!CreateDirectoryA(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        Fail("cannot create the temporary directory", dir, std::to_string(GetLastError()));
    DWORD attributes = ::GetFileAttributesA(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        Fail("refusing the temporary directory", dir, "it is not a directory");
    // A junction or directory link carries the directory attribute too, so the test above does not
    // catch it.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        Fail("refusing the temporary directory", dir, "it is a link");
    return RefFor(dir);
}

#else

NFSObjectRef NGetApplicationDirectory()
{
    const char* home = std::getenv("CORVANE_HOME");
    if (home && *home)
        return RefFor(home);
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        Fail("cannot find the application directory from", "/proc/self/exe", ec.message());
    return RefFor(exe.parent_path().string());
}

namespace tessaline {
namespace platform {

// An empty result means no home is known; UserWorkingFolder then throws, while the preference
// store reports that it has no place.
std::string HomeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    // The reentrant form: another thread may be asking the user database too.
    passwd entry;
    passwd* pw = nullptr;
    std::vector<char> buffer(16384);
    // A user without an entry gives return value 0 and a null pw, so both are tested. pw_dir
    // points into buffer, and the returned string copies it before buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &pw) == 0 && pw && pw->pw_dir)
        return pw->pw_dir;
    return std::string();
}

std::string UserWorkingFolder()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/') {   // a relative XDG_CACHE_HOME is to be ignored
        base = xdg;
    } else {
        const std::string home = HomeDirectory();
        if (home.empty())
            throw std::runtime_error("no folder for the working files: HOME is not set");
        base = home + "/.cache";
    }
    const std::string folder = base + "/corvane";
    // The trailing slash makes the folder itself one of the path's parents: for the home /home/u
    // the text is "/home/u/.cache/corvane/".
    MakeParentDirectories(folder + "/", "working");
    return folder;
}

bool CanCreateIn(const std::string& nativePath)
{
    // Making an entry in a directory needs search permission as well as write permission.
    return access(nativePath.c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
}  // namespace tessaline

NFSObjectRef NGetTemporaryDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? NativePath(tmp) : std::string("/tmp");
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // The user id gives each user a directory of their own under a shared parent: user 1000 gets
    // /tmp/tessaline-1000 by default.
    std::string dir = base + "/tessaline-" + std::to_string(geteuid());
    // An existing entry is no failure yet; the checks below decide whether it can be used.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        Fail("cannot create the temporary directory", dir, std::strerror(errno));
    // The name is predictable and the parent is usually shared: whatever is there
    // must be our own private directory, never something another user put in place.
    struct stat st;
    // lstat describes the entry itself. stat would follow a link and describe its target, and the
    // link test below could never match.
    if (lstat(dir.c_str(), &st) != 0)
        Fail("cannot examine the temporary directory", dir, std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        Fail("refusing the temporary directory", dir, "it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        Fail("refusing the temporary directory", dir, "it is not a directory");
    if (st.st_uid != geteuid())
        Fail("refusing the temporary directory", dir, "it belongs to another user");
    // One bit for group or others is enough to refuse: mode 0750 fails, 0700 passes. The mode is
    // not repaired here.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        Fail("refusing the temporary directory", dir, "others have access to it");
    return RefFor(dir);
}

#endif
