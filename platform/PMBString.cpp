/*
 * Implements copy-on-write byte strings: a PMBString holds one counted reference to a
 * PMBStringData, and its constructors pick either a new payload or the shared empty one. Reads go
 * straight to the payload's bytes. Edits of the bytes end in the Insert that takes a PMBString,
 * which calls MakeUnique first so that other holders keep their text; += and + are built on it. A
 * constructed string always holds a payload, so methods dereference it without a check.
 */
#include "PMBString.h"

#include <algorithm>
#include <cstring>
#include <utility>

const bool gConstStrForceCopy = true;

PSmartData::~PSmartData() = default;

void PSmartData::AddRef() const noexcept { itsRefs.fetch_add(1, std::memory_order_relaxed); }

void PSmartData::Release() const noexcept
{
    // fetch_sub returns the count before the drop, so 1 means no holder is left. The
    // acquire-release order makes the other holders' earlier accesses complete before the delete.
    if (itsRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

long PSmartData::RefCount() const noexcept { return itsRefs.load(std::memory_order_relaxed); }

class PMBStringData : public PSmartData {
public:
    explicit PMBStringData(std::string b) : bytes(std::move(b)) {}
    std::string bytes;
};

namespace {
// Every empty string shares one payload, so default construction allocates nothing
// after the first.
PMBStringData* EmptyData()
{
    static PMBStringData* empty = [] {
        auto* d = new PMBStringData(std::string());
        d->AddRef();   // never released: outlives every static string
        return d;
    }();
    return empty;
}
}

PMBString::PMBString() { itsText.AssignTo(EmptyData()); }

PMBString::PMBString(const char* text, bool)
{
    if (text && *text)
        itsText.AssignTo(new PMBStringData(std::string(text)));
    else
        itsText.AssignTo(EmptyData());
}

PMBString::PMBString(const char* bytes, unsigned long length)
{
    if (bytes && length)
        itsText.AssignTo(new PMBStringData(std::string(bytes, length)));
    else
        itsText.AssignTo(EmptyData());
}

PMBString::PMBString(const std::string& bytes)
{
    if (bytes.empty())
        itsText.AssignTo(EmptyData());
    else
        itsText.AssignTo(new PMBStringData(bytes));
}

PMBString::PMBString(std::string&& bytes)
{
    if (bytes.empty())
        itsText.AssignTo(EmptyData());
    else
        itsText.AssignTo(new PMBStringData(std::move(bytes)));
}

PMBString::PMBString(const PMBString& other) = default;
PMBString& PMBString::operator=(const PMBString& other) = default;
PMBString::~PMBString() = default;

void PMBString::MakeUnique()
{
    // The shared empty payload carries EmptyData's own reference besides the holder's, so its
    // count is at least 2 and it is copied here, never edited in place for every empty string.
    if (itsText->RefCount() > 1)
        itsText.AssignTo(new PMBStringData(itsText->bytes));
}

PMBString::operator const char*() const { return itsText->bytes.c_str(); }
const char* PMBString::Data() const { return itsText->bytes.c_str(); }
std::string PMBString::Std() const { return itsText->bytes; }
unsigned long PMBString::Length() const { return itsText->bytes.size(); }

char PMBString::CharAt(unsigned long index) const
{
    const std::string& b = itsText->bytes;
    return index < b.size() ? b[index] : '\0';
}

unsigned long PMBString::FindForward(const char* text, unsigned long start, TypStringComp mode) const
{
    return FindForward(PMBString(text), start, mode);
}

unsigned long PMBString::FindForward(const PMBString& text, unsigned long start, TypStringComp) const
{
    const std::string& b = itsText->bytes;
    if (start > b.size())
        return b.size();
    std::string::size_type at = b.find(text.itsText->bytes, start);
    return at == std::string::npos ? b.size() : at;
}

unsigned long PMBString::FindBackward(const PMBString& text, unsigned long start, TypStringComp) const
{
    const std::string& b = itsText->bytes;
    // rfind takes the last index at which a match may begin: in "abcabc", start 3 finds "abc" at
    // 3, start 2 finds it at 0.
    std::string::size_type from = start >= b.size() ? std::string::npos : start;
    std::string::size_type at = b.rfind(text.itsText->bytes, from);
    return at == std::string::npos ? b.size() : at;
}

PMBString PMBString::Mid(unsigned long start, unsigned long count) const
{
    const std::string& b = itsText->bytes;
    // substr throws for a start beyond the end, so this test must come first; count needs no
    // clamp, as substr stops at the end.
    if (start >= b.size() || count == 0)
        return PMBString();
    return PMBString(b.substr(start, count));
}

PMBString& PMBString::Insert(const PMBString& text, unsigned long pos)
{
    if (text.Length() == 0)
        return *this;
    MakeUnique();
    std::string& b = itsText->bytes;
    b.insert(std::min<unsigned long>(pos, b.size()), text.itsText->bytes);
    return *this;
}

PMBString& PMBString::Insert(const char* text, unsigned long pos) { return Insert(PMBString(text), pos); }

PMBString& PMBString::Insert(long code, unsigned long pos)
{
    char c = static_cast<char>(static_cast<unsigned char>(code & 0xFF));
    // The unsigned long 1 selects the constructor that takes a length, so c needs no terminator
    // and a 0 byte is inserted like any other. Code 0x141 inserts 0x41.
    return Insert(PMBString(&c, 1ul), pos);
}

int PMBString::CompareTo(const PMBString& other, TypStringComp) const
{
    const std::string& a = itsText->bytes;
    const std::string& b = other.itsText->bytes;
    std::size_t n = std::min(a.size(), b.size());
    // memcmp compares bytes as unsigned, so 0x80 sorts after 0x7F. Equal prefixes fall through to
    // the lengths, making "ab" less than "abc".
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

PMBString PMBString::operator+(const PMBString& o) const
{
    PMBString r(*this);
    r += o;
    return r;
}

// Length() is taken before the insertion, so s += s turns "ab" into "abab".
PMBString& PMBString::operator+=(const PMBString& o) { return Insert(o, Length()); }

PMBString SIntToPString(long value) { return PMBString(std::to_string(value)); }
PMBString UIntToPString(unsigned long value) { return PMBString(std::to_string(value)); }
