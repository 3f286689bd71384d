#include "NPrefSection.h"

#include "TestEnv.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using tessaline::test::EnvironmentWith;
using tessaline::test::ScopedTestEnv;
using tessaline::test::ThisProgram;
using tessaline::test::WriteFile;

namespace {

NPrefSection Root() { return NPrefSection(1, "Corvane"); }

[[maybe_unused]] std::string Backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

NPrefSection At(std::initializer_list<const char*> names)
{
    NPrefSection s = Root();
    for (const char* n : names)
        s = s.SubSection(n);
    return s;
}

std::string ReadString(NPrefSection s, const char* key, const char* start = "")
{
    PString v(start);
    s.GetStringEntry(key, &v);
    return v.Std();
}

unsigned long ReadInteger(NPrefSection s, const char* key, unsigned long start = 0)
{
    s.GetIntegerEntry(key, &start);
    return start;
}

#ifndef _WIN32
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}
#endif

}  // namespace

TEST(NPrefSection, MissingThingsReadAsAbsentAndCreateNothing)
{
    ScopedTestEnv env;
    NPrefSection deep = At({"Servers", "SMTP"});
    EXPECT_EQ(ReadString(deep, "Address", "kept"), "kept");
    EXPECT_EQ(ReadInteger(deep, "Port", 7), 7u);
    EXPECT_FALSE(Root().SubSectionExists("Servers"));
    EXPECT_FALSE(deep.Exists());
    EXPECT_TRUE(deep.SubSectionNames().empty());
    EXPECT_TRUE(deep.Entries().empty());
    EXPECT_FALSE(fs::exists(env.PrefsFile())) << "reading must not create the store";

    // With a store present, a missing section or entry still creates nothing.
    PString v("v");
    Root().SubSection("Other").SetStringEntry("k", &v);
    EXPECT_EQ(ReadString(deep, "Address", "kept"), "kept");
    EXPECT_EQ(ReadString(Root().SubSection("Other"), "missing", "kept"), "kept");
    EXPECT_FALSE(Root().SubSectionExists("Servers"));
    EXPECT_EQ(Root().SubSectionNames(), std::vector<std::string>{"Other"});
}

TEST(NPrefSection, FirstWriteCreatesTheWholePath)
{
    ScopedTestEnv env;
    PString address("smtp.example.test");
    At({"Servers", "SMTP", "0"}).SetStringEntry("Address", &address);
    EXPECT_TRUE(Root().SubSectionExists("Servers"));
    EXPECT_TRUE(At({"Servers"}).SubSectionExists("SMTP"));
    EXPECT_TRUE(At({"Servers", "SMTP"}).SubSectionExists("0"));
    EXPECT_EQ(ReadString(At({"Servers", "SMTP", "0"}), "Address"), "smtp.example.test");
    // Copies are handles on the same section.
    NPrefSection a = At({"Servers", "SMTP", "0"});
    NPrefSection b(a);
    PString other("other.test");
    b.SetStringEntry("Address", &other);
    EXPECT_EQ(ReadString(a, "Address"), "other.test");
    EXPECT_EQ(a.Path(), (std::vector<std::string>{"Corvane", "Servers", "SMTP", "0"}));
}

TEST(NPrefSection, ValuesRoundTripExactly)
{
    ScopedTestEnv env;
    NPrefSection s = At({"Values"});
    for (unsigned long v : {0ul, 1ul, 25ul, 0x7FFFFFFFul, 0x80000000ul, 0xFFFFFFFFul, ~0ul}) {
        s.SetIntegerEntry("n", &v);
        EXPECT_EQ(ReadInteger(s, "n"), v);
    }
    // Bytes of any kind, an embedded 0 and quote characters included.
    const std::string odd("quote ' \" ; DROP TABLE entries; -- \xE9\xFF\x01", 38);
    PString text(odd);
    s.SetStringEntry("text", &text);
    EXPECT_EQ(ReadString(s, "text"), odd);
    std::string zero("a\0b", 3);
    PString withZero(zero);
    s.SetStringEntry("zero", &withZero);
    EXPECT_EQ(ReadString(s, "zero"), zero);
    // Names are data too: a slash or a quote makes no second level.
    PString v("x");
    Root().SubSection("a/b").SubSection("c'd").SetStringEntry("k'ey", &v);
    EXPECT_TRUE(Root().SubSectionExists("a/b"));
    EXPECT_FALSE(Root().SubSectionExists("a"));
    EXPECT_EQ(ReadString(Root().SubSection("a/b").SubSection("c'd"), "k'ey"), "x");
}

TEST(NPrefSection, AKeyNamesOneEntryOfEitherKind)
{
    ScopedTestEnv env;
    NPrefSection s = At({"Kinds"});
    PString text("text");
    unsigned long number = 42;
    s.SetStringEntry("k", &text);
    s.SetIntegerEntry("k", &number);
    EXPECT_EQ(ReadInteger(s, "k"), 42u);
    EXPECT_EQ(ReadString(s, "k", "none"), "none") << "the integer replaced the string";
    s.SetStringEntry("k", &text);
    EXPECT_EQ(ReadInteger(s, "k", 9), 9u);
    EXPECT_EQ(ReadString(s, "k"), "text");
}

TEST(NPrefSection, BrowsingAndDeletingEntries)
{
    ScopedTestEnv env;
    NPrefSection s = At({"Browse"});
    PString b("bee");
    unsigned long a = 5;
    s.SetStringEntry("b", &b);
    s.SetIntegerEntry("a", &a);
    s.SubSection("z").SetStringEntry("x", &b);
    s.SubSection("m").SetStringEntry("x", &b);

    std::vector<NPrefSection::Entry> entries = s.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "a");
    EXPECT_TRUE(entries[0].isInteger);
    EXPECT_EQ(entries[0].integer, 5u);
    EXPECT_EQ(entries[1].key, "b");
    EXPECT_FALSE(entries[1].isInteger);
    EXPECT_EQ(entries[1].text, "bee");
    EXPECT_EQ(s.SubSectionNames(), (std::vector<std::string>{"m", "z"}));

    s.DeleteEntry("a");
    s.DeleteEntry("never there");
    At({"Missing"}).DeleteEntry("a");
    EXPECT_EQ(ReadInteger(s, "a", 77), 77u);
    EXPECT_EQ(ReadString(s, "b"), "bee");
    EXPECT_FALSE(Root().SubSectionExists("Missing"));
}

TEST(NPrefSection, DeleteSubSectionRemovesTheWholeSubtree)
{
    ScopedTestEnv env;
    PString v("v");
    At({"Servers", "SMTP"}).SetStringEntry("top", &v);
    At({"Servers", "SMTP", "0"}).SetStringEntry("Address", &v);
    At({"Servers", "SMTP", "0", "deeper"}).SetStringEntry("k", &v);
    At({"Servers", "Keep"}).SetStringEntry("k", &v);

    NPrefSection servers = At({"Servers"});
    servers.DeleteSubSection("SMTP");
    servers.DeleteSubSection("never there");
    EXPECT_FALSE(servers.SubSectionExists("SMTP"));
    EXPECT_EQ(ReadString(At({"Servers", "Keep"}), "k"), "v");

    // Writing the same path again starts from nothing: no entry survived.
    At({"Servers", "SMTP", "0"}).SetStringEntry("new", &v);
    EXPECT_EQ(ReadString(At({"Servers", "SMTP"}), "top", "gone"), "gone");
    EXPECT_EQ(ReadString(At({"Servers", "SMTP", "0"}), "Address", "gone"), "gone");
    EXPECT_FALSE(At({"Servers", "SMTP", "0"}).SubSectionExists("deeper"));
}

TEST(NPrefSection, StoreLocationFollowsTheEnvironment)
{
#ifdef _WIN32
    ScopedTestEnv env;
    PString v("first");
    Root().SetStringEntry("k", &v);
    EXPECT_EQ(NPrefSection::StoreFile(), env.PrefsFile());

    // A change between calls takes effect at once.
    env.Set("CORVANE_PREFERENCES", env.Dir() + "/second.sqlite3");
    EXPECT_EQ(ReadString(Root(), "k", "absent"), "absent");

    // Without an explicit file: the user's roaming application data, made on the way.
    env.Set("CORVANE_PREFERENCES", "");
    env.Set("APPDATA", env.Dir() + "/roaming");
    EXPECT_EQ(NPrefSection::StoreFile(), Backslashed(env.Dir() + "/roaming/Corvane/preferences.sqlite3"));
    Root().SetStringEntry("k", &v);
    EXPECT_TRUE(fs::is_regular_file(env.Dir() + "/roaming/Corvane/preferences.sqlite3"));
    EXPECT_EQ(ReadString(Root(), "k"), "first");
#else
    ScopedTestEnv env;
    PString v("first");
    Root().SetStringEntry("k", &v);
    EXPECT_EQ(NPrefSection::StoreFile(), env.PrefsFile());
    EXPECT_EQ(ModeOf(env.PrefsFile()), 0600u);

    // A change between calls takes effect at once.
    std::string second = env.Dir() + "/second.sqlite3";
    env.Set("CORVANE_PREFERENCES", second);
    EXPECT_EQ(ReadString(Root(), "k", "absent"), "absent");

    // Without an explicit file: the user's configuration directory, made private.
    env.Set("CORVANE_PREFERENCES", "");
    env.Set("XDG_CONFIG_HOME", env.Dir() + "/config");
    EXPECT_EQ(NPrefSection::StoreFile(), env.Dir() + "/config/corvane/preferences.sqlite3");
    Root().SetStringEntry("k", &v);
    EXPECT_EQ(ModeOf(env.Dir() + "/config/corvane"), 0700u);
    EXPECT_EQ(ModeOf(NPrefSection::StoreFile()), 0600u);
    EXPECT_EQ(ReadString(Root(), "k"), "first");

    env.Set("XDG_CONFIG_HOME", "");
    env.Set("HOME", env.Dir() + "/home");
    EXPECT_EQ(NPrefSection::StoreFile(), env.Dir() + "/home/.config/corvane/preferences.sqlite3");
#endif
}

// A store that cannot be written makes writers throw. Where there is no store,
// readers find nothing; a store that is there and cannot be read (damaged) makes
// them throw too, naming the file, instead of passing it off as empty.
TEST(NPrefSection, UnwritableOrDamagedStoresThrow)
{
    ScopedTestEnv env;
    struct Case {
        const char* name;
        std::string file;
        bool readable;   // reads find nothing rather than fail
    };
    WriteFile(env.Dir() + "/plain", "not a directory");
    WriteFile(env.Dir() + "/garbage.sqlite3", std::string(4096, 'x'));
    std::vector<Case> cases = {
        {"parent is a regular file", env.Dir() + "/plain/prefs.sqlite3", true},
        {"file is not a database", env.Dir() + "/garbage.sqlite3", false},
    };
#ifndef _WIN32   // Windows directories are locked by access lists, not modes
    if (geteuid() != 0) {   // permissions do not stop root
        fs::create_directories(env.Dir() + "/locked");
        fs::permissions(env.Dir() + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"directory without write permission", env.Dir() + "/locked/prefs.sqlite3", true});
    }
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.Set("CORVANE_PREFERENCES", c.file);
        PString v("v");
        unsigned long n = 1;
        EXPECT_THROW(Root().SetStringEntry("k", &v), std::runtime_error);
        EXPECT_THROW(Root().SubSection("a").SetIntegerEntry("k", &n), std::runtime_error);
        if (c.readable) {
            EXPECT_EQ(ReadString(Root(), "k", "kept"), "kept");
            EXPECT_EQ(ReadInteger(Root(), "k", 3), 3u);
            EXPECT_FALSE(Root().SubSectionExists("a"));
            EXPECT_TRUE(Root().Entries().empty());
            continue;
        }
        try {
            ReadString(Root(), "k", "kept");
            ADD_FAILURE() << "a damaged store read as empty";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot read the preference store " + c.file), std::string::npos)
                << e.what();
        }
        EXPECT_THROW(Root().SubSectionExists("a"), std::runtime_error);
        EXPECT_THROW(Root().Entries(), std::runtime_error);
    }
}

// A store named by the user that is no store: refused by name, saying so, never
// waited on (a FIFO) or read for ever (a device), whether read or written. An empty
// file is a store nothing was written to yet.
TEST(NPrefSection, WhatIsNoStoreIsNamedAsSuch)
{
    ScopedTestEnv env;
    std::vector<std::pair<std::string, std::string>> cases;
    const std::string other = env.Dir() + "/other.sqlite3";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE photos (name TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    cases.push_back({other, other + ": it is not a preference store: it holds no preference sections"});
#ifndef _WIN32
    for (const std::string& odd : tessaline::test::FilesThatNeverEnd(env.Dir()))
        cases.push_back({odd, "the preference store " + odd + ": it is not a preference store: " + odd + " is a"});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        env.Set("CORVANE_PREFERENCES", c.first);
        PString v("v");
        const std::function<void()> uses[] = {
            [] { ReadString(Root(), "k", "kept"); },
            [] { Root().SubSectionExists("a"); },
            [&] { Root().SetStringEntry("k", &v); },
        };
        for (const auto& use : uses) {
            try {
                use();
                ADD_FAILURE() << "taken for a store";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(c.second), std::string::npos) << e.what();
            }
        }
    }

    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);   // the other program's file stays its own
    sqlite3_stmt* tables = nullptr;
    sqlite3_prepare_v2(db, "SELECT group_concat(name) FROM sqlite_master", -1, &tables, nullptr);
    ASSERT_EQ(sqlite3_step(tables), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)), "photos");
    sqlite3_finalize(tables);
    sqlite3_close(db);

    const std::string empty = env.Dir() + "/empty.sqlite3";
    WriteFile(empty, "");
    env.Set("CORVANE_PREFERENCES", empty);
    EXPECT_EQ(ReadString(Root(), "k", "kept"), "kept");
    PString v("v");
    Root().SetStringEntry("k", &v);
    EXPECT_EQ(ReadString(Root(), "k", "kept"), "v");
}

// Another program holding the store locked for writing makes a read fail at once
// with the reason, not wait for the lock for seconds; once it lets go, reads work.
TEST(NPrefSection, ReadsDoNotWaitOutALockedStore)
{
    ScopedTestEnv env;
    PString v("stored");
    Root().SetStringEntry("k", &v);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(env.PrefsFile().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    try {
        ReadString(Root(), "k", "");
        ADD_FAILURE() << "a locked store read as if it were free";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(ReadString(Root(), "k", ""), "stored");
}

// The second writer is this test program started again for this test alone, with
// TESSALINE_TEST_WRITER naming it: its own process with its own connection and
// locks, as the host and the command-line program are, on Windows as on Linux.
TEST(NPrefSection, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr unsigned long kEach = 150;
    // Both writers create the same missing sections on the way, and write entries
    // into a shared section and into one of their own.
    auto writeAll = [&](const std::string& who) {
        for (unsigned long i = 0; i < kEach; ++i) {
            PString key(who + std::to_string(i));
            At({"Shared", "Deep"}).SetIntegerEntry(key, &i);
            PString text(who + " text " + std::to_string(i));
            At({"Shared", who.c_str()}).SetStringEntry(key, &text);
        }
    };
    if (const char* who = std::getenv("TESSALINE_TEST_WRITER")) {
        // The second writer: says it has started, then writes at once; an exception
        // fails it, which its exit status tells.
        WriteFile(std::getenv("TESSALINE_TEST_WRITER_STARTED"), "");
        writeAll(who);
        return;
    }
    ScopedTestEnv env;
    const std::string started = env.Dir() + "/started";
    const Poco::Process::Env childEnv =
        EnvironmentWith({{"TESSALINE_TEST_WRITER", "child"}, {"TESSALINE_TEST_WRITER_STARTED", started}});
    Poco::Pipe output;   // its test report, shown when it fails
    Poco::ProcessHandle child = Poco::Process::launch(
        ThisProgram(), {"--gtest_filter=NPrefSection.TwoProcessesWritingAtOnceLoseNothing"}, nullptr, &output,
        &output, childEnv);
    // Writing starts together: a program start under wine takes a good part of a second.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(started) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(started)) << "the second writer did not start";
    bool parentOk = true;
    try {
        writeAll("parent");
    } catch (const std::exception& e) {
        parentOk = false;
        ADD_FAILURE() << e.what();
    }
    std::string report;
    Poco::PipeInputStream reportStream(output);
    Poco::StreamCopier::copyToString(reportStream, report);
    EXPECT_EQ(child.wait(), 0) << "a write in the second writer failed:\n" << report;
    ASSERT_TRUE(parentOk);

    EXPECT_EQ(At({"Shared"}).SubSectionNames(), (std::vector<std::string>{"Deep", "child", "parent"}));
    EXPECT_EQ(At({"Shared", "Deep"}).Entries().size(), 2 * kEach);
    for (const char* who : {"child", "parent"}) {
        for (unsigned long i = 0; i < kEach; ++i) {
            std::string key = std::string(who) + std::to_string(i);
            EXPECT_EQ(ReadInteger(At({"Shared", "Deep"}), key.c_str(), 999999), i);
            EXPECT_EQ(ReadString(At({"Shared", who}), key.c_str()), std::string(who) + " text " + std::to_string(i));
        }
    }
}

namespace {

// A connection of another program to the store, sql run on it; closed when dropped.
std::unique_ptr<sqlite3, int (*)(sqlite3*)> OtherProgram(const std::string& file, const char* sql)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    return {db, sqlite3_close};
}

// A store holding the string entry k = "one" at the root.
class NPrefReadScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PString v("one");
        Root().SetStringEntry("k", &v);
    }
    ScopedTestEnv env;
};

}  // namespace

// Within a scope the reads share one connection (it outlives an inner scope and the
// store's name being removed, on systems that let an open file be removed), yet see
// every commit: another program's and this thread's own. The outermost scope's end
// closes it, so the next read finds what is on disk.
TEST_F(NPrefReadScopeTest, ReadsShareOneConnectionThatSeesEveryWrite)
{
    {
        NPrefReadScope scope;
        EXPECT_EQ(ReadString(Root(), "k"), "one");
        OtherProgram(env.PrefsFile(), "UPDATE entries SET text_value = 'two'");
        EXPECT_EQ(ReadString(Root(), "k"), "two");
        PString v("three");
        Root().SetStringEntry("k", &v);
        EXPECT_EQ(ReadString(Root(), "k"), "three");
        {
            NPrefReadScope inner;
            EXPECT_EQ(ReadString(Root(), "k"), "three");
        }
#ifndef _WIN32   // Windows keeps the name of an open file
        fs::remove(env.PrefsFile());
        EXPECT_EQ(ReadString(Root(), "k", "absent"), "three");
#endif
    }
#ifndef _WIN32
    EXPECT_EQ(ReadString(Root(), "k", "absent"), "absent");
#endif
}

// A store locked by another program fails a read in a scope with the reason, as
// outside one, and the next read after the lock is gone opens the store afresh.
TEST_F(NPrefReadScopeTest, AFailedReadSaysWhyAndTheNextOneRecovers)
{
    NPrefReadScope scope;
    EXPECT_EQ(ReadString(Root(), "k"), "one");
    auto other = OtherProgram(env.PrefsFile(), "BEGIN EXCLUSIVE");
    try {
        ReadString(Root(), "k");
        ADD_FAILURE() << "a locked store read as if it were free";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(env.PrefsFile()), std::string::npos) << e.what();
    }
    other.reset();   // its transaction ends with it
    EXPECT_EQ(ReadString(Root(), "k"), "one");
}

// Threads of one host: some write preferences while the others read them, as a
// host's settings dialog and its senders do. Every read waits for the writer of the
// moment and finds a value, none fails with "database is locked" (it once did: 9 to
// 28 of 285 mails), and every write lands.
TEST(PrefThreads, ReadersWaitForTheWriterOfTheProcess)
{
    ScopedTestEnv env;
    constexpr int kWriters = 2, kReaders = 6, kWrites = 60;
    const PString first("0");
    At({"Tessaline", "Shared"}).SetStringEntry("value", &first);
    std::atomic<int> writing{kWriters};
    std::vector<std::string> failures(kWriters + kReaders);
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t)
        threads.emplace_back([&, t] {
            try {
                for (int i = 1; i <= kWrites; ++i) {
                    const PString text(std::to_string(i));
                    At({"Tessaline", "Shared"}).SetStringEntry("value", &text);
                    const unsigned long n = static_cast<unsigned long>(i);
                    const std::string mine = "Writer " + std::to_string(t);
                    At({"Tessaline", mine.c_str()}).SetIntegerEntry("count", &n);
                }
            } catch (const std::exception& e) {
                failures[t] = e.what();
            }
            --writing;
        });
    for (int t = 0; t < kReaders; ++t)
        threads.emplace_back([&, t] {
            try {
                while (writing > 0) {
                    NPrefReadScope scope;
                    if (ReadString(At({"Tessaline", "Shared"}), "value").empty())
                        throw std::runtime_error("the value is gone");
                    At({"Tessaline"}).SubSectionExists("Writer 0");
                }
            } catch (const std::exception& e) {
                failures[kWriters + t] = e.what();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& failure : failures)
        EXPECT_EQ(failure, "");
    for (int t = 0; t < kWriters; ++t) {
        const std::string mine = "Writer " + std::to_string(t);
        EXPECT_EQ(ReadInteger(At({"Tessaline", mine.c_str()}), "count"), static_cast<unsigned long>(kWrites));
    }
}
