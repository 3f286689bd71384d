#include "PlatformFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <endian.h>
#include <iconv.h>
#include <sys/uio.h>
#endif

namespace tessaline {
namespace platform {

#ifdef _WIN32

std::string NativePath(const std::string& path)
{
    std::string native = path;
    std::replace(native.begin(), native.end(), '/', '\\');
    return native;
}

namespace {

// Charset names and the Windows code pages they name; a page's first name is the
// one it is labelled with.
struct NamedPage {
    const char* name;
    UINT page;
};
const NamedPage kNamedPages[] = {{"utf-8", CP_UTF8}, {"utf8", CP_UTF8},      {"us-ascii", 20127},
                                 {"shift_jis", 932}, {"windows-31j", 932},    {"gbk", 936},
                                 {"gb2312", 936},    {"euc-kr", 949},         {"ks_c_5601-1987", 949},
                                 {"big5", 950},      {"euc-jp", 20932},       {"gb18030", 54936},
                                 {"koi8-r", 20866},  {"koi8-u", 21866}};

// The Windows code page of a charset name; 0 for a name it has none for.
UINT CodePageOf(std::string name)
{
    for (char& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const NamedPage& named : kNamedPages)
        if (name == named.name)
            return named.page;
    auto number = [&](const char* prefix) -> UINT {
        const std::size_t length = std::strlen(prefix);
        if (name.compare(0, length, prefix) != 0 || name.size() == length ||
            name.find_first_not_of("0123456789", length) != std::string::npos)
            return 0;
        return static_cast<UINT>(std::stoul(name.substr(length)));
    };
    if (UINT page = number("windows-"))
        return page;
    if (UINT page = number("cp"))
        return page;
    if (UINT part = number("iso-8859-"))
        return part <= 16 ? 28590 + part : 0;
    return 0;
}

}  // namespace

std::string FileNameCharset()
{
    const UINT page = GetACP();
    if (page == 874 || (page >= 1250 && page <= 1258))
        return "windows-" + std::to_string(page);
    for (const NamedPage& named : kNamedPages)
        if (named.page == page)
            return named.name;
    return std::string();
}

std::string SystemTextCharset()
{
    const std::string ansi = FileNameCharset();
    return ansi.empty() ? "utf-8" : ansi;
}

bool DecodeText(std::string_view text, const std::string& charset, std::u32string* out)
{
    const UINT page = CodePageOf(charset);
    CPINFO info;
    if (page == 0 || (page != CP_UTF8 && !GetCPInfo(page, &info)))
        return false;
    std::wstring wide;
    if (!text.empty()) {
        const int length = static_cast<int>(text.size());
        const int size = MultiByteToWideChar(page, 0, text.data(), length, nullptr, 0);
        if (size <= 0)
            return false;
        wide.resize(static_cast<std::size_t>(size));
        MultiByteToWideChar(page, 0, text.data(), length, &wide[0], size);
    }
    std::u32string points;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char32_t unit = wide[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
            points.push_back(0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(wide[++i]) - 0xDC00));
        else
            points.push_back(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    *out = std::move(points);
    return true;
}

int OpenDescriptor(const std::string& nativePath, bool readWrite, int, bool)
{
    // Windows has no owner and group bits; the user's own files are private by
    // their directory's access list.
    int flags = (readWrite ? _O_RDWR | _O_CREAT : _O_RDONLY) | _O_BINARY | _O_NOINHERIT;
    return _open(nativePath.c_str(), flags, _S_IREAD | _S_IWRITE);
}

unsigned long GetFileAttributesA(const char* path)
{
    if (!path)
        return kInvalidFileAttributes;
    DWORD attributes = ::GetFileAttributesA(NativePath(path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? kInvalidFileAttributes : attributes;
}

bool SetFileAttributesA(const char* path, unsigned long attributes)
{
    if (!path)
        return false;
    // "Normal" is the name of no attribute at all and is valid only alone.
    DWORD wanted = attributes & ~kFileAttributeNormal;
    return ::SetFileAttributesA(NativePath(path).c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL) != 0;
}

std::string MakeUniqueDirectory(const std::string& parent, unsigned long& counter)
{
    std::string base = NativePath(parent);
    while (base.size() > 3 && base.back() == '\\')
        base.pop_back();
    const std::string pid = std::to_string(GetCurrentProcessId());
    // The user's own directories are private by their access list.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = pid + "-" + std::to_string(counter++);
        if (CreateDirectoryA((base + "\\" + name).c_str(), nullptr))
            return name;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create a working folder in " + base + ": error " +
                                     std::to_string(GetLastError()));
    }
    throw std::runtime_error("cannot create a working folder in " + base + ": every name tried is taken (" + pid +
                             "-...)");
}

namespace {

bool ProcessRuns(unsigned long id)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (!process)   // no such process, or one we may not open: that one runs
        return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

}  // namespace

namespace {

// What it can of bytes written to fd: the count (more than 0), or -1 with errno.
// Not through _write: when the disk cuts a write short, WriteFile succeeds with
// fewer bytes under wine (Linux's write underneath), and wine's _write turns that
// into -1 with EINVAL, the bytes written untold (measured on a full tmpfs); a full
// disk is to be reported as such.
int WriteSome(int fd, const char* bytes, std::size_t size)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD put = 0;
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (!WriteFile(handle, bytes, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &put, nullptr)) {
        const DWORD error = GetLastError();
        errno = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL           ? ENOSPC
                : error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION ? EACCES
                                                                                : EIO;
        return -1;
    }
    if (put == 0) {   // nothing taken, and no error: no room
        errno = ENOSPC;
        return -1;
    }
    return static_cast<int>(put);
}

}  // namespace

FreshFile::FreshFile(const std::string& target) : itsTarget(target)
{
    // No mkostemp: a new name beside the target, made with O_EXCL, does the same.
    static std::atomic<unsigned long> counter{0};   // files made on several threads at once
    for (int attempt = 0; attempt < 1000 && itsFd < 0; ++attempt) {
        itsTemporary = target + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
        itsFd = _open(itsTemporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      _S_IREAD | _S_IWRITE);
        if (itsFd < 0 && errno != EEXIST)
            break;
    }
    if (itsFd < 0) {
        const int error = errno;
        itsTemporary.clear();
        Fail(error);
    }
}

FreshFile::~FreshFile()
{
    if (itsFd >= 0)
        _close(itsFd);
    if (!itsTemporary.empty())
        _unlink(itsTemporary.c_str());
}

void FreshFile::Write(const char* bytes, std::size_t size)
{
    while (size > 0) {
        const int put = WriteSome(itsFd, bytes, size);
        if (put < 0)
            Fail(errno);
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

void FreshFile::Commit()
{
    const int fd = itsFd;
    itsFd = -1;
    // rename() refuses an existing target on Windows; MoveFileEx replaces it.
    if (_close(fd) != 0)
        Fail(errno);
    if (!MoveFileExA(itsTemporary.c_str(), itsTarget.c_str(), MOVEFILE_REPLACE_EXISTING))
        Fail(GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO);
    itsTemporary.clear();
}

bool StoredFile::Open(const std::string& path)
{
    Close();
    itsError.clear();
    itsFd = _open(NativePath(path).c_str(), _O_RDWR | _O_BINARY | _O_NOINHERIT);
    return itsFd >= 0 || Fail();
}

// No pwritev: a seek, then the pieces one after the other. A descriptor is not
// shared between threads here, so nothing moves the position in between.
bool StoredFile::WriteAt(long offset, std::initializer_list<std::string_view> pieces)
{
    if (_lseeki64(itsFd, offset, SEEK_SET) < 0)
        return Fail();
    for (std::string_view piece : pieces) {
        while (!piece.empty()) {
            const int written = WriteSome(itsFd, piece.data(), piece.size());
            if (written < 0)
                return Fail();
            piece.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    return true;
}

bool StoredFile::ReadAt(long offset, std::size_t count, std::string& out)
{
    out.resize(count);
    std::size_t got = 0;
    if (_lseeki64(itsFd, offset, SEEK_SET) < 0) {
        out.clear();
        return Fail();
    }
    while (got < count) {
        const int n = _read(itsFd, &out[got], static_cast<unsigned>(std::min<std::size_t>(count - got, 1u << 30)));
        if (n < 0) {
            out.clear();
            return Fail();
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

bool IsOwnDirectory(const std::string& path)
{
    // No owner to compare with: a directory reached without a link (a junction or
    // symbolic link is a reparse point), inside the user's private profile.
    const DWORD attributes = ::GetFileAttributesA(NativePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void MakeOwnDirectory(const std::string& path)
{
    if (IsOwnDirectory(path))
        return;
    if (!CreateDirectoryA(NativePath(path).c_str(), nullptr)) {
        const DWORD error = GetLastError();
        throw std::runtime_error("cannot make the working folder " + path + " again: " +
                                 (error == ERROR_ALREADY_EXISTS ? std::string("something else stands there")
                                                                : "error " + std::to_string(error)));
    }
}

#else

std::string NativePath(const std::string& path)
{
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

std::string FileNameCharset()
{
    return std::string();
}

std::string SystemTextCharset()
{
    return "utf-8";
}

bool DecodeText(std::string_view text, const std::string& charset, std::u32string* out)
{
    iconv_t decoder = iconv_open("UTF-32LE", charset.c_str());
    if (decoder == reinterpret_cast<iconv_t>(-1))
        return false;
    std::u32string points;
    std::string input(text);
    char* in = &input[0];
    std::size_t inLeft = input.size();
    char32_t buffer[256];
    while (inLeft > 0) {
        char* to = reinterpret_cast<char*>(buffer);
        std::size_t toLeft = sizeof buffer;
        const std::size_t done = iconv(decoder, &in, &inLeft, &to, &toLeft);
        const int error = errno;
        const std::size_t made = (sizeof buffer - toLeft) / sizeof(char32_t);
        for (std::size_t i = 0; i < made; ++i)   // UTF-32LE, as this machine's order is
            points.push_back(le32toh(buffer[i]));
        if (done != static_cast<std::size_t>(-1) || error == E2BIG)
            continue;
        // A byte that starts no character (EILSEQ), or a character cut off at the end
        // (EINVAL): one replacement, and on behind that byte.
        points.push_back(0xFFFD);
        ++in;
        --inLeft;
        iconv(decoder, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(decoder);
    *out = std::move(points);
    return true;
}

int OpenDescriptor(const std::string& nativePath, bool readWrite, int permissions, bool followLink)
{
    int flags = (readWrite ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC;
    if (readWrite && !followLink)
        flags |= O_NOFOLLOW;
    return open(nativePath.c_str(), flags, static_cast<mode_t>(permissions));
}

unsigned long GetFileAttributesA(const char* path)
{
    struct stat st;
    if (!path || stat(NativePath(path).c_str(), &st) != 0)
        return kInvalidFileAttributes;
    unsigned long attributes = 0;
    if (!(st.st_mode & S_IWUSR))
        attributes |= kFileAttributeReadOnly;
    if (S_ISDIR(st.st_mode))
        attributes |= kFileAttributeDirectory;
    return attributes ? attributes : kFileAttributeNormal;
}

bool SetFileAttributesA(const char* path, unsigned long attributes)
{
    if (!path)
        return false;
    std::string native = NativePath(path);
    struct stat st;
    if (stat(native.c_str(), &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    if (attributes & kFileAttributeReadOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR);
    else
        mode |= S_IWUSR;
    return mode == (st.st_mode & 07777) || chmod(native.c_str(), mode) == 0;
}

bool StoredFile::Open(const std::string& path)
{
    Close();
    itsError.clear();
    itsFd = open(NativePath(path).c_str(), O_RDWR | O_CLOEXEC);
    return itsFd >= 0 || Fail();
}

bool StoredFile::WriteAt(long offset, std::initializer_list<std::string_view> pieces)
{
    iovec parts[8];
    int count = 0;
    for (std::string_view piece : pieces) {
        if (piece.empty())
            continue;
        if (count == 8) {
            errno = EINVAL;
            return Fail();
        }
        parts[count++] = iovec{const_cast<char*>(piece.data()), piece.size()};
    }
    iovec* next = parts;
    while (count > 0) {
        const ssize_t written = pwritev(itsFd, next, count, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Fail();
        }
        if (written == 0) {   // a regular file makes no progress only when it is full
            errno = ENOSPC;
            return Fail();
        }
        offset += written;
        // A short write goes on behind the last byte written; the next call reports why
        // the rest did not fit.
        for (std::size_t left = static_cast<std::size_t>(written); left > 0;) {
            const std::size_t taken = std::min(left, next->iov_len);
            next->iov_base = static_cast<char*>(next->iov_base) + taken;
            next->iov_len -= taken;
            left -= taken;
            if (next->iov_len == 0) {
                ++next;
                --count;
            }
        }
    }
    return true;
}

bool StoredFile::ReadAt(long offset, std::size_t count, std::string& out)
{
    out.resize(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(itsFd, &out[got], count - got, offset + static_cast<long>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.clear();
            return Fail();
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

std::string MakeUniqueDirectory(const std::string& parent, unsigned long& counter)
{
    std::string base = parent;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string prefix = base + "/" + std::to_string(getpid()) + "-";
    // A name is taken only by a crashed earlier process of the same id or by
    // someone else's planting; either way a few steps on finds a free one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = std::to_string(getpid()) + "-" + std::to_string(counter++);
        if (mkdir((base + "/" + name).c_str(), 0700) == 0)
            return name;
        if (errno != EEXIST)
            throw std::runtime_error("cannot create a working folder in " + base + ": " + std::strerror(errno));
    }
    throw std::runtime_error("cannot create a working folder in " + base + ": every name tried is taken (" +
                             prefix + "...)");
}

namespace {

bool ProcessRuns(unsigned long id)
{
    // EPERM: it runs, as another user.
    return kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

}  // namespace

FreshFile::FreshFile(const std::string& target) : itsTarget(target), itsTemporary(target + ".XXXXXX")
{
    itsFd = mkostemp(&itsTemporary[0], O_CLOEXEC);
    if (itsFd < 0) {
        itsTemporary.clear();
        Fail(errno);
    }
}

FreshFile::~FreshFile()
{
    if (itsFd >= 0)
        close(itsFd);
    if (!itsTemporary.empty())
        unlink(itsTemporary.c_str());
}

void FreshFile::Write(const char* bytes, std::size_t size)
{
    while (size > 0) {
        ssize_t put = write(itsFd, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            Fail(put < 0 ? errno : EIO);
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

void FreshFile::Commit()
{
    const int fd = itsFd;
    itsFd = -1;
    // close reports a write the file system could not keep (NFS, quotas).
    if (close(fd) != 0 || rename(itsTemporary.c_str(), itsTarget.c_str()) != 0)
        Fail(errno);
    itsTemporary.clear();
}

bool IsOwnDirectory(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

void MakeOwnDirectory(const std::string& path)
{
    if (IsOwnDirectory(path))
        return;
    if (mkdir(path.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make the working folder " + path + " again: " +
                                 (errno == EEXIST ? std::string("something else stands there") : std::strerror(errno)));
}

#endif

namespace {

#ifdef _WIN32
using FileStatus = struct _stat64;
int StatusOf(const std::string& path, FileStatus* st) { return _stat64(path.c_str(), st); }
int StatusOf(int fd, FileStatus* st) { return _fstat64(fd, st); }
#else
using FileStatus = struct stat;
int StatusOf(const std::string& path, FileStatus* st) { return stat(path.c_str(), st); }
int StatusOf(int fd, FileStatus* st) { return fstat(fd, st); }
#endif

// What a file that is not a regular one is, for the refusal.
const char* KindOf(unsigned kind)
{
    if (kind == S_IFDIR)
        return "a directory";
    if (kind == S_IFCHR)
        return "a device";
#ifndef _WIN32
    if (kind == S_IFBLK)
        return "a device";
    if (kind == S_IFSOCK)
        return "a socket";
#endif
    if (kind == S_IFIFO)
        return "a FIFO";
    return "something else";
}

// The size of a regular file; for anything else a refusal naming what it is.
std::uint64_t RegularSize(const std::string& path, const FileStatus& st)
{
    const unsigned kind = st.st_mode & S_IFMT;
    if (kind != S_IFREG)
        throw std::runtime_error(path + " is " + KindOf(kind) + ", not a regular file");
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

std::uint64_t RequireRegularFile(const std::string& nativePath)
{
    FileStatus st;
    if (StatusOf(nativePath, &st) != 0)
        throw std::runtime_error("cannot read " + nativePath + ": " + std::strerror(errno));
    return RegularSize(nativePath, st);
}

int OpenRegularFile(const std::string& nativePath)
{
    // Looked at before the open too: opening a device can have effects of its own.
    RequireRegularFile(nativePath);
#ifdef _WIN32
    const int fd = OpenDescriptor(nativePath, false);
#else
    // Without O_NONBLOCK, opening a FIFO waits for a writer; for a regular file
    // the flag changes nothing, but it is taken off again all the same.
    const int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
#endif
    if (fd < 0)
        throw std::runtime_error("cannot read " + nativePath + ": " + std::strerror(errno));
    FileStatus st;
    try {
        if (StatusOf(fd, &st) != 0)
            throw std::runtime_error("cannot read " + nativePath + ": " + std::strerror(errno));
        RegularSize(nativePath, st);
#ifndef _WIN32
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            throw std::runtime_error("cannot read " + nativePath + ": " + std::strerror(errno));
#endif
    } catch (...) {
        close(fd);
        throw;
    }
    return fd;
}

std::string ReadFileStart(const std::string& nativePath, std::size_t count)
{
    const int fd = OpenRegularFile(nativePath);
    std::string start(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const auto n = read(fd, &start[got], static_cast<unsigned>(count - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            throw std::runtime_error("cannot read " + nativePath + ": " + std::strerror(error));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    start.resize(got);
    return start;
}

ReadOnlyFile::ReadOnlyFile(const std::string& nativePath) : itsFd(OpenRegularFile(nativePath))
{
    FileStatus st;
    if (StatusOf(itsFd, &st) != 0) {
        const int error = errno;
        close(itsFd);
        throw std::runtime_error("cannot read " + nativePath + ": " + std::strerror(error));
    }
    itsSize = static_cast<std::uint64_t>(st.st_size);
}

ReadOnlyFile::~ReadOnlyFile() { close(itsFd); }

bool ReadOnlyFile::ReadAt(std::uint64_t offset, char* into, std::size_t count)
{
#ifdef _WIN32
    // No pread: a seek, then reads; the object is not shared between threads.
    if (_lseeki64(itsFd, static_cast<__int64>(offset), SEEK_SET) < 0) {
        itsError = std::strerror(errno);
        return false;
    }
#endif
    for (std::size_t got = 0; got < count;) {
        const std::size_t piece = std::min<std::size_t>(count - got, 1u << 30);
#ifdef _WIN32
        const int n = _read(itsFd, into + got, static_cast<unsigned>(piece));
#else
        const ssize_t n = pread(itsFd, into + got, piece, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
#endif
        if (n < 0) {
            itsError = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            itsError = "the file ended early (it changed while it was read)";
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::string StoredText(std::string_view text)
{
    std::string stored;
    stored.reserve(text.size() + text.size() / 16);
    // By runs between line ends: the text is mostly long lines.
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t lf = text.find('\n', from);
        if (lf == std::string_view::npos) {
            stored.append(text, from);
            break;
        }
        stored.append(text, from, lf - from);
        stored += "\r\n";
        from = lf + 1;
    }
    return stored;
}

StoredFile::~StoredFile() { Close(); }

bool StoredFile::Fail()
{
    itsError = std::strerror(errno);
    return false;
}

bool StoredFile::Close()
{
    if (itsFd < 0)
        return true;
    const int fd = itsFd;
    itsFd = -1;
    return close(fd) == 0 || Fail();
}

long StoredFile::Size()
{
    struct stat st;
    if (itsFd < 0 || fstat(itsFd, &st) != 0) {
        Fail();
        return -1;
    }
    return static_cast<long>(st.st_size);
}

void FreshFile::Fail(int error)
{
    throw std::runtime_error("cannot write " + itsTarget + ": " + std::strerror(error));
}

void WriteFreshFile(const std::string& path, const std::string& bytes)
{
    FreshFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

namespace {

// The process id in a name MakeUniqueDirectory gives ("<process id>-<n>"); 0 for
// any other name.
unsigned long MakerOf(const std::string& name)
{
    const std::size_t dash = name.find('-');
    const auto digits = [&](std::size_t from, std::size_t to) {
        return to > from && to - from <= 10 &&
               name.find_first_not_of("0123456789", from) >= to;
    };
    if (dash == std::string::npos || !digits(0, dash) || !digits(dash + 1, name.size()))
        return 0;
    return std::stoul(name.substr(0, dash));
}

// Whether the directory or an entry in it has changed within age.
bool ChangedWithin(const std::filesystem::path& dir, std::chrono::seconds age)
{
    namespace fs = std::filesystem;
    const auto since = fs::file_time_type::clock::now() - age;
    std::error_code ec;
    if (fs::last_write_time(dir, ec) > since || ec)
        return true;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto changed = fs::last_write_time(it->path(), ec);
        if (ec || changed > since)
            return true;
    }
    return static_cast<bool>(ec);
}

}  // namespace

void RemoveAbandonedDirectories(const std::string& parent, std::chrono::seconds minAge)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const unsigned long maker = MakerOf(name);
        const std::string path = NativePath(parent + "/" + name);
        if (maker == 0 || !IsOwnDirectory(path) || ProcessRuns(maker) || ChangedWithin(it->path(), minAge))
            continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);   // a link inside is removed itself, not followed
    }
}

bool FileStamp(const std::string& nativePath, std::uint64_t* size, std::int64_t* changed)
{
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(nativePath.c_str(), GetFileExInfoStandard, &data))
        return false;
    *size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    *changed = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                         data.ftLastWriteTime.dwLowDateTime);
#else
    struct stat st;
    if (stat(nativePath.c_str(), &st) != 0)
        return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    *changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#endif
    return true;
}

// Through a FreshFile: a link planted at the target is replaced, never written
// through; the copy is private to the user whatever the source's mode; and a copy
// that fails half-way (a full disk) leaves no partial file.
void CopyRegularFile(const std::string& from, const std::string& to, const CopyWatcher& seen)
{
    auto fail = [](const std::string& what, const std::string& path, const std::string& why) {
        throw std::runtime_error(what + " " + path + ": " + why);
    };
    int in = -1;
    try {
        in = OpenRegularFile(from);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("cannot copy: ") + e.what());
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{in};
    struct stat source;
    if (fstat(in, &source) != 0)
        fail("cannot copy", from, std::strerror(errno));
#ifdef _WIN32
    // The C runtime's stat has no file numbers; the file system's own id does.
    std::error_code same;
    if (std::filesystem::equivalent(from, to, same))
        fail("cannot copy " + from + " to", to, "it is the same file");
#else
    struct stat existing;
    if (lstat(to.c_str(), &existing) == 0 && existing.st_dev == source.st_dev && existing.st_ino == source.st_ino)
        fail("cannot copy " + from + " to", to, "it is the same file");
#endif
    try {
        FreshFile copy(to);
        char buffer[65536];
        for (;;) {
            const auto got = read(in, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                fail("cannot read", from, std::strerror(errno));
            if (got == 0)
                break;
            if (seen)
                seen(buffer, static_cast<std::size_t>(got));
            copy.Write(buffer, static_cast<std::size_t>(got));
        }
        copy.Commit();
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("cannot copy " + from + ": " + e.what());
    }
}

void EmptyDirectory(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        fs::remove_all(it->path(), ec);   // a link is removed itself, not followed
        if (ec)
            break;
    }
    if (ec)
        throw std::runtime_error("cannot empty the working folder " + path + ": " + ec.message());
}

TextFile::~TextFile() { Close(); }

bool TextFile::Open(const std::string& path, Mode mode)
{
    Close();
    std::string native = NativePath(path);
    // Never truncated: the working file is edited in place. No lock either, so
    // other programs may read it meanwhile.
    // A working file is never edited through a link, and one made here is private.
    int fd = OpenDescriptor(native, mode == kReadWrite, 0600, false);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return false;
    }
    itsFile = fdopen(fd, mode == kReadWrite ? "r+b" : "rb");
    if (!itsFile) {
        close(fd);
        return false;
    }
    itsEof = itsFailed = false;
    itsLastOp = 0;
    return true;
}

void TextFile::Close()
{
    if (itsFile)
        std::fclose(itsFile);
    itsFile = nullptr;
    itsEof = itsFailed = false;
    itsLastOp = 0;
}

long TextFile::Tell()
{
    // ftell counts a character pushed back by the CR LF look-ahead as unread, so
    // this is the offset right behind the last character delivered.
    return itsFile ? std::ftell(itsFile) : -1;
}

bool TextFile::Seek(long offset)
{
    if (!itsFile || std::fseek(itsFile, offset, SEEK_SET) != 0)
        return false;
    itsEof = false;
    itsLastOp = 0;
    return true;
}

void TextFile::PrepareFor(bool writing)
{
    int op = writing ? 2 : 1;
    // stdio needs a positioning call between reading and writing; seeking to the
    // current position also drops a pushed-back look-ahead character, so a write
    // lands right behind the last character read.
    if (itsLastOp != 0 && itsLastOp != op)
        std::fseek(itsFile, 0, SEEK_CUR);
    itsLastOp = op;
}

int TextFile::ReadChar()
{
    if (!itsFile)
        return EOF;
    PrepareFor(false);
    int c = std::getc(itsFile);
    if (c == EOF) {
        if (std::ferror(itsFile))
            itsFailed = true;
        itsEof = true;
        return EOF;
    }
    if (c == '\r') {
        int next = std::getc(itsFile);
        if (next == '\n')
            return '\n';
        if (next != EOF)
            std::ungetc(next, itsFile);
        else
            std::clearerr(itsFile);   // the next read reports the end again
    }
    return c;
}

bool TextFile::ReadLine(std::string& line)
{
    line.clear();
    for (;;) {
        int c = ReadChar();
        if (c == EOF)
            return false;
        if (c == '\n')
            return true;
        line.push_back(static_cast<char>(c));
    }
}

bool TextFile::Write(const std::string& text)
{
    if (!itsFile)
        return false;
    PrepareFor(true);
    const std::string stored = StoredText(text);
    // Flushed at once, so that a full disk shows in this result and not in a
    // Close() that cannot report it.
    if (std::fwrite(stored.data(), 1, stored.size(), itsFile) != stored.size() || std::fflush(itsFile) != 0) {
        itsFailed = true;
        return false;
    }
    return true;
}

}  // namespace platform
}  // namespace tessaline
