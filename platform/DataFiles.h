// Where the library keeps data of its own beside the host's preference tree (the
// tree itself, the send queue), and how such a file is named to SQLite.
#ifndef TESSALINE_DATAFILES_H
#define TESSALINE_DATAFILES_H

#include <string>

namespace tessaline {
namespace platform {

// Makes every missing directory on the way to file (its parent included), private
// to the user. Throws std::runtime_error naming the directory and the cause;
// `what` says whose directory it is ("preference", ...).
void MakeParentDirectories(const std::string& file, const std::string& what);

// Makes file, empty and private to the user, when it is missing, with the
// directories on the way (MakeParentDirectories); a file that is there keeps its
// content, and where others may read or write it, it is made private (a file the
// user does not own cannot be, and throws). Throws std::runtime_error naming the
// file and the cause; `what` says what the file is ("send queue", ...).
void MakePrivateFile(const std::string& file, const std::string& what);
// Whether something is at path.
bool FileExists(const std::string& path);

// The file called name in the directory of file ("" when file is "").
std::string FileBeside(const std::string& file, const std::string& name);

// The name SQLite takes for a native path: UTF-8 (on Windows the host's paths are
// in the ANSI code page).
std::string SqliteFileName(const std::string& file);

}  // namespace platform
}  // namespace tessaline

#endif
