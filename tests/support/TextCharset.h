// The host's "Text charset", as a test sets it in its own preference tree.
//
// The tests write their texts as UTF-8 literals. Unset, the setting means the
// system's charset, which on Windows is the ANSI code page's: a test whose texts
// must read right everywhere names UTF-8, as a UTF-8 host would.
#ifndef TESSALINE_TEST_TEXTCHARSET_H
#define TESSALINE_TEST_TEXTCHARSET_H

#include "NPrefSection.h"
#include "config/Sections.h"

#include <string>

namespace tessaline {
namespace test {

inline void SetTextCharset(const std::string& charset)
{
    const PMBString value(charset);
    tessaline::config::LibrarySection().SetStringEntry(PMBString("Text charset"), &value);
}

}  // namespace test
}  // namespace tessaline

#endif
