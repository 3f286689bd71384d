#include "queue/QueueStore.h"

#include "DataFiles.h"
#include "FileLock.h"
#include "PlatformFiles.h"
#include "Util.h"

#include <Poco/DigestEngine.h>
#include <Poco/SHA1Engine.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <utility>


// Why SQLite and not a file per message: one transaction makes a message's bytes
// and its state appear together or not at all, and the rollback journal gives the
// write-then-rename guarantee without a directory of half-written files to sweep
// after a crash. A photo mail of a few megabytes is one BLOB; SQLite's overflow
// pages hold it without a size limit that matters here (1 GB by default).
//
// AUTOINCREMENT: ids are never reused, so "drop 7" typed from an old listing can
// never remove a newer message that took the number.

namespace tessaline {
namespace queue {

namespace {

constexpr int kBusyTimeoutMs = 10000;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS queued ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " created INTEGER NOT NULL,"
    " message_id TEXT NOT NULL,"
    " sender TEXT NOT NULL,"
    " recipients TEXT NOT NULL,"
    " utf8_address TEXT NOT NULL,"
    " server TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " checksum TEXT NOT NULL,"
    " bytes BLOB NOT NULL,"
    " tries INTEGER NOT NULL,"
    " next_try INTEGER NOT NULL,"
    " failed INTEGER NOT NULL,"
    " last_reason TEXT NOT NULL);";

// A try's outcome, apart from the message: an update of the row above rewrites it
// whole, bytes and all, which took twice the largest message in free space and so
// failed on the full disk that sending would have emptied. A row here stands in
// for the four columns of the same name of its message.
const char* const kTries =
    "CREATE TABLE IF NOT EXISTS tries ("
    " id INTEGER PRIMARY KEY,"
    " tries INTEGER NOT NULL,"
    " next_try INTEGER NOT NULL,"
    " failed INTEGER NOT NULL,"
    " last_reason TEXT NOT NULL);";

// The steps of the store's layout, each taking it from the version before to its
// own (PRAGMA user_version counts them). A file from before the count is version 0:
// its table is the first step's, which the step's IF NOT EXISTS leaves as it is. A
// later layout is one more step here (ALTER TABLE, a new table), never a change of
// an old one: a file of any earlier version must come up to this one.
const char* const kMigrations[] = {
    kSchema,   // 1: the queued messages
    kTries,    // 2: each try's outcome in a table of its own
};
constexpr int kLayoutVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);

// A message's row with its tries, for SELECT ... FROM kMessages.
const char* const kColumns =
    "q.id, q.created, q.message_id, q.sender, q.recipients, q.server, q.size, coalesce(t.tries, q.tries),"
    " coalesce(t.next_try, q.next_try), coalesce(t.failed, q.failed), coalesce(t.last_reason, q.last_reason),"
    " q.utf8_address";
const char* const kMessages = " FROM queued q LEFT JOIN tries t ON t.id = q.id";
// The same for a store made before tries had a table of their own (a damaged one
// being salvaged may never have been opened for writing since).
const char* const kMessagesAlone = " FROM queued q LEFT JOIN (SELECT NULL AS id, NULL AS tries, NULL AS next_try,"
                                   " NULL AS failed, NULL AS last_reason) t ON t.id = q.id";

// SQLite found the file damaged: the store is salvaged, then the operation runs again.
struct Corrupt : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The disk (or the file size the process may write) is full.
struct Full : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Room kept beside the store for what sending writes: a try's outcome and a
// removal journal a few pages each, which a disk the queue has filled does not
// have. Given up when such a write finds the disk full, made again by the next
// message queued while there is room.
constexpr std::size_t kReserveBytes = 256 * 1024;

std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Checksum(const StoredMail& mail, const std::string& bytes)
{
    Poco::SHA1Engine sha;
    const std::string envelope = mail.from + "\n" + Joined(mail.recipients) + "\n";
    sha.update(envelope.data(), static_cast<unsigned>(envelope.size()));
    sha.update(bytes.data(), static_cast<unsigned>(bytes.size()));
    return Poco::DigestEngine::digestToHex(sha.digest());
}

// What the file's header says of its length, beside what the file holds. A file
// cut short (a copy interrupted, a disk that filled under a copy) has lost its last
// pages, and SQLite then refuses every page of it, the ones still there included.
struct Length {
    std::uint64_t pageSize = 0;   // 0: the header gives no length to go by
    std::uint64_t pages = 0;
    std::uint64_t held = 0;       // bytes the file holds
    bool CutShort() const { return pageSize != 0 && pages * pageSize > held; }
};

Length LengthOf(const std::string& file)
{
    Length length;
    std::string header;
    try {
        length.held = platform::RequireRegularFile(file);
        header = platform::ReadFileStart(file, 100);
    } catch (const std::exception&) {
        return length;
    }
    if (header.size() < 100 || header.compare(0, 16, std::string("SQLite format 3\0", 16)) != 0)
        return length;
    auto number = [&header](std::size_t at, std::size_t bytes) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value = value << 8 | static_cast<unsigned char>(header[at + i]);
        return value;
    };
    // The page count stands only while the change counter matches the number it
    // was written with (an older writer leaves them apart).
    if (number(24, 4) != number(92, 4))
        return length;
    const std::uint64_t size = number(16, 2);
    length.pageSize = size == 1 ? 65536 : size;
    length.pages = number(28, 4);
    return length;
}

// A copy of a file cut short whose header claims only the whole pages it still
// holds: SQLite reads those, and what stood on the lost ones fails on its own.
void ShortenedCopy(const std::string& file, const Length& length, const std::string& copy)
{
    {
        std::ifstream in(file, std::ios::binary);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        if (!in || !out)
            throw std::runtime_error("cannot copy " + file + " to read what is left of it");
    }
    const std::uint64_t pages = length.held / length.pageSize;
    char count[4];
    for (int i = 0; i < 4; ++i)
        count[i] = static_cast<char>((pages >> (8 * (3 - i))) & 0xFF);
    std::fstream patch(copy, std::ios::binary | std::ios::in | std::ios::out);
    patch.seekp(28);
    patch.write(count, 4);
    if (!patch.flush())
        throw std::runtime_error("cannot write " + copy + " to read what is left of it");
}

}  // namespace

// One open database for the length of one operation; every failure throws,
// Corrupt for damage.
class QueueStore::Database {
public:
    Database(const std::string& file, bool readOnly = false) : itsFile(file)
    {
        if (!readOnly) {
            // Private before SQLite makes it with the umask's mode: the messages are
            // the user's mail. The journal takes the same mode.
            platform::MakePrivateFile(file, "send queue");
        }
        const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
        if (sqlite3_open_v2(platform::SqliteFileName(file).c_str(), &itsDb, flags, nullptr) != SQLITE_OK) {
            const std::string why = itsDb ? sqlite3_errmsg(itsDb) : "out of memory";
            sqlite3_close(itsDb);
            throw std::runtime_error("cannot open the send queue " + file + ": " + why);
        }
        sqlite3_busy_timeout(itsDb, kBusyTimeoutMs);
        try {
            if (readOnly) {
                LayoutVersion();   // refuses a layout of a later version
                return;
            }
            // FULL: the journal and the database are synced at every commit, so a
            // message said to be stored is on the disk, and a removal is final.
            Exec("PRAGMA synchronous = FULL");
            // A removed message's pages are not overwritten with zeros (Debian's
            // SQLite does by default): that journals and writes the whole message
            // once more, room a full disk does not have when sending would empty
            // it. The file is the user's alone; freed pages go to the next message.
            Exec("PRAGMA secure_delete = FAST");
            Migrate();
        } catch (...) {
            sqlite3_close(itsDb);   // no destructor runs for a constructor that throws
            throw;
        }
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database()
    {
        if (itsInTransaction)
            sqlite3_exec(itsDb, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(itsDb);
    }

    // The file's layout version; throws for one of a later version than this
    // program's, which it would not know how to read or could spoil.
    int LayoutVersion()
    {
        Statement s(*this, "PRAGMA user_version");
        const int version = s.Step() ? static_cast<int>(s.Int(0)) : 0;
        if (version > kLayoutVersion)
            throw std::runtime_error("the send queue " + itsFile + " has the layout of a later version (" +
                                     std::to_string(version) + "; this one knows up to " +
                                     std::to_string(kLayoutVersion) + "): use that version, or move the file away");
        return version;
    }

    // Brings the file up to this program's layout, the steps in one transaction
    // (a second process waits for it, then finds nothing left to do).
    void Migrate()
    {
        if (LayoutVersion() == kLayoutVersion)
            return;
        Begin();
        for (int version = LayoutVersion(); version < kLayoutVersion; ++version)
            Exec(kMigrations[version]);
        Exec(("PRAGMA user_version = " + std::to_string(kLayoutVersion)).c_str());
        Commit();
    }

    void Exec(const char* sql)
    {
        char* message = nullptr;
        const int rc = sqlite3_exec(itsDb, sql, nullptr, nullptr, &message);
        const std::string why = message ? message : (rc == SQLITE_OK ? "" : sqlite3_errmsg(itsDb));
        sqlite3_free(message);
        if (rc != SQLITE_OK)
            Fail(rc, why);
    }
    void Begin()
    {
        // IMMEDIATE: the write lock first, so two writers queue up instead of one
        // failing to upgrade its read lock.
        Exec("BEGIN IMMEDIATE");
        itsInTransaction = true;
    }
    void Commit()
    {
        Exec("COMMIT");
        itsInTransaction = false;
    }

    [[noreturn]] void Fail(int rc, const std::string& why) const
    {
        const int primary = rc & 0xFF;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
            throw Corrupt(why);
        if (primary == SQLITE_FULL)
            throw Full("the send queue " + itsFile + ": " + why);
        throw std::runtime_error("the send queue " + itsFile + ": " + why);
    }

    class Statement {
    public:
        Statement(Database& db, const std::string& sql) : itsDb(db)
        {
            const int rc = sqlite3_prepare_v2(db.itsDb, sql.c_str(), -1, &itsStmt, nullptr);
            if (rc != SQLITE_OK)
                db.Fail(rc, sqlite3_errmsg(db.itsDb));
        }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        ~Statement() { sqlite3_finalize(itsStmt); }

        Statement& Bind(int index, const std::string& text, bool blob = false)
        {
            const int rc = blob ? sqlite3_bind_blob64(itsStmt, index, text.data(), text.size(), SQLITE_STATIC)
                                : sqlite3_bind_text64(itsStmt, index, text.data(), text.size(), SQLITE_STATIC,
                                                      SQLITE_UTF8);
            return Checked(rc);
        }
        Statement& Bind(int index, std::int64_t value) { return Checked(sqlite3_bind_int64(itsStmt, index, value)); }

        bool Step()   // true while a row is there
        {
            const int rc = sqlite3_step(itsStmt);
            if (rc == SQLITE_ROW)
                return true;
            if (rc != SQLITE_DONE)
                itsDb.Fail(rc, sqlite3_errmsg(itsDb.itsDb));
            return false;
        }
        std::int64_t Int(int column) const { return sqlite3_column_int64(itsStmt, column); }
        std::string Bytes(int column) const
        {
            const void* p = sqlite3_column_blob(itsStmt, column);
            const int n = sqlite3_column_bytes(itsStmt, column);
            return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
        }

        // The columns of kColumns from the first on.
        StoredMail Mail(int first = 0) const
        {
            StoredMail m;
            m.id = Int(first);
            m.created = static_cast<std::uint64_t>(Int(first + 1));
            m.messageId = Bytes(first + 2);
            m.from = Bytes(first + 3);
            m.recipients = Split(Bytes(first + 4));
            m.server = Bytes(first + 5);
            m.size = static_cast<std::uint64_t>(Int(first + 6));
            m.tries = static_cast<unsigned long>(Int(first + 7));
            m.nextTry = static_cast<std::uint64_t>(Int(first + 8));
            m.failed = Int(first + 9) != 0;
            m.lastReason = Bytes(first + 10);
            m.utf8Address = Bytes(first + 11);
            return m;
        }

    private:
        Statement& Checked(int rc)
        {
            if (rc != SQLITE_OK)
                itsDb.Fail(rc, sqlite3_errmsg(itsDb.itsDb));
            return *this;
        }
        Database& itsDb;
        sqlite3_stmt* itsStmt = nullptr;
    };

    // Inserts a row as it stands, id included when not 0.
    std::int64_t Insert(const StoredMail& m, const std::string& checksum, const std::string& bytes)
    {
        Statement s(*this,
                    "INSERT INTO queued (id, created, message_id, sender, recipients, server, size, checksum, bytes,"
                    " tries, next_try, failed, last_reason, utf8_address) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9,"
                    " ?10, ?11, ?12, ?13, ?14)");
        const std::string recipients = Joined(m.recipients);
        if (m.id != 0)
            s.Bind(1, m.id);
        s.Bind(2, static_cast<std::int64_t>(m.created)).Bind(3, m.messageId).Bind(4, m.from).Bind(5, recipients);
        s.Bind(6, m.server).Bind(7, static_cast<std::int64_t>(bytes.size())).Bind(8, checksum).Bind(9, bytes, true);
        s.Bind(10, static_cast<std::int64_t>(m.tries)).Bind(11, static_cast<std::int64_t>(m.nextTry));
        s.Bind(12, m.failed ? 1 : 0).Bind(13, m.lastReason).Bind(14, m.utf8Address);
        s.Step();
        return sqlite3_last_insert_rowid(itsDb);
    }

    int Changes() const { return sqlite3_changes(itsDb); }

private:
    std::string itsFile;
    sqlite3* itsDb = nullptr;
    bool itsInTransaction = false;
};

QueueStore::QueueStore(std::string file) : itsFile(std::move(file)) {}

template <class F>
auto QueueStore::Run(F&& operation)
{
    try {
        Database db(itsFile);
        return operation(db);
    } catch (const Corrupt& e) {
        Salvage(e.what());
    }
    Database db(itsFile);
    return operation(db);
}

std::int64_t QueueStore::Add(const StoredMail& mail, const std::string& bytes, std::uint64_t limit)
{
    return Run([&](Database& db) {
        db.Begin();
        Database::Statement total(db, "SELECT total(size) FROM queued");
        total.Step();
        const std::uint64_t held = static_cast<std::uint64_t>(total.Int(0));
        if (held + bytes.size() > limit)
            throw std::runtime_error("the message (" + platform::ReadableSize(bytes.size()) +
                                     ") does not fit into the send queue: it holds " + platform::ReadableSize(held) +
                                     " of at most " + platform::ReadableSize(limit) +
                                     " (the setting \"Queue size limit (KB)\"); nothing was queued");
        StoredMail fresh = mail;
        fresh.id = 0;
        const std::int64_t id = db.Insert(fresh, Checksum(mail, bytes), bytes);
        db.Commit();
        KeepReserve();
        return id;
    });
}

void QueueStore::KeepReserve()
{
    const std::string reserve = itsFile + ".reserve";
    if (platform::FileExists(reserve))
        return;
    std::ofstream out(reserve, std::ios::binary | std::ios::trunc);
    out << std::string(kReserveBytes, '\0');
    out.close();
    if (!out)
        std::remove(reserve.c_str());   // no room for it now; the next message tries again
}

template <class F>
auto QueueStore::Sending(F&& write)
{
    try {
        return Run(write);
    } catch (const Full&) {
        if (std::remove((itsFile + ".reserve").c_str()) != 0)
            throw;
    }
    return Run(write);
}

std::vector<StoredMail> QueueStore::List()
{
    return Run([&](Database& db) {
        std::vector<StoredMail> mails;
        Database::Statement s(db, std::string("SELECT ") + kColumns + kMessages + " ORDER BY q.created, q.id");
        while (s.Step())
            mails.push_back(s.Mail());
        return mails;
    });
}

bool QueueStore::Read(std::int64_t id, StoredMail* mail, std::string* bytes)
{
    return Run([&](Database& db) {
        Database::Statement s(db, std::string("SELECT ") + kColumns + ", q.checksum, q.bytes" + kMessages +
                                      " WHERE q.id = ?1");
        s.Bind(1, id);
        if (!s.Step())
            return false;
        *mail = s.Mail();
        *bytes = s.Bytes(13);
        if (Checksum(*mail, *bytes) != s.Bytes(12))
            throw Damaged("its stored bytes no longer match what was queued (the store was damaged)");
        return true;
    });
}

bool QueueStore::Update(const StoredMail& mail)
{
    return Sending([&](Database& db) {
        Database::Statement s(db, "INSERT OR REPLACE INTO tries (id, tries, next_try, failed, last_reason)"
                                  " SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS (SELECT 1 FROM queued WHERE id = ?1)");
        s.Bind(1, mail.id).Bind(2, static_cast<std::int64_t>(mail.tries));
        s.Bind(3, static_cast<std::int64_t>(mail.nextTry)).Bind(4, mail.failed ? 1 : 0).Bind(5, mail.lastReason);
        s.Step();
        return db.Changes() > 0;
    });
}

bool QueueStore::Remove(std::int64_t id)
{
    return Sending([&](Database& db) {
        db.Begin();
        Database::Statement s(db, "DELETE FROM queued WHERE id = ?1");
        s.Bind(1, id).Step();
        const bool removed = db.Changes() > 0;
        Database::Statement tries(db, "DELETE FROM tries WHERE id = ?1");
        tries.Bind(1, id).Step();
        db.Commit();
        return removed;
    });
}

void QueueStore::Check()
{
    if (!platform::FileExists(itsFile))
        return;
    Run([&](Database& db) {
        Database::Statement s(db, "PRAGMA quick_check");
        std::string findings;
        while (s.Step()) {
            std::string line = s.Bytes(0);
            if (line == "ok")
                continue;
            for (char& c : line)
                if (c == '\n')
                    c = ' ';
            findings += (findings.empty() ? "" : "; ") + line;
        }
        // The first findings say enough; a badly damaged file has hundreds.
        if (findings.size() > 300)
            findings = findings.substr(0, 300) + "...";
        if (!findings.empty())
            throw Corrupt(findings);
        return 0;
    });
}

std::string QueueStore::TakeSalvageReport()
{
    return std::exchange(itsSalvageReport, std::string());
}

// Each id up to the highest ever given is looked up on its own: a lookup walks the
// table's tree from its root, so a damaged page costs the rows on it and no more,
// where one scan of the table would stop at the first damaged page.
void QueueStore::Salvage(const std::string& cause)
{
    platform::FileLock repair;
    if (!repair.TryLock(itsFile + ".repair-lock"))
        throw std::runtime_error("the send queue " + itsFile + " is damaged (" + cause +
                                 ") and being repaired by another process; try again");
    const std::string fresh = itsFile + ".salvage";
    std::remove(fresh.c_str());
    std::remove((fresh + "-journal").c_str());
    std::size_t kept = 0, lost = 0;
    bool counted = false;   // the highest id given is known, so every lost one is counted
    const Length length = LengthOf(itsFile);
    const std::string shortened = itsFile + ".salvage-source";
    std::string source = itsFile;
    if (length.CutShort()) {
        ShortenedCopy(itsFile, length, shortened);
        source = shortened;
    }
    {
        Database target(fresh);
        target.Begin();
        std::int64_t highest = 0;
        try {
            Database damaged(source, true);
            try {
                Database::Statement seq(damaged, "SELECT seq FROM sqlite_sequence WHERE name = 'queued'");
                if (seq.Step())
                    highest = seq.Int(0);
                counted = true;
            } catch (const std::exception&) {
            }
            const char* messages = kMessagesAlone;
            try {
                Database::Statement tries(damaged, "SELECT 1 FROM sqlite_master WHERE name = 'tries'");
                if (tries.Step())
                    messages = kMessages;
            } catch (const std::exception&) {
            }
            try {
                Database::Statement ids(damaged, "SELECT id FROM queued ORDER BY id");
                while (ids.Step())
                    highest = std::max(highest, ids.Int(0));
                counted = true;
            } catch (const std::exception&) {
            }
            for (std::int64_t id = 1; id <= highest; ++id) {
                try {
                    Database::Statement row(damaged, std::string("SELECT ") + kColumns + ", q.checksum, q.bytes" +
                                                         messages + " WHERE q.id = ?1");
                    row.Bind(1, id);
                    if (!row.Step())
                        continue;
                    target.Insert(row.Mail(), row.Bytes(12), row.Bytes(13));
                    ++kept;
                } catch (const std::exception&) {
                    ++lost;
                }
            }
        } catch (const std::exception&) {
            // Not even its header can be read: nothing of it can be kept.
        }
        // The numbers given before the damage stay given.
        Database::Statement raise(target, "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = 'queued'");
        raise.Bind(1, highest).Step();
        if (target.Changes() == 0) {
            Database::Statement first(target, "INSERT INTO sqlite_sequence (name, seq) VALUES ('queued', ?1)");
            first.Bind(1, highest).Step();
        }
        target.Commit();
    }
    if (source != itsFile)
        std::remove(shortened.c_str());
    const std::string aside = itsFile + ".damaged-" + std::to_string(std::time(nullptr));
    if (std::rename(itsFile.c_str(), aside.c_str()) != 0 || std::rename(fresh.c_str(), itsFile.c_str()) != 0)
        throw std::runtime_error("the send queue " + itsFile + " is damaged (" + cause +
                                 ") and cannot be replaced by its salvaged copy: " + std::strerror(errno));
    // A journal left by the damaged file belongs to it, not to the salvaged copy.
    std::rename((itsFile + "-journal").c_str(), (aside + "-journal").c_str());
    const std::string why =
        length.CutShort() ? "it is cut short: it holds " + platform::ReadableSize(length.held) + " of its " +
                                platform::ReadableSize(length.pages * length.pageSize) + ", the other " +
                                platform::ReadableSize(length.pages * length.pageSize - length.held) +
                                " could not be read"
                          : cause;
    const std::string report =
        "the send queue " + itsFile + " was damaged (" + why + "): " + std::to_string(kept) +
        (kept == 1 ? " message was" : " messages were") + " kept, " +
        (counted ? std::to_string(lost) + " could not be read" : "how many more it held cannot be told") +
        "; the damaged file is kept as " + aside;
    // Every repair an operation made is told, not only its last.
    itsSalvageReport += (itsSalvageReport.empty() ? "" : "; ") + report;
}

}  // namespace queue
}  // namespace tessaline
