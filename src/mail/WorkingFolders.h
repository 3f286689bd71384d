// The folders that hold the working files of the messages being composed.
//
// Each HTML or photo message gets a folder of its own inside the outbox, made
// afresh by this process (named after the process and a counter), so that no two
// messages alive at once, in one process or in several, ever share a working file,
// and each process's clean-up finds only its own files. Inside the folder the
// files keep their configured names: the working HTML's relative references to
// its decorations stay valid for a host that shows the file.
//
// A copy of a message shares its original's folder. When the last object using a
// folder is gone, the folder is emptied and handed to the next new message: a host
// composing one mail after another keeps using one folder, as it used one set of
// names before, and neither the outbox nor the list of files to delete grows.
// Folders that a killed process left behind are removed when a new folder is made
// (platform::RemoveAbandonedDirectories).
// Internal; not installed. Threads: every function may be called from any thread
// at once; the list is guarded inside.
#ifndef TESSALINE_MAIL_WORKINGFOLDERS_H
#define TESSALINE_MAIL_WORKINGFOLDERS_H

#include <string>

namespace tessaline {
namespace mail {

// outbox and the result are in the host's form, ending with the separator. Throws
// std::runtime_error, naming the outbox and the cause, when no folder can be had.
std::string AcquireWorkingFolder(const std::string& outbox);
// Makes folder again when it is gone (the clean-up removed it while its object
// lived on); throws std::runtime_error when it cannot.
void ReadyWorkingFolder(const std::string& folder);
// One more object (a copy) uses folder.
void ShareWorkingFolder(const std::string& folder);
// One object less uses folder; a folder not handed out here is ignored.
void ReleaseWorkingFolder(const std::string& folder);

}  // namespace mail
}  // namespace tessaline

#endif
