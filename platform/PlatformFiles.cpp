#include "PlatformFiles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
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

int OpenDescriptor(const std::string& nativePath, bool readWrite, int)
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

#else

std::string NativePath(const std::string& path)
{
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

int OpenDescriptor(const std::string& nativePath, bool readWrite, int permissions)
{
    int flags = (readWrite ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC;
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

#endif

TextFile::~TextFile() { Close(); }

bool TextFile::Open(const std::string& path, Mode mode)
{
    Close();
    std::string native = NativePath(path);
    // Never truncated: the working file is edited in place. No lock either, so
    // other programs may read it meanwhile.
    int fd = OpenDescriptor(native, mode == kReadWrite);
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
    std::string stored;
    stored.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            stored.push_back('\r');
        stored.push_back(c);
    }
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
