// What the fuzz targets share: a private application directory and preference
// tree for the library, made once per process and removed at its end.
#ifndef TESSALINE_FUZZ_FUZZENV_H
#define TESSALINE_FUZZ_FUZZENV_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline {
namespace fuzz {

// Makes <tmp>/tessaline-fuzz-XXXXXX with app/internet/ (the shipped template set),
// prefs.sqlite3 and tmp/, and points CORVANE_HOME, CORVANE_PREFERENCES and TMPDIR
// at them. Returns the directory. Idempotent.
const std::string& PrepareLibraryEnvironment();

// The shipped template file in that environment, which the targets overwrite.
std::string TemplatePath();
std::string SamplePhotoPath();

void WriteWholeFile(const std::string& path, std::string_view bytes);

// The input cut at its first count - 1 NUL bytes into count pieces (the last ones
// empty when there are fewer NULs; the last one holds any further NULs).
std::vector<std::string_view> SplitAtNul(const std::uint8_t* data, std::size_t size, std::size_t count);

}  // namespace fuzz
}  // namespace tessaline

#endif
