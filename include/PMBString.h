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
    PSmartData() = default;   // with no reference: the first holder adds it
    PSmartData(const PSmartData&) = delete;
    PSmartData& operator=(const PSmartData&) = delete;
    // Adds one reference; safe from any thread.
    void AddRef() const noexcept;
    // Drops one reference and deletes the payload when it was the last.
    void Release() const noexcept;
    // The references held now; exact only while no other thread adds or drops one.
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
    PSmartPtr() = default;   // holds nothing
    explicit PSmartPtr(T* p) { AssignTo(p); }   // takes a reference to p (may be nullptr)
    PSmartPtr(const PSmartPtr& o) { AssignTo(o.itsData); }   // shares o's payload
    // Shares o's payload, releasing the one held before.
    PSmartPtr& operator=(const PSmartPtr& o) { AssignTo(o.itsData); return *this; }
    ~PSmartPtr() { AssignTo(nullptr); }
    // Holds p instead (nullptr for nothing): p gains a reference before the old
    // payload loses one, so assigning the payload already held is safe.
    void AssignTo(T* p) {
        if (p) p->AddRef();
        if (itsData) itsData->Release();
        itsData = p;
    }
    T* Get() const { return itsData; }                   // the payload, or nullptr; not a new reference
    T* operator->() const { return itsData; }            // the payload; must hold one
    T& operator*() const { return *itsData; }            // the payload; must hold one
    explicit operator bool() const { return itsData != nullptr; }   // true while it holds a payload

private:
    T* itsData = nullptr;
};
// The host library's other name for PSmartPtr.
template <class T> using SmartPtr = PSmartPtr<T>;

// Comparison modes; every caller uses exact, byte-wise comparison.
enum TypStringComp { kStringCompExact = 0 };

// Passed as the copy flag when the source text is not a literal.
extern TESSALINE_API const bool gConstStrForceCopy;

class PMBStringData;

// A byte string (see the top of this file).
class TESSALINE_API PMBString {
public:
    PMBString();   // empty; allocates nothing
    // From NUL-terminated text; the string never depends on the buffer afterwards,
    // whatever the copy flag says.
    PMBString(const char* text, bool copy = true);
    PMBString(const char* bytes, unsigned long length);   // length bytes, 0 bytes included; nullptr gives ""
    PMBString(const std::string& bytes);                 // a copy of the bytes
    PMBString(std::string&& bytes);                      // takes the bytes over without copying them
    PMBString(const PMBString& other);                   // shares other's bytes until either changes
    PMBString& operator=(const PMBString& other);        // shares other's bytes until either changes
    ~PMBString();

    operator const char*() const;             // the bytes, NUL-terminated; never nullptr
    const char* Data() const;                 // same bytes, not changed by a 0 inside
    std::string Std() const;                  // a copy of the bytes
    unsigned long Length() const;             // in bytes
    bool IsEmpty() const { return Length() == 0; }   // true for Length() 0
    char CharAt(unsigned long index) const;   // 0 beyond the end
    // A template, so that s[0] prefers this over indexing the const char* conversion.
    template <class I>
    char operator[](I index) const { return CharAt(static_cast<unsigned long>(index)); }

    // The index of the first occurrence of text at or after start; Length() when
    // there is none or start lies beyond the end.
    unsigned long FindForward(const char* text, unsigned long start, TypStringComp mode = kStringCompExact) const;
    // As the other FindForward.
    unsigned long FindForward(const PMBString& text, unsigned long start, TypStringComp mode = kStringCompExact) const;
    // The index of the last occurrence of text that begins at or before start
    // (0xFFFFFFFF, or any start not less than Length(), searches from the end);
    // Length() when there is none.
    unsigned long FindBackward(const PMBString& text, unsigned long start = 0xFFFFFFFFul,
                               TypStringComp mode = kStringCompExact) const;

    // At most count characters from start; a count beyond the end gives the rest.
    PMBString Mid(unsigned long start, unsigned long count) const;

    // Insert before pos (Length() appends, 0 prepends); returns this string.
    PMBString& Insert(const PMBString& text, unsigned long pos);
    PMBString& Insert(const char* text, unsigned long pos);   // as the Insert above
    PMBString& Insert(long code, unsigned long pos);         // as the Insert above, one byte: code & 0xFF

    // 0 when equal; otherwise the sign of the first differing byte (unsigned).
    int CompareTo(const PMBString& other, TypStringComp mode = kStringCompExact) const;

    bool operator==(const PMBString& o) const { return CompareTo(o) == 0; }   // the same bytes
    bool operator!=(const PMBString& o) const { return CompareTo(o) != 0; }   // not the same bytes
    PMBString operator+(const PMBString& o) const;   // this string's bytes followed by o's
    PMBString& operator+=(const PMBString& o);       // appends o's bytes; returns this string

private:
    void MakeUnique();
    PSmartPtr<PMBStringData> itsText;
};

// The host library's other name for PMBString.
using PString = PMBString;

// value in decimal, with a leading "-" when negative.
TESSALINE_API PMBString SIntToPString(long value);
// value in decimal.
TESSALINE_API PMBString UIntToPString(unsigned long value);

#endif
