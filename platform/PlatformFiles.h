// Internal file helpers of the platform layer: path texts, the read-only attribute
// and text-mode file streams. Not installed.
#ifndef TESSALINE_PLATFORMFILES_H
#define TESSALINE_PLATFORMFILES_H

#include "PMBString.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tessaline {
namespace platform {

// The path text with every separator, backslash or slash, made the native one.
std::string NativePath(const std::string& path);

// The charset of the host's file names where it is not the host's text charset:
// on Windows paths are in the ANSI code page ("windows-1252", "shift_jis", ...)
// whatever charset the host's other texts are in. Empty where file names are
// texts like any other (Linux), or where the code page has no charset name.
std::string FileNameCharset();
// The charset the host's texts are in when the host names none: the ANSI code
// page's on Windows (as FileNameCharset; "utf-8" for a code page without a
// charset name), "utf-8" elsewhere.
std::string SystemTextCharset();
// text, in the charset named, as Unicode code points in *out; a byte sequence that
// is no character of it becomes U+FFFD. False, with *out unchanged, when the
// system has no decoder for that charset (iconv on Linux; a Windows code page).
bool DecodeText(std::string_view text, const std::string& charset, std::u32string* out);

// Opens a file for bytes, without any translation, not inherited by child
// processes: read-only, or read-write with a missing file created with the given
// permissions (never truncated). The descriptor, -1 on failure with errno set.
// followLink false refuses a symbolic link in place of a read-write file.
int OpenDescriptor(const std::string& nativePath, bool readWrite, int permissions = 0666, bool followLink = true);

// Files the user names (a photo, a template, the CA file, the preference store)
// must be regular files: opening a FIFO waits for a writer for ever, a device such
// as /dev/zero or /dev/urandom never ends, and a directory has no bytes to send.
// Returns the file's size in bytes (links followed); throws std::runtime_error
// naming the file and what it is instead ("/tmp/p is a FIFO, not a regular file"),
// or why it cannot be examined. For a file that another library opens itself
// (SQLite, OpenSSL); where we read it, OpenRegularFile makes the same check on the
// file opened.
std::uint64_t RequireRegularFile(const std::string& nativePath);
// Opens such a file for reading, as OpenDescriptor does, never waiting in the open
// and refusing anything but a regular file (checked on the file opened, so a name
// changed in between cannot slip a FIFO in). The descriptor; throws as above.
int OpenRegularFile(const std::string& nativePath);
// The first count bytes of such a file (fewer when it is shorter), to tell what it
// is before anything reads it whole. Throws as above, or when reading fails.
std::string ReadFileStart(const std::string& nativePath, std::size_t count);
// Such a file opened for reading at any offset, for a reader that takes only the
// parts it needs (a HEIF decoder reads its boxes and one image's data, not the
// whole file). The constructor opens as OpenRegularFile does and throws as it does;
// the size is the one seen at opening. One thread at a time.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& nativePath);
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    std::uint64_t Size() const { return itsSize; }
    // Exactly count bytes from offset into into; false, with the cause in Error(),
    // when reading fails or the file ends before (it shrank since it was opened).
    bool ReadAt(std::uint64_t offset, char* into, std::size_t count);
    const std::string& Error() const { return itsError; }

private:
    int itsFd = -1;
    std::uint64_t itsSize = 0;
    std::string itsError;
};

// File attributes, as far as the mail classes use them: bit 1 is "read-only",
// mapped to the absence of the owner's write permission (on Windows: the file's
// own attributes, all of them). The getter returns kInvalidFileAttributes when the
// file cannot be examined.
constexpr unsigned long kFileAttributeReadOnly = 0x1;
constexpr unsigned long kFileAttributeDirectory = 0x10;
constexpr unsigned long kFileAttributeNormal = 0x80;
constexpr unsigned long kInvalidFileAttributes = 0xFFFFFFFFul;
unsigned long GetFileAttributesA(const char* path);
bool SetFileAttributesA(const char* path, unsigned long attributes);

// The stored form of text, as TextFile::Write stores it: each LF as CR LF, every
// other byte as it is.
std::string StoredText(std::string_view text);

// A file changed by positioned writes of bytes already in their stored form: where
// the caller keeps what it writes in that form, an edit costs one system call,
// however many pieces it has. Opened read-write, never created, never truncated;
// other readers are never locked out. A failure leaves its cause in Error().
class StoredFile {
public:
    StoredFile() = default;
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;
    ~StoredFile();

    bool Open(const std::string& path);   // false when missing or not openable
    // False when the system reports a failure on closing, as some file systems do
    // for a write they could not complete.
    bool Close();
    long Size();   // in bytes; -1 on failure

    // The pieces one behind the other from offset, in one gathered write; false
    // unless every byte was written (a full disk shows here).
    bool WriteAt(long offset, std::initializer_list<std::string_view> pieces);
    // Up to count bytes from offset (fewer at the end of the file); false on failure.
    bool ReadAt(long offset, std::size_t count, std::string& out);

    const std::string& Error() const { return itsError; }

private:
    bool Fail();
    int itsFd = -1;
    std::string itsError;
};

// Makes a new directory below parent (native path), private to this user (mode
// 0700), named "<process id>-<n>" with the first n from counter on whose name is
// free, and returns its name; counter is left behind the name taken. A name that
// exists, whoever made it, is never used: the directory is always made afresh, so
// no two processes and no two callers in one process ever get the same one. Throws
// std::runtime_error (naming the parent and the cause) when none can be made. The
// caller guards counter: two threads sharing one must hold a lock around the call.
std::string MakeUniqueDirectory(const std::string& parent, unsigned long& counter);
// Removes the directories below parent (native path) that MakeUniqueDirectory made
// for processes that have ended without cleaning up (killed outright, power lost):
// only those named "<process id>-<n>", this user's own and reached without a link,
// whose process no longer runs and in which nothing has changed for minAge (a
// process id seen from another container may still be in use). Anything that
// cannot be removed stays for a later run; nothing is thrown.
void RemoveAbandonedDirectories(const std::string& parent, std::chrono::seconds minAge);
// A file made afresh to replace target (native path) once it is complete: written
// to a new file beside it (O_EXCL, mode 0600), renamed onto it by Commit. A link at
// the target is replaced, never written through; the file is private to the user;
// and a write that fails (a full disk) leaves neither a partial target nor the new
// file, which the destructor removes unless committed. Failures throw
// std::runtime_error naming the target and the cause.
class FreshFile {
public:
    explicit FreshFile(const std::string& target);
    FreshFile(const FreshFile&) = delete;
    FreshFile& operator=(const FreshFile&) = delete;
    ~FreshFile();
    void Write(const char* bytes, std::size_t size);
    void Commit();

private:
    [[noreturn]] void Fail(int error);
    std::string itsTarget;
    std::string itsTemporary;
    int itsFd = -1;
};
// The whole of bytes as the file at path, through a FreshFile.
void WriteFreshFile(const std::string& path, const std::string& bytes);
// Copies the regular file from to the file to (native paths) through a FreshFile,
// handing every piece read to seen as well (when given), in order: a reader that
// needs the bytes (a digest) reads them with the copy, not once more. Throws
// std::runtime_error naming the file and the cause: a source that is missing, not
// a regular file or the target itself, a read or write that fails.
using CopyWatcher = std::function<void(const char* data, std::size_t size)>;
// The file's size and the time of its last change as the system keeps it (status
// change time where there is one, which no program can set back; otherwise the
// last write time), in the system's finest ticks: what tells, without reading it,
// that a file is still the one recorded. False when it cannot be examined.
bool FileStamp(const std::string& nativePath, std::uint64_t* size, std::int64_t* changed);
void CopyRegularFile(const std::string& from, const std::string& to, const CopyWatcher& seen = CopyWatcher());

// Whether the host set its application directory ($CORVANE_HOME). A program that
// sets none has its own folder for one: where it was installed, shared by every
// user and seldom theirs to write, so its working files go to UserWorkingFolder.
bool ApplicationDirectorySet();
// The user's own folder for working files: $XDG_CACHE_HOME/corvane (an absolute
// XDG_CACHE_HOME only) or ~/.cache/corvane; on Windows %LOCALAPPDATA%\Corvane.
// Made when missing, private to the user. Native form. Throws std::runtime_error
// naming it when it cannot be had.
std::string UserWorkingFolder();
// Whether this process can make entries in the directory: an existing folder that
// is not the user's to write (another user's, read-only) cannot hold working files.
bool CanCreateIn(const std::string& nativePath);
#ifndef _WIN32
// The user's home directory: $HOME, otherwise the user database's; "" when neither.
std::string HomeDirectory();
#endif

// Makes path again as a directory private to this user (mode 0700), unless it is
// one of this user's already. Throws std::runtime_error when it cannot be made, or
// when something else (a link, another user's directory) stands there.
void MakeOwnDirectory(const std::string& path);
// Whether path is a directory of this user, reached without a symbolic link.
bool IsOwnDirectory(const std::string& path);
// Removes every entry of the directory (links themselves, never what they point
// to; subdirectories with what they hold). Throws std::runtime_error on failure.
void EmptyDirectory(const std::string& path);

// A file opened in text mode, with the same translation on every system:
// an LF written is stored as CR LF, a CR LF read is delivered as one LF, a CR not
// followed by LF passes unchanged both ways. There is one position for reading and
// writing, in byte offsets of the stored file: a write after a read goes right
// behind the last character read. Other readers are never locked out.
class TextFile {
public:
    enum Mode {
        kRead,        // the file must exist
        kReadWrite    // created empty (mode 0600) when missing, never truncated, never through a link
    };

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

    bool Open(const std::string& path, Mode mode);   // false when it cannot be opened
    void Close();
    bool IsOpen() const { return itsFile != nullptr; }

    // No failure and no end of file seen yet.
    bool Good() const { return itsFile && !itsEof && !itsFailed; }
    bool Eof() const { return itsEof; }
    bool Failed() const { return itsFailed; }

    long Tell();                 // byte offset, -1 when not open
    bool Seek(long offset);      // clears the end-of-file state

    // One character, the CR LF translation applied; EOF at the end or on failure.
    int ReadChar();
    // The characters up to the next LF, which is consumed and not kept. Returns
    // false when the read reached the end of the file (or failed): line then holds
    // what was left before it, often nothing, and Eof() is true.
    bool ReadLine(std::string& line);
    // Writes text with each LF stored as CR LF; false on failure.
    bool Write(const std::string& text);

private:
    void PrepareFor(bool writing);
    std::FILE* itsFile = nullptr;
    bool itsEof = false;
    bool itsFailed = false;
    int itsLastOp = 0;   // 0 none, 1 read, 2 write: stdio needs a seek between them
};

}  // namespace platform
}  // namespace tessaline

#endif
