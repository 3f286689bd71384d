// Path objects and directory functions of the host's file-system library.
//
// A path object holds a path text; backslashes in it are separators, so the
// concatenated paths the mail classes build ("dir\outbox\email.htm") work on every
// system. Every failure (a missing file where one is needed, no permission, a full
// disk) is thrown as std::runtime_error; Exists never throws.
#ifndef TESSALINE_NFSOBJECTREF_H
#define TESSALINE_NFSOBJECTREF_H

#include "PMBString.h"
#include "TessalineExport.h"

#include <string>
#include <vector>

class PProgressHook;   // progress reports are not supported; callers pass nullptr

// The payload shared by copies of a path object.
class TESSALINE_API NFSObjectRefData : public PSmartData {
public:
    explicit NFSObjectRefData(std::string path);           // backslashes become native separators
    const std::string& Path() const { return itsPath; }   // as given, separators made native

private:
    ~NFSObjectRefData() override;
    std::string itsPath;
};

// A file type as a four-character code, first character in the most significant byte.
class TESSALINE_API PFileType {
public:
    explicit PFileType(unsigned long code = 0) : itsCode(code) {}   // 0: not recognised
    unsigned long Code() const { return itsCode; }                  // the four characters
    operator unsigned long() const { return itsCode; }              // the four characters

private:
    unsigned long itsCode;
};

// A path to a file or directory (see the top of this file); copies share the path.
class TESSALINE_API NFSObjectRef {
public:
    NFSObjectRef();   // the empty path, which never exists
    // The path data holds; a null data gives the empty path.
    explicit NFSObjectRef(const SmartPtr<NFSObjectRefData>& data);
    NFSObjectRef(const NFSObjectRef& other);              // the same path
    NFSObjectRef& operator=(const NFSObjectRef& other);   // the same path
    virtual ~NFSObjectRef();

    // True when something (a file, a directory) is at the path; a dangling link
    // counts as missing.
    bool Exists(bool) const;
    // Removes the file; throws when it cannot.
    void Delete(bool);
    // Leaves a byte copy of this file at target, replacing what is there (a link
    // itself, never its target), readable and writable by the user alone. Throws on
    // failure, and then leaves no partial file; a source that is no regular file (a
    // FIFO, a device, a directory) is refused before anything is read.
    void CopyTo(const NFSObjectRef& target, bool, bool, PProgressHook*) const;
    // Creates the directory and any missing parents; throws on failure.
    void CreateAsDirectory();
    // The absolute, normalised path with native separators (symbolic links resolved
    // as far as the path exists), so two paths of one file compare equal.
    PMBString FullPath(bool) const;
    // The file's type: from its content where recognised (JPEG "JPEG", GIF "GIFf",
    // PNG "PNGf"), otherwise from its extension ("JPEG", "GIFf", "PNGf", "TEXT" for
    // HTML and text), otherwise 0. Throws when the file cannot be read or is no
    // regular file.
    PFileType Type(bool) const;

    const SmartPtr<NFSObjectRefData>& GetData() const { return itsData; }   // the shared path; never null

protected:
    SmartPtr<NFSObjectRefData> itsData;   // never null
};

// The path object the host's code makes from a path text.
class TESSALINE_API WINFSObjectRef : public NFSObjectRef {
public:
    WINFSObjectRef(const PMBString& path, bool);                        // path as given; touches no file
    explicit WINFSObjectRef(const SmartPtr<NFSObjectRefData>& data);   // as the NFSObjectRef one
};

// A list of path objects. Destroying or emptying it never touches a file.
class TESSALINE_API NFSObjectRefList {
public:
    NFSObjectRefList();    // empty
    ~NFSObjectRefList();
    unsigned long Count() const;                           // the number of paths held
    NFSObjectRef GetAnObject(unsigned long index) const;   // the empty path for an index out of range
    void AddAnObjectHead(const NFSObjectRef& ref);         // ref gets index 0
    void RemoveAnIdx(unsigned long index);                 // an index out of range is ignored

private:
    std::vector<NFSObjectRef> itsRefs;
};

// The host application's directory: $CORVANE_HOME when set, otherwise the directory
// of the running program.
TESSALINE_API NFSObjectRef NGetApplicationDirectory();
// A private directory of this user for temporary files (mode 0700, under $TMPDIR or
// /tmp), created when missing; never the shared temporary directory itself. Throws
// when it is a symbolic link, belongs to another user or cannot be made.
TESSALINE_API NFSObjectRef NGetTemporaryDirectory();

#endif
