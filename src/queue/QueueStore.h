// The send queue's store: one SQLite database beside the preference tree, one row
// per message with its complete bytes.
//
// Room: sending must work on a disk the queue has filled, though each write of it
// (a try's outcome, a removal) journals a few pages. A try's outcome is kept apart
// from the message, so that recording it does not rewrite the message's bytes, and
// a reserve file beside the store (".reserve", 256 KB) is given up for such a
// write when the disk is full.
//
// Durability: every change is one transaction through SQLite's rollback journal
// with synchronous=FULL, so a change is on the disk before the call returns and a
// process killed at any moment leaves the store as it was before or after the
// change, never between (the next opener rolls a left journal back). A failed write
// (a full disk) rolls back the same way and leaves the store as it was.
//
// Integrity: each row keeps a SHA-1 of its envelope and bytes, checked whenever a
// message is read for sending; a row whose bytes no longer match is never sent.
// A file SQLite reports as damaged is salvaged: every row that can still be read is
// copied into a fresh store that takes the damaged one's place, and the damaged
// file is kept beside it (".damaged-<time>") for whoever wants to look. What was
// lost is reported through TakeSalvageReport().
//
// Every call opens the database and closes it again, as the preference tree does,
// so a store object holds nothing between calls and distinct objects may be used
// from distinct threads and processes at once. Failures throw std::runtime_error
// naming the file and the cause.
#ifndef TESSALINE_QUEUE_QUEUESTORE_H
#define TESSALINE_QUEUE_QUEUESTORE_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaline {
namespace queue {

// What the store keeps of a message besides its bytes.
struct StoredMail {
    std::int64_t id = 0;                   // never reused, so a stale id names nothing
    std::uint64_t created = 0;             // seconds since 1970 UTC
    std::string messageId;                 // the Message-ID field's text, "" when none
    std::string from;                      // the envelope sender
    std::vector<std::string> recipients;   // the envelope recipients
    std::string utf8Address;               // why it needs SMTPUTF8 (smtp::Needs); "" for not
    std::string server;                    // "address:port" of the record it was queued for
    std::uint64_t size = 0;                // of the bytes
    unsigned long tries = 0;               // sends begun so far
    std::uint64_t nextTry = 0;             // seconds since 1970 UTC
    bool failed = false;                   // refused for good: waits for the host
    std::string lastReason;                // why the last try did not end the message's stay
};

class QueueStore {
public:
    explicit QueueStore(std::string file);

    const std::string& File() const { return itsFile; }

    // Stores a new message (tries 0, due at mail.nextTry) and gives its id. Refused,
    // storing nothing, when the queue's messages and this one together would pass
    // limit bytes.
    std::int64_t Add(const StoredMail& mail, const std::string& bytes, std::uint64_t limit);
    // Every message, oldest first (by creation, then id).
    std::vector<StoredMail> List();
    // The message's row and bytes; false when it is not there (any more). A row
    // whose checksum fails throws Damaged.
    bool Read(std::int64_t id, StoredMail* mail, std::string* bytes);
    // Updates tries, next try, failed and last reason of the row; false when it is gone.
    bool Update(const StoredMail& mail);
    // Removes the message; false when it was not there.
    bool Remove(std::int64_t id);
    // Checks the whole file, salvaging it when SQLite finds it damaged.
    void Check();

    // What the salvages made since the last call found, for the caller to report
    // ("" when there were none); taken, so each is reported once.
    std::string TakeSalvageReport();

    struct Damaged : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

private:
    class Database;
    template <class F>
    auto Run(F&& operation);
    // Run for a write of sending (a try's outcome, a removal): when the disk is
    // full, the reserve beside the store is given up and the write tried again.
    template <class F>
    auto Sending(F&& write);
    // Makes the reserve again when it is gone and there is room for it.
    void KeepReserve();
    void Salvage(const std::string& cause);
    std::string itsFile;
    std::string itsSalvageReport;
};

}  // namespace queue
}  // namespace tessaline

#endif
