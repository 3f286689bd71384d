// What the queue tells besides its answer: after a call that succeeded, a LastError
// is what a repair of its damaged store lost (NMailQueue.h). Only the call that came
// upon the damage tells it, so the command that made that call says so and ends
// with 66 (the queue's file could not be read whole): once, and never silently.
#ifndef TESSALINE_TOOLS_QUEUEREPAIR_H
#define TESSALINE_TOOLS_QUEUEREPAIR_H

#include "ExitStatus.h"

#include "NMailQueue.h"

#include <iostream>

namespace tool {

class QueueRepair {
public:
    explicit QueueRepair(const char* command) : itsCommand(command) {}
    // After each call of queue that succeeded.
    void Note(const NMailQueue& queue)
    {
        if (queue.LastError().IsEmpty())
            return;
        std::cerr << "tessaline " << itsCommand << ": " << queue.LastError().Std() << "\n";
        itsFound = true;
    }
    // The command's status: 66 instead of a success once a repair was told.
    int Status(int status) const { return itsFound && status == kSuccess ? ExitStatusOf(PFailureKind::kFile) : status; }

private:
    const char* itsCommand;
    bool itsFound = false;
};

}  // namespace tool

#endif
