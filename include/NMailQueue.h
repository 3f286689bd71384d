// NMailQueue: the send-later queue, so that a mail written without a network goes
// out when a server answers again.
//
// What it promises: a message Enqueue said yes to is sent at least once and never
// lost. It stays in the queue until a server has accepted it (a 250 to the end of
// its data) and is removed only then; a refusal keeps it with the reason. A second
// copy can reach the recipients in one case only: the process ended (a crash, a
// kill, a power cut) after the server accepted the message and before the queue
// recorded it. The copy is the same message, byte for byte, with the same
// Message-ID, so that a receiver that keeps track of them can tell.
//
// What is stored: the complete message as it will travel, built when it is queued
// (photo, decorations and template included; the outbox may be cleaned at once),
// its envelope (the bare sender and every recipient of To, Cc and Bcc), the server
// record it was queued for ("address:port", shown to the user), the time it was
// queued, the tries so far and the reason the last one did not send it. Nothing is
// kept of the password or the token: the host hands them to the NMailServer it
// sends through, as for any delivery.
//
// Where: the SQLite file "send-queue.sqlite3" beside the preference tree (see
// NPrefSection::StoreFile; docs/queue.md), private to the user. Every change is one
// transaction synced to the disk before the call returns; a process killed at any
// moment leaves the queue as it was before or after the change. A store found
// damaged is repaired: the messages that can still be read are kept, the damaged
// file is kept beside it, and LastError() of that call tells what was lost.
//
// Retries: a temporary failure (the server cannot be reached, a 4xx reply, a lost
// connection) makes the message wait 1, 5, 15, then every 60 minutes (the setting
// "Retry delays (minutes)"); a refusal for good (a 5xx reply to its sender, a
// recipient or its data, or a size over the server's limit) keeps it as failed: it
// is not tried again until the host calls SendNow or Drop.
//
// Limits: the messages together take at most the setting "Queue size limit (KB)"
// (256 MB by default); a message that does not fit is refused by Enqueue with the
// reason, as is one that cannot be written (a full disk), and the queue stays as
// it was.
//
// Errors: nothing here throws; an operation that fails returns false with the
// reason in LastError(). Threads: one object is used by one thread at a time;
// distinct objects (in one process or several) may work on the queue at once, and
// only one SendQueued at a time in the whole system sends (a lock the system gives
// up when its holder ends, however it ends).
#ifndef TESSALINE_NMAILQUEUE_H
#define TESSALINE_NMAILQUEUE_H

#include "PFailureKind.h"
#include "PMBString.h"
#include "TessalineExport.h"

#include <cstdint>
#include <vector>

class NMailServer;
class PSendMail;

// One message of the queue, as List gives it. Plain data.
struct NQueuedMail {
    unsigned long long itsId = 0;   // the queue's number for it, never given twice
    std::uint64_t itsCreated = 0;   // when it was queued, seconds since 1970 UTC
    PMBString itsMessageId;         // its Message-ID field, with the angle brackets
    PMBString itsFrom;              // the envelope sender
    PMBString itsRecipients;        // the envelope recipients, separated by ", "
    PMBString itsServer;            // "address:port" of the record it was queued for ("" for none)
    std::uint64_t itsSize = 0;      // bytes of the stored message
    unsigned long itsTries = 0;     // sends begun so far
    std::uint64_t itsNextTry = 0;   // when SendQueued takes it next, seconds since 1970 UTC; 0 when failed
    bool itsFailed = false;         // refused for good; waits for SendNow or Drop
    PMBString itsLastReason;        // why the last try did not send it; "" before the first
};

// The send-later queue (see the top of this file).
class TESSALINE_API NMailQueue {
public:
    NMailQueue();   // names the queue; opens nothing yet
    ~NMailQueue();
    NMailQueue(const NMailQueue&) = delete;
    NMailQueue& operator=(const NMailQueue&) = delete;

    // Builds the message (as BuildMessage does: fields, a new Message-ID, a Date
    // when none is set) and stores it with its envelope, due at once; server's
    // current record is remembered as the one it was meant for (nullptr or an empty
    // list: none). True only once the message is on the disk; *id (when given) is
    // its number. False, with nothing stored, when the message cannot be built
    // (the mail's LastError), does not fit into the size limit, or cannot be
    // written. Connects to nothing.
    bool Enqueue(PSendMail& mail, const NMailServer* server, unsigned long long* id = nullptr);

    // Sends every message that is due (all that are not failed, when ignoreDelays),
    // oldest first, over one SMTP session (as PMailSession holds one) with server's
    // current record and the secrets it holds, blocking until done. Each message accepted is removed; each refused for good
    // is kept as failed; each that met a temporary failure waits for its next try.
    // A failure that is the server's (it cannot be reached, greeted or logged into)
    // ends the round: the messages after it get the same reason and wait too.
    // True when every message tried was sent (none due: true); false otherwise, with
    // LastError() saying what happened, and false at once, sending nothing, when
    // another SendQueued holds the queue or server is nullptr. The counts below
    // tell what is left.
    bool SendQueued(NMailServer* server, bool ignoreDelays = false);
    // After SendQueued: the messages it sent (and removed).
    unsigned long SentCount() const { return itsSent; }
    // After SendQueued: the messages left in the queue waiting for a try (due or not).
    unsigned long WaitingCount() const { return itsWaiting; }
    // After SendQueued: the messages left in the queue as refused for good.
    unsigned long FailedCount() const { return itsFailed; }

    // Every message in the queue, oldest first, into *mails (replacing what it held).
    bool List(std::vector<NQueuedMail>* mails);
    // Removes the message for good. False when the queue has no message id.
    bool Drop(unsigned long long id);
    // Makes the message due at once, a failed one included (it is tried again at
    // the next SendQueued). False when the queue has no message id.
    bool SendNow(unsigned long long id);

    // Why the last operation failed ("" after one that succeeded); and, after its
    // own outcome, what a repair of a damaged store lost, whichever operation found
    // the damage (Enqueue, SendQueued, List, Drop, SendNow), told by that one call
    // only: an operation that succeeded with a LastError has repaired the store.
    // Never holds a secret.
    const PMBString LastError() const;
    // The kind of that failure (PFailureKind.h); kNone when the operation succeeded,
    // whatever a repair report says. After a false SendQueued: the kind of the first
    // failure of the round, as SendMail would give it for that message (kRefused for
    // one refused for good, kNoServer, kLogin or kTemporary for a server that cannot
    // take it now), kTemporary while another sender holds the queue, kSettings for a
    // setting that cannot work; kFile when the queue's file cannot be read or
    // written; kMessage for a message number the queue does not hold; Enqueue: the
    // mail's kind when it cannot be built.
    PFailureKind LastErrorKind() const;
    // Its step (PFailureKind.h), beside the kind: after a false SendQueued the step
    // of the round's first failure; kFile for the queue's file, kMessage for a number
    // it does not hold; kNone whenever the kind is.
    PFailureStep LastErrorStep() const;
    // The queue's file (native path); "" when there is no place for it.
    static PMBString StoreFile();

private:
    template <class F>
    bool Guarded(const char* what, F&& operation);
    PMBString itsLastError;
    PFailureKind itsLastErrorKind = PFailureKind::kNone;
    unsigned long itsSent = 0;
    unsigned long itsWaiting = 0;
    unsigned long itsFailed = 0;
    // State added since the members above were laid out, so that the object keeps
    // its size and layout for hosts built before: owned, never null.
    struct Impl;
    Impl* itsImpl;
};

#endif
