// The library's use count, its list of working files to delete at shutdown, and the
// entry items.
//
// The count and the list stay the plain exported statics they always were; one lock
// guards every change and every reading of them here. The clean-up runs under that
// same lock, so a constructor on another thread (whose TessalineInitialize takes the
// lock first) waits until it is done: it can never start composing in a folder that
// the clean-up is about to delete, and no count step is lost between two threads.
#include "PSendMail.h"

#include <Poco/Net/Net.h>

#include <mutex>

long PSendMail::isInitialized = 0;
NFSObjectRefList PSendMail::itsTempFileList;

namespace {

// A function static, so that a message object made during static initialisation
// finds it ready.
std::mutex& LifetimeLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

void PSendMail::TessalineInitialize()
{
    std::lock_guard<std::mutex> hold(LifetimeLock());
    if (isInitialized == 0)
        Poco::Net::initializeNetwork();
    ++isInitialized;
}

// Only a step from 1 to 0 ends the library's use: a count taken below 0 by an
// unbalanced call deletes nothing, and coming back up to 0 starts nothing.
void PSendMail::TessalineUnInitialize()
{
    std::lock_guard<std::mutex> hold(LifetimeLock());
    --isInitialized;
    if (isInitialized != 0)
        return;
    Poco::Net::uninitializeNetwork();
    ClearTempFileList();
}

// A path already listed keeps its place: the same working files are recorded again
// with every message that reuses a folder, and the list must not grow with them.
void PSendMail::AddTempFileList(PMBString path)
{
    WINFSObjectRef file(path, true);
    std::lock_guard<std::mutex> hold(LifetimeLock());
    for (unsigned long i = 0; i < itsTempFileList.Count(); ++i)
        if (itsTempFileList.GetAnObject(i).GetData()->Path() == file.GetData()->Path())
            return;
    itsTempFileList.AddAnObjectHead(file);
}

// Newest first. A file that is gone is skipped and one that cannot be deleted stays
// where it is; neither keeps the others from going, and the list always ends empty.
// Called with the lock held.
void PSendMail::ClearTempFileList()
{
    while (itsTempFileList.Count() > 0) {
        try {
            NFSObjectRef file = itsTempFileList.GetAnObject(0);
            if (file.Exists(true))
                file.Delete(false);
        } catch (...) {
        }
        itsTempFileList.RemoveAnIdx(0);
    }
}

extern "C" {
TESSALINE_API int nTessaline = 0;

TESSALINE_API int fnTessaline()
{
    return 42;
}
}

CTessaline::CTessaline() = default;

CTessaline& CTessaline::operator=(const CTessaline&)
{
    return *this;
}
