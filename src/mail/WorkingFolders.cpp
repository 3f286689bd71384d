#include "mail/WorkingFolders.h"

#include "PlatformFiles.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tessaline {
namespace mail {

namespace {

// A sender killed outright (SIGKILL, power lost) leaves its folder, photo and
// decorations behind for ever; the next new folder takes such folders away once
// nothing has changed in them for this long.
constexpr std::chrono::seconds kAbandonedAge = std::chrono::minutes(10);

struct Folder {
    std::string outbox;
    std::string path;   // host form, ending with the separator
    long users;
};

// Function statics, so that a message object made during static initialisation
// finds them ready, and they outlive it.
std::vector<Folder>& Folders()
{
    static std::vector<Folder> folders;
    return folders;
}

// Guards the list, its entries' counts and the name counter: objects on several
// threads take, share and give back folders at once, and a pointer into the list
// is only good until the next folder is added. Held while a free folder is checked
// and emptied, so that no two threads can be handed the same one.
std::mutex& FoldersLock()
{
    static std::mutex lock;
    return lock;
}

// Called with the lock held.
Folder* Find(const std::string& path)
{
    for (Folder& folder : Folders())
        if (folder.path == path)
            return &folder;
    return nullptr;
}

}  // namespace

std::string AcquireWorkingFolder(const std::string& outbox)
{
    std::lock_guard<std::mutex> hold(FoldersLock());
    std::vector<Folder>& folders = Folders();
    for (auto it = folders.begin(); it != folders.end();) {
        if (it->users != 0 || it->outbox != outbox) {
            ++it;
            continue;
        }
        // A free folder may have gone with a clean-up, or been replaced by
        // something else: only our own directory, emptied, is handed out again.
        const std::string native = platform::NativePath(it->path);
        try {
            if (platform::IsOwnDirectory(native)) {
                platform::EmptyDirectory(native);
                it->users = 1;
                return it->path;
            }
        } catch (const std::runtime_error&) {
        }
        it = folders.erase(it);
    }
    static unsigned long counter = 0;
    platform::RemoveAbandonedDirectories(platform::NativePath(outbox), kAbandonedAge);
    const std::string name = platform::MakeUniqueDirectory(platform::NativePath(outbox), counter);
    folders.push_back({outbox, outbox + name + "\\", 1});
    return folders.back().path;
}

void ReadyWorkingFolder(const std::string& folder)
{
    platform::MakeOwnDirectory(platform::NativePath(folder));
}

void ShareWorkingFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(FoldersLock());
    if (Folder* found = Find(folder))
        ++found->users;
}

void ReleaseWorkingFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(FoldersLock());
    Folder* found = Find(folder);
    if (found && found->users > 0)
        --found->users;
}

}  // namespace mail
}  // namespace tessaline
