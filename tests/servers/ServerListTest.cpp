/*
 * Checks a list of mail servers that fills itself from the stored settings when constructed, keeps
 * its records in descending priority and owns them. Tests therefore open a ScopedTestEnv and write
 * their settings before they build the list. Insertion, the backup record and access by index go
 * through NMailServerInspector, while the list's own accessors answer from the current record.
 */
#include "NMailServer.h"
#include "NMailServerInspector.h"
#include "NPrefSection.h"
#include "TestEnv.h"
#include "config/Sections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

using tessaline::config::LibrarySection;
using tessaline::config::ServerSection;
using tessaline::test::ScopedTestEnv;

namespace {

// Taking the value by copy gives the entry call an address to read from, so callers can pass
// literals.
void SetInteger(NPrefSection section, const char* key, unsigned long value)
{
    section.SetIntegerEntry(PMBString(key), &value);
}

void SetString(NPrefSection section, const char* key, const char* value)
{
    PMBString text(value);
    section.SetStringEntry(PMBString(key), &text);
}

// Priorities are stored as integer entries holding the float's bit pattern, so 1.0f is written as
// 0x3F800000. Copying the bytes avoids reading a float through an integer pointer, which the
// language leaves undefined.
std::uint32_t Bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

std::vector<float> Priorities(const NMailServer& list)
{
    std::vector<float> p;
    for (unsigned long i = 0; i < list.Count(); ++i)
        p.push_back(NMailServerInspector::At(list, i)->itsPriority);
    return p;
}

}  // namespace

// Without a server section the list is empty and the accessors give their defaults;
// asking must not create a section either.
TEST(ServerList, MissingSectionsGiveAnEmptyList)
{
    // These are functions and not ready-made trees because each must run after the loop has opened
    // its own environment. The last one shows that a backup address alone adds no record.
    const std::vector<std::function<void()>> trees = {
        [] {},                                                                      // no tree at all
        [] { SetString(tessaline::config::HostRoot(), "Other", "x"); },      // no "Tessaline"
        [] { SetString(LibrarySection(), "Backup SMTP server address", "10.0.0.1"); },  // no server section
    };
    for (std::size_t i = 0; i < trees.size(); ++i) {
        ScopedTestEnv env;
        trees[i]();
        NMailServer list;
        EXPECT_EQ(list.Count(), 0u) << "tree " << i;
        EXPECT_EQ(list.GetCurrent(), nullptr) << "tree " << i;
        EXPECT_EQ(list.GetAddress().Std(), "") << "tree " << i;
        EXPECT_EQ(list.GetPort(), 25u) << "tree " << i;
        EXPECT_EQ(list.GetPriority(), 1.0f) << "tree " << i;
        EXPECT_FALSE(LibrarySection().SubSectionExists(PMBString(tessaline::config::kServerSection))) << "tree " << i;
    }
}

TEST(ServerList, StoredEntriesMakeOneRecord)
{
    ScopedTestEnv env;
    SetString(ServerSection(), "SMTP server address", "mail.example.test");
    SetInteger(ServerSection(), "SMTP server port", 587);
    // This is the bit pattern of 1.0f; converted as a number it would give a priority above a
    // billion.
    SetInteger(ServerSection(), "SMTP server priority", 0x3F800000);
    NMailServer list;
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.GetAddress().Std(), "mail.example.test");
    EXPECT_EQ(list.GetPort(), 587u);
    EXPECT_EQ(list.GetPriority(), 1.0f);
    EXPECT_EQ(list.GetCurrent()->itsTimeout, 30u);
}

// A section that exists yields its record even without the server's entries; the
// missing port is then 0, not the empty list's 25.
TEST(ServerList, SectionWithoutServerEntriesGivesAZeroRecord)
{
    ScopedTestEnv env;
    SetInteger(ServerSection(), "SMTP timeout", 7);
    NMailServer list;
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.GetAddress().Std(), "");
    EXPECT_EQ(list.GetPort(), 0u);
    // The missing priority reads as 0, whose bit pattern is 0.0f, and not as the 1.0f an empty
    // list reports.
    EXPECT_EQ(list.GetPriority(), 0.0f);
    EXPECT_EQ(list.GetCurrent()->itsTimeout, 7u);
}

TEST(ServerList, TimeoutOfZeroMeansTheDefault)
{
    ScopedTestEnv env;
    SetInteger(ServerSection(), "SMTP timeout", 0);
    NMailServer list;
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.GetCurrent()->itsTimeout, 30u);
}

TEST(ServerList, InsertKeepsDescendingPriorityNewestFirstAmongEquals)
{
    ScopedTestEnv env;
    NMailServer list;
    // The environment has no server section, so the list starts empty and holds only what is
    // inserted here. The order of the calls matters: "one-second" must land ahead of the equal
    // "one-first".
    NMailServerInspector::Insert(list, new SMTPServer(PMBString("half"), 25, 0.5f));
    NMailServerInspector::Insert(list, new SMTPServer(PMBString("two"), 25, 2.0f));
    NMailServerInspector::Insert(list, new SMTPServer(PMBString("one-first"), 25, 1.0f));
    NMailServerInspector::Insert(list, new SMTPServer(PMBString("one-second"), 25, 1.0f));
    // A null record is ignored, so the count stays at 4.
    NMailServerInspector::Insert(list, nullptr);
    ASSERT_EQ(list.Count(), 4u);
    const char* expected[] = {"two", "one-second", "one-first", "half"};
    for (unsigned long i = 0; i < 4; ++i)
        EXPECT_EQ(NMailServerInspector::At(list, i)->itsAddress.Std(), expected[i]) << i;
    EXPECT_EQ(Priorities(list), (std::vector<float>{2.0f, 1.0f, 1.0f, 0.5f}));
    EXPECT_EQ(list.GetAddress().Std(), "two");
}

// Copies own their records: each list deletes its own (the sanitizer build sees a
// double or missing delete), and changing one side leaves the other alone.
TEST(ServerList, CopyAndAssignmentOwnTheirRecords)
{
    ScopedTestEnv env;
    // Held by pointer so that the source can be destroyed midway, while its copies are still in
    // use.
    auto source = std::make_unique<NMailServer>();
    NMailServerInspector::Insert(*source, new SMTPServer(PMBString("a"), 2525, 2.0f));
    NMailServerInspector::Insert(*source, new SMTPServer(PMBString("b"), 26, 1.0f));

    NMailServer copy(*source);
    NMailServer assigned;
    // Assignment must drop this record. Its priority of 9 would put it first if it survived.
    NMailServerInspector::Insert(assigned, new SMTPServer(PMBString("old"), 1, 9.0f));
    assigned = *source;
    // The reference makes both sides the same object without a compiler warning about
    // self-assignment.
    NMailServer& alias = assigned;
    assigned = alias;   // self-assignment keeps the records
    for (const NMailServer* list : {&copy, &assigned}) {
        ASSERT_EQ(list->Count(), 2u);
        for (unsigned long i = 0; i < 2; ++i) {
            const SMTPServer* mine = NMailServerInspector::At(*list, i);
            const SMTPServer* theirs = NMailServerInspector::At(*source, i);
            // The addresses must differ while the contents match; a shared record would be deleted
            // by two lists.
            EXPECT_NE(mine, theirs);
            EXPECT_EQ(mine->itsAddress.Std(), theirs->itsAddress.Std());
            EXPECT_EQ(mine->itsPort, theirs->itsPort);
            EXPECT_EQ(mine->itsPriority, theirs->itsPriority);
        }
    }
    // With the source gone, the copies can answer only from records of their own.
    source.reset();
    EXPECT_EQ(copy.GetAddress().Std(), "a");
    EXPECT_EQ(assigned.GetPort(), 2525u);

    SMTPServer record(PMBString("x"), 1, 1.0f);
    // The time limit is not a constructor argument, so finding 4 in the third record shows that
    // both copy construction and assignment carry it along.
    record.itsTimeout = 4;
    SMTPServer other(record);
    other.itsAddress = PMBString("y");
    SMTPServer third(PMBString("z"), 2, 2.0f);
    third = other;
    EXPECT_EQ(record.itsAddress.Std(), "x");
    EXPECT_EQ(third.itsAddress.Std(), "y");
    EXPECT_EQ(third.itsTimeout, 4u);
}

TEST(ServerList, BackupServerComesLastWithItsSettingOrDefault)
{
    struct Case { const char* setting; const char* address; };
    // The null case stores no setting and expects the loopback default; the other expects the
    // stored address.
    for (const Case& c : {Case{nullptr, "127.0.0.1"}, Case{"192.0.2.7", "192.0.2.7"}}) {
        ScopedTestEnv env;
        if (c.setting)
            SetString(LibrarySection(), "Backup SMTP server address", c.setting);
        SetString(ServerSection(), "SMTP server address", "primary.test");
        SetInteger(ServerSection(), "SMTP server priority", Bits(1.0f));
        NMailServer list;
        NMailServerInspector::AddBackup(list);
        ASSERT_EQ(list.Count(), 2u);
        const SMTPServer* backup = NMailServerInspector::At(list, 1);
        EXPECT_EQ(backup->itsAddress.Std(), c.address);
        EXPECT_EQ(backup->itsPort, 25u);
        // This is the bit pattern of 0.01f, compared exactly. Being below the primary's 1.0f, it
        // sorts the backup to the end and leaves the primary current.
        EXPECT_EQ(Bits(backup->itsPriority), 0x3C23D70Au);
        EXPECT_EQ(list.GetAddress().Std(), "primary.test");
        EXPECT_EQ(NMailServer().Count(), 1u);   // nothing was stored for it
    }
}
