// Byte strings of the host's base library.
//
// PMBString has value semantics over shared, reference-counted text: a copy shares
// the bytes until either side changes (copy on write). It holds any bytes, 0 bytes
// included; operator const char* gives them NUL-terminated (valid while the string
// is unchanged). Indices and lengths are unsigned long; "not found" is any value not
// less than Length(). No operation throws except std::bad_alloc.
#ifndef TESSALINE_PMBSTRING_H
#define TESSALINE_PMBSTRING_H

#include "TessalineExport.h"

#include <atomic>
#include <cstddef>
#include <string>

// Reference-counted payload: deleted when the last reference is released.
class TESSALINE_API PSmartData {
public:
    PSmartData() = default;
    PSmartData(const PSmartData&) = delete;
    PSmartData& operator=(const PSmartData&) = delete;
    void AddRef() const noexcept;
    void Release() const noexcept;
    long RefCount() const noexcept;

protected:
    virtual ~PSmartData();

private:
    mutable std::atomic<long> itsRefs{0};
};

// Holds one reference to a PSmartData payload; copies share the payload.
template <class T>
class PSmartPtr {
public:
    PSmartPtr() = default;
    explicit PSmartPtr(T* p) { AssignTo(p); }
    PSmartPtr(const PSmartPtr& o) { AssignTo(o.itsData); }
    PSmartPtr& operator=(const PSmartPtr& o) { AssignTo(o.itsData); return *this; }
    ~PSmartPtr() { AssignTo(nullptr); }
    void AssignTo(T* p) {
        if (p) p->AddRef();
        if (itsData) itsData->Release();
        itsData = p;
    }
    T* Get() const { return itsData; }
    T* operator->() const { return itsData; }
    T& operator*() const { return *itsData; }
    explicit operator bool() const { return itsData != nullptr; }

private:
    T* itsData = nullptr;
};
template <class T> using SmartPtr = PSmartPtr<T>;

// Comparison modes; every caller uses exact, byte-wise comparison.
enum TypStringComp { kStringCompExact = 0 };

// Passed as the copy flag when the source text is not a literal.
extern TESSALINE_API const bool gConstStrForceCopy;

class PMBStringData;

class TESSALINE_API PMBString {
public:
    PMBString();
    // From NUL-terminated text; the string never depends on the buffer afterwards,
    // whatever the copy flag says.
    PMBString(const char* text, bool copy = true);
    PMBString(const char* bytes, unsigned long length);
    PMBString(const std::string& bytes);
    PMBString(std::string&& bytes);           // takes the bytes over without copying them
    PMBString(const PMBString& other);
    PMBString& operator=(const PMBString& other);
    ~PMBString();

    operator const char*() const;
    const char* Data() const;                 // same bytes, not changed by a 0 inside
    std::string Std() const;                  // a copy of the bytes
    unsigned long Length() const;
    bool IsEmpty() const { return Length() == 0; }
    char CharAt(unsigned long index) const;   // 0 beyond the end
    // A template, so that s[0] prefers this over indexing the const char* conversion.
    template <class I>
    char operator[](I index) const { return CharAt(static_cast<unsigned long>(index)); }

    unsigned long FindForward(const char* text, unsigned long start, TypStringComp mode = kStringCompExact) const;
    unsigned long FindForward(const PMBString& text, unsigned long start, TypStringComp mode = kStringCompExact) const;
    // start 0xFFFFFFFF searches from the end.
    unsigned long FindBackward(const PMBString& text, unsigned long start = 0xFFFFFFFFul,
                               TypStringComp mode = kStringCompExact) const;

    // At most count characters from start; a count beyond the end gives the rest.
    PMBString Mid(unsigned long start, unsigned long count) const;

    // Insert before pos (Length() appends, 0 prepends); returns this string.
    PMBString& Insert(const PMBString& text, unsigned long pos);
    PMBString& Insert(const char* text, unsigned long pos);
    PMBString& Insert(long code, unsigned long pos);   // one byte: code & 0xFF

    // 0 when equal; otherwise the sign of the first differing byte (unsigned).
    int CompareTo(const PMBString& other, TypStringComp mode = kStringCompExact) const;

    bool operator==(const PMBString& o) const { return CompareTo(o) == 0; }
    bool operator!=(const PMBString& o) const { return CompareTo(o) != 0; }
    PMBString operator+(const PMBString& o) const;
    PMBString& operator+=(const PMBString& o);

private:
    void MakeUnique();
    PSmartPtr<PMBStringData> itsText;
};

using PString = PMBString;

TESSALINE_API PMBString SIntToPString(long value);
TESSALINE_API PMBString UIntToPString(unsigned long value);

#endif
