#include "NPrefSection.h"

#include <sqlite3.h>

#include "DataFiles.h"
#include "PlatformFiles.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

// Layout of the store. Every section is a row under its parent (roots under 0,
// whatever their kind: the host has one tree). A key names one entry of a section,
// either a string or an integer: writing one kind replaces the other, and reading
// the other kind finds nothing. Integers are stored as their 64-bit pattern, so
// every unsigned long comes back unchanged.
//
// The database is opened for each operation and closed at its end. That keeps no
// handle across fork() and follows a change of $CORVANE_PREFERENCES at once; the
// cost (well under a millisecond) is small beside what the callers do with a value.
// The rollback journal is kept (no WAL): readers open the file read-only, which WAL
// would not allow without its shared-memory file, and writes are rare.
//
// An operation that reads many entries (a send reads dozens) holds an NPrefReadScope,
// and its reads share one connection: an open costs about 35 system calls, the read
// itself a few. Outside a transaction a SQLite reader takes its shared lock per
// statement and checks the file's change counter each time, so the shared connection
// still sees every committed write; writers drop it all the same, so a write that
// created the store or its tables is met by a fresh open.

namespace {

// Writers wait for each other (a write takes milliseconds). A reader waits only
// briefly: a program that holds the store locked for long must not stall every
// read for seconds; the reader reports the lock instead.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kReadBusyTimeoutMs = 200;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS sections ("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " UNIQUE (parent, name));"
    "CREATE TABLE IF NOT EXISTS entries ("
    " section INTEGER NOT NULL,"
    " key TEXT NOT NULL,"
    " is_integer INTEGER NOT NULL,"
    " text_value TEXT,"
    " int_value INTEGER,"
    " PRIMARY KEY (section, key));";

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};


class Statement;
void DropSharedReader();   // the thread's shared reader, closed before a write

// One operation on the store at a time inside the process, a write for its whole
// transaction, a read for its statements. SQLite's busy handling serves processes
// well, but the threads of one process met each other's locks there: with one
// thread writing in a loop, every reader of six others failed within the 200 ms
// "database is locked" (measured, PrefThreads), where a reader of another process
// did not. Here a reader waits for the writer of the moment instead, however long
// its write takes (bounded by the writer's own busy timeout); reads are microseconds,
// so taking them one at a time costs nothing that shows. Recursive: a read made
// while the same thread writes must not wait for itself.
std::recursive_mutex& StoreLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// One open database for the length of one operation.
class Database {
public:
    // Readers open the file read-only and get an unopened Database when there is
    // none; writers create it (mode 0600) and throw when they cannot.
    static Database ForReading()
    {
        Database db;
        std::string file = NPrefSection::StoreFile();
        if (file.empty() || access(file.c_str(), F_OK) != 0)
            return db;
        // An empty file is a store nothing has been written to yet.
        if (RequireStoreFile(file) == 0)
            return db;
        if (sqlite3_open_v2(tessaline::platform::SqliteFileName(file).c_str(), &db.itsDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            std::string why = db.itsDb ? sqlite3_errmsg(db.itsDb) : "out of memory";
            db.Close();
            throw StoreError("cannot read the preference store " + file + ": " + why);
        }
        sqlite3_busy_timeout(db.itsDb, kReadBusyTimeoutMs);
        if (!db.HasOurTables(file, "cannot read the preference store "))
            db.Close();
        return db;
    }

    // create false: a missing store is not made (there is nothing to delete in it).
    static Database ForWriting(bool create)
    {
        Database db;
        db.itsWriting = std::unique_lock<std::recursive_mutex>(StoreLock());
        std::string file = NPrefSection::StoreFile();
        DropSharedReader();
        if (file.empty())
            throw StoreError("no place for the preference store (HOME is not set)");
        if (!create && access(file.c_str(), F_OK) != 0)
            return db;
        if (access(file.c_str(), F_OK) == 0)
            RequireStoreFile(file);
        if (create) {
            tessaline::platform::MakeParentDirectories(file, "preference");
            // SQLite would create the file with the umask's mode; the preferences may
            // hold server names and user settings, so make it private first. Its
            // journal takes the same mode.
            int fd = tessaline::platform::OpenDescriptor(file, true, 0600);
            if (fd < 0)
                throw StoreError("cannot open the preference store " + file + ": " + std::strerror(errno));
            close(fd);
        }
        if (sqlite3_open_v2(tessaline::platform::SqliteFileName(file).c_str(), &db.itsDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            std::string why = db.itsDb ? sqlite3_errmsg(db.itsDb) : "out of memory";
            db.Close();
            throw StoreError("cannot open the preference store " + file + ": " + why);
        }
        sqlite3_busy_timeout(db.itsDb, kBusyTimeoutMs);
        // Taking the write lock first means two writers queue up instead of both
        // reading and then one failing to upgrade its lock.
        db.Exec("BEGIN IMMEDIATE");
        db.itsInTransaction = true;
        if (!db.HasOurTables(file, "cannot write the preference store "))
            db.Exec(kSchema);
        return db;
    }

    Database() = default;
    Database(Database&& o) noexcept
        : itsDb(std::exchange(o.itsDb, nullptr)),
          itsInTransaction(std::exchange(o.itsInTransaction, false)),
          itsIdle(std::move(o.itsIdle)),
          itsWriting(std::move(o.itsWriting)) {}
    Database& operator=(Database&&) = delete;
    ~Database()
    {
        if (itsInTransaction)
            sqlite3_exec(itsDb, "ROLLBACK", nullptr, nullptr, nullptr);
        Close();
    }

    bool IsOpen() const { return itsDb != nullptr; }
    sqlite3* Handle() const { return itsDb; }

    // The statements of this connection are prepared once and kept, reset, for the
    // next use: parsing the SQL anew for every read cost ~100,000 instructions, a
    // quarter of a photo mail's own work in one `tessaline send` (40 reads). A
    // statement taken twice at once (a read inside another's loop) is prepared twice.
    // Take gives nullptr, with SQLite's reason in the connection, when the SQL
    // cannot be prepared.
    sqlite3_stmt* Take(const char* sql) const
    {
        for (auto it = itsIdle.begin(); it != itsIdle.end(); ++it)
            if (it->first == sql) {
                sqlite3_stmt* stmt = it->second;
                itsIdle.erase(it);
                return stmt;
            }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(itsDb, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return nullptr;
        }
        return stmt;
    }
    // Back after use: reset (its read lock given up) and its values unbound.
    void Give(sqlite3_stmt* stmt) const noexcept
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        try {
            itsIdle.emplace_back(sqlite3_sql(stmt), stmt);
        } catch (...) {
            sqlite3_finalize(stmt);
        }
    }

    void Exec(const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(itsDb, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string why = message ? message : sqlite3_errmsg(itsDb);
            sqlite3_free(message);
            throw StoreError("preference store: " + why);
        }
    }

    void Commit()
    {
        Exec("COMMIT");
        itsInTransaction = false;
    }

private:
    // A FIFO would be waited on for ever, a device read for ever: only a regular
    // file can be the store. Its size.
    static std::uint64_t RequireStoreFile(const std::string& file)
    {
        try {
            return tessaline::platform::RequireRegularFile(file);
        } catch (const std::runtime_error& e) {
            throw StoreError("cannot use the preference store " + file + ": it is not a preference store: " + e.what());
        }
    }

    // Another program's database, or a file of another kind, would otherwise fail
    // at the first query in SQLite's words ("no such table: sections"), and a write
    // would add our tables to it. True when the store has our tables, false when it
    // has no table at all (a database nothing was written to yet).
    bool HasOurTables(const std::string& file, const char* failure)
    {
        sqlite3_stmt* query = nullptr;
        int rc = sqlite3_prepare_v2(itsDb,
                                    "SELECT count(*), coalesce(sum(name IN ('sections', 'entries')), 0)"
                                    " FROM sqlite_master WHERE type = 'table'",
                                    -1, &query, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(query);
        const int tables = rc == SQLITE_ROW ? sqlite3_column_int(query, 0) : 0;
        const int ours = rc == SQLITE_ROW ? sqlite3_column_int(query, 1) : 0;
        const std::string why = rc == SQLITE_ROW ? std::string() : sqlite3_errmsg(itsDb);
        sqlite3_finalize(query);
        if (rc != SQLITE_ROW)
            throw StoreError(std::string(failure) + file + ": " + why);
        if (tables == 0 || ours == 2)
            return tables != 0;
        throw StoreError(std::string(failure) + file +
                         ": it is not a preference store: it holds no preference sections");
    }

    void Close()
    {
        for (auto& idle : itsIdle)
            sqlite3_finalize(idle.second);
        itsIdle.clear();
        if (itsDb)
            sqlite3_close(itsDb);
        itsDb = nullptr;
    }
    sqlite3* itsDb = nullptr;
    bool itsInTransaction = false;
    mutable std::vector<std::pair<std::string, sqlite3_stmt*>> itsIdle;
    std::unique_lock<std::recursive_mutex> itsWriting;   // a writer's hold on StoreLock, given up last
};

// A prepared statement with bound parameters; every failure is a StoreError.
class Statement {
public:
    Statement(const Database& db, const char* sql) : itsDatabase(db), itsDb(db.Handle())
    {
        itsStmt = db.Take(sql);
        if (!itsStmt)
            Fail();
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement()
    {
        if (itsStmt)
            itsDatabase.Give(itsStmt);
    }

    Statement& Bind(int index, const std::string& text)
    {
        if (sqlite3_bind_text(itsStmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            Fail();
        return *this;
    }
    Statement& Bind(int index, std::int64_t value)
    {
        if (sqlite3_bind_int64(itsStmt, index, value) != SQLITE_OK)
            Fail();
        return *this;
    }

    // True while a row is there.
    bool Step()
    {
        int rc = sqlite3_step(itsStmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            Fail();
        return false;
    }

    std::int64_t Int(int column) const { return sqlite3_column_int64(itsStmt, column); }
    std::string Text(int column) const
    {
        const unsigned char* p = sqlite3_column_text(itsStmt, column);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(itsStmt, column)))
                 : std::string();
    }

private:
    [[noreturn]] void Fail() { throw StoreError(std::string("preference store: ") + sqlite3_errmsg(itsDb)); }
    const Database& itsDatabase;
    sqlite3* itsDb;
    sqlite3_stmt* itsStmt = nullptr;
};

// The shared reader of the thread's scopes; nullptr while the thread holds none.
struct ReadScopeState {
    int depth = 0;
    std::unique_ptr<Database> reader;   // open, or empty until the first read
    std::string file;                   // the store it reads
};
thread_local ReadScopeState* tReadScope = nullptr;

void DropSharedReader()
{
    if (tReadScope)
        tReadScope->reader.reset();
}

constexpr std::int64_t kNoSection = -1;
constexpr std::int64_t kRootParent = 0;

std::int64_t ChildId(const Database& db, std::int64_t parent, const std::string& name)
{
    Statement s(db, "SELECT id FROM sections WHERE parent = ?1 AND name = ?2");
    s.Bind(1, parent).Bind(2, name);
    return s.Step() ? s.Int(0) : kNoSection;
}

// The section's id, or kNoSection when some part of the path is missing.
std::int64_t FindSection(const Database& db, const std::vector<std::string>& path)
{
    std::int64_t id = kRootParent;
    for (const std::string& name : path) {
        id = ChildId(db, id, name);
        if (id == kNoSection)
            break;
    }
    return id;
}

std::int64_t MakeSection(const Database& db, const std::vector<std::string>& path)
{
    std::int64_t id = kRootParent;
    for (const std::string& name : path) {
        Statement insert(db, "INSERT OR IGNORE INTO sections (parent, name) VALUES (?1, ?2)");
        insert.Bind(1, id).Bind(2, name).Step();
        id = ChildId(db, id, name);
    }
    return id;
}

// Runs a reader: an absent store or section reads as absent. A store that is there
// but cannot be read (damaged, locked, unreadable) throws, naming the file: taking
// it for empty would hand the caller defaults as if they were the user's settings.
template <class F>
void Read(const std::vector<std::string>& path, F&& read)
{
    const std::lock_guard<std::recursive_mutex> reading(StoreLock());
    std::unique_ptr<Database> own;
    const Database* db = nullptr;
    if (tReadScope && tReadScope->reader && tReadScope->file == NPrefSection::StoreFile()) {
        db = tReadScope->reader.get();
    } else {
        DropSharedReader();
        own = std::make_unique<Database>(Database::ForReading());
        if (!own->IsOpen())
            return;   // a store made later in the scope is opened then
        db = own.get();
        if (tReadScope) {
            tReadScope->file = NPrefSection::StoreFile();
            tReadScope->reader = std::move(own);
        }
    }
    try {
        std::int64_t id = FindSection(*db, path);
        if (id != kNoSection)
            read(*db, id);
    } catch (const StoreError& e) {
        DropSharedReader();   // the next read tries the store afresh
        const std::string prefix = "preference store: ";
        std::string why = e.what();
        if (why.compare(0, prefix.size(), prefix) == 0)
            why.erase(0, prefix.size());
        throw StoreError("cannot read the preference store " + NPrefSection::StoreFile() + ": " + why);
    }
}

void WriteEntry(const std::vector<std::string>& path, const std::string& key, const std::string* text,
                const unsigned long* integer)
{
    Database db = Database::ForWriting(true);
    std::int64_t id = MakeSection(db, path);
    Statement s(db, "INSERT OR REPLACE INTO entries (section, key, is_integer, text_value, int_value)"
                    " VALUES (?1, ?2, ?3, ?4, ?5)");
    s.Bind(1, id).Bind(2, key).Bind(3, std::int64_t(text ? 0 : 1));
    if (text)
        s.Bind(4, *text);
    else
        s.Bind(5, static_cast<std::int64_t>(static_cast<std::uint64_t>(*integer)));
    s.Step();
    db.Commit();
}

}  // namespace

NPrefSection::NPrefSection(TypGenPrefSection kind, const PString& name) : itsKind(kind), itsPath{name.Std()} {}

NPrefSection::NPrefSection(TypGenPrefSection kind, std::vector<std::string> path)
    : itsKind(kind), itsPath(std::move(path)) {}

NPrefSection::NPrefSection(const NPrefSection& other) = default;
NPrefSection& NPrefSection::operator=(const NPrefSection& other) = default;
NPrefSection::~NPrefSection() = default;

std::string NPrefSection::StoreFile()
{
    const char* explicitFile = std::getenv("CORVANE_PREFERENCES");
    if (explicitFile && *explicitFile)
        return explicitFile;
#ifdef _WIN32
    // The roaming application data of the user, where the host keeps its own.
    const char* appData = std::getenv("APPDATA");
    if (!appData || !*appData)
        return std::string();
    return tessaline::platform::NativePath(appData) + "\\Corvane\\preferences.sqlite3";
#else
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') {   // a relative XDG_CONFIG_HOME is to be ignored
        base = xdg;
    } else {
        std::string home = tessaline::platform::HomeDirectory();
        if (home.empty())
            return std::string();
        base = home + "/.config";
    }
    return base + "/corvane/preferences.sqlite3";
#endif
}

NPrefSection NPrefSection::SubSection(const PString& name) const
{
    std::vector<std::string> path = itsPath;
    path.push_back(name.Std());
    return NPrefSection(itsKind, std::move(path));
}

bool NPrefSection::SubSectionExists(const PString& name) const
{
    return SubSection(name).Exists();
}

bool NPrefSection::Exists() const
{
    bool found = false;
    Read(itsPath, [&](const Database&, std::int64_t) { found = true; });
    return found;
}

void NPrefSection::DeleteSubSection(const PString& name)
{
    Database db = Database::ForWriting(false);
    if (!db.IsOpen())
        return;
    std::vector<std::string> path = itsPath;
    path.push_back(name.Std());
    std::int64_t id = FindSection(db, path);
    if (id == kNoSection)
        return;
    const char* const kTree = "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
                              " SELECT s.id FROM sections s JOIN tree ON s.parent = tree.id) ";
    Statement entries(db, (std::string(kTree) + "DELETE FROM entries WHERE section IN tree").c_str());
    entries.Bind(1, id).Step();
    Statement sections(db, (std::string(kTree) + "DELETE FROM sections WHERE id IN tree").c_str());
    sections.Bind(1, id).Step();
    db.Commit();
}

void NPrefSection::GetStringEntry(const PString& key, PString* value)
{
    Read(itsPath, [&](const Database& db, std::int64_t id) {
        Statement s(db, "SELECT text_value FROM entries WHERE section = ?1 AND key = ?2 AND is_integer = 0");
        s.Bind(1, id).Bind(2, key.Std());
        if (s.Step() && value)
            *value = PString(s.Text(0));
    });
}

void NPrefSection::SetStringEntry(const PString& key, const PString* value)
{
    std::string text = value ? value->Std() : std::string();
    WriteEntry(itsPath, key.Std(), &text, nullptr);
}

void NPrefSection::GetIntegerEntry(const PString& key, unsigned long* value)
{
    Read(itsPath, [&](const Database& db, std::int64_t id) {
        Statement s(db, "SELECT int_value FROM entries WHERE section = ?1 AND key = ?2 AND is_integer = 1");
        s.Bind(1, id).Bind(2, key.Std());
        if (s.Step() && value)
            *value = static_cast<unsigned long>(static_cast<std::uint64_t>(s.Int(0)));
    });
}

void NPrefSection::SetIntegerEntry(const PString& key, const unsigned long* value)
{
    unsigned long v = value ? *value : 0;
    WriteEntry(itsPath, key.Std(), nullptr, &v);
}

std::vector<std::string> NPrefSection::SubSectionNames() const
{
    std::vector<std::string> names;
    Read(itsPath, [&](const Database& db, std::int64_t id) {
        Statement s(db, "SELECT name FROM sections WHERE parent = ?1 ORDER BY name");
        s.Bind(1, id);
        while (s.Step())
            names.push_back(s.Text(0));
    });
    return names;
}

std::vector<NPrefSection::Entry> NPrefSection::Entries() const
{
    std::vector<Entry> entries;
    Read(itsPath, [&](const Database& db, std::int64_t id) {
        Statement s(db, "SELECT key, is_integer, text_value, int_value FROM entries WHERE section = ?1 ORDER BY key");
        s.Bind(1, id);
        while (s.Step()) {
            Entry e;
            e.key = s.Text(0);
            e.isInteger = s.Int(1) != 0;
            if (e.isInteger)
                e.integer = static_cast<unsigned long>(static_cast<std::uint64_t>(s.Int(3)));
            else
                e.text = s.Text(2);
            entries.push_back(std::move(e));
        }
    });
    return entries;
}

void NPrefSection::DeleteEntry(const PString& key)
{
    Database db = Database::ForWriting(false);
    if (!db.IsOpen())
        return;
    std::int64_t id = FindSection(db, itsPath);
    if (id == kNoSection)
        return;
    Statement s(db, "DELETE FROM entries WHERE section = ?1 AND key = ?2");
    s.Bind(1, id).Bind(2, key.Std()).Step();
    db.Commit();
}

std::vector<std::string> NPrefSection::Path() const { return itsPath; }

NPrefReadScope::NPrefReadScope() noexcept : itsJoined(true)
{
    if (!tReadScope)
        tReadScope = new (std::nothrow) ReadScopeState;
    if (tReadScope)
        ++tReadScope->depth;
    else
        itsJoined = false;
}

NPrefReadScope::~NPrefReadScope()
{
    if (itsJoined && --tReadScope->depth == 0) {
        delete tReadScope;
        tReadScope = nullptr;
    }
}
