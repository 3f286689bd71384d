// The table of a record's settings: every row stored, read back into the record,
// copied with it and refused where its check says so, through the one path that
// the program and the C interface take too.
#include "NMailServer.h"
#include "SMTPServerSettings.h"
#include "TestEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using tessaline::test::ScopedTestEnv;
using ::testing::HasSubstr;

namespace {

// A value each row takes, of its type.
std::string Taken(const SMTPServerSetting& s)
{
    if (s.type == SMTPServerSetting::kNumber)
        return "45";
    const std::string entry = s.entry;
    if (!s.check)
        return "value of " + entry;
    if (entry == "Proxy")
        return "socks5h://ann@proxy.test:1080";
    if (entry == "SMTP security")
        return "starttls";
    if (entry == "SMTP client name")
        return "mail.example.test";
    return "https://id.example.test/" + std::to_string(entry.size());   // an OAuth endpoint
}

TEST(ServerSettings, EveryRowIsStoredReadBackAndCopied)
{
    ScopedTestEnv env;
    NMailServer writer;
    ASSERT_TRUE(writer.SetServer(PMBString("smtp.x.test"), 587, 1.0f, 0));
    unsigned long count = 0;
    const SMTPServerSetting* rows = SMTPServerSettings(&count);
    ASSERT_GT(count, 0u);
    for (unsigned long i = 0; i < count; ++i) {
        EXPECT_EQ(FindSMTPServerSetting(PMBString(rows[i].entry)), &rows[i]);
        EXPECT_EQ(SMTPServerSettingProblem(rows[i], PMBString(Taken(rows[i]))), "") << rows[i].entry;
        EXPECT_TRUE(writer.StoreSetting(PMBString(rows[i].entry), PMBString(Taken(rows[i]))))
            << rows[i].entry << ": " << writer.LastError().Std();
    }
    NMailServer reader;
    ASSERT_NE(reader.GetCurrent(), nullptr);
    const SMTPServer copy(*reader.GetCurrent());
    for (unsigned long i = 0; i < count; ++i) {
        EXPECT_EQ(reader.GetCurrent()->Setting(PMBString(rows[i].entry)).Std(), Taken(rows[i])) << rows[i].entry;
        EXPECT_EQ(copy.Setting(PMBString(rows[i].entry)).Std(), Taken(rows[i])) << rows[i].entry;
    }
    // The members hold the same values as the table.
    EXPECT_EQ(reader.GetCurrent()->itsTimeout, 45u);
    EXPECT_EQ(reader.GetCurrent()->itsSecurity.Std(), "starttls");
    EXPECT_EQ(copy.Number(PMBString("Maximum mail size (KB)")), 45u);
    EXPECT_EQ(copy.Number(PMBString("SMTP user")), 0u);
}

// A value a row refuses, an entry that is none, and a number that is not one are
// refused with the reason and nothing written; an unset number means its default.
TEST(ServerSettings, RefusedValuesLeaveTheStoredServerAsItWas)
{
    ScopedTestEnv env;
    NMailServer writer;
    ASSERT_TRUE(writer.SetServer(PMBString("smtp.x.test"), 587, 1.0f, 0, PMBString("tls"), PMBString("ann"),
                                 PMBString("")));
    const struct {
        const char* entry;
        const char* value;
        const char* why;
    } refused[] = {
        {"SMTP security", "ssl", "must be none, starttls or tls, not 'ssl'"},
        {"SMTP client name", "two words", "must be a domain name or an address literal"},
        {"Proxy", "socks5h://ann:secret@proxy.test", "never stored"},
        {"Proxy", "ftp://proxy.test", "cannot be used"},
        {"SMTP timeout", "soon", "must be a whole number"},
        {"SMTP timeout", "99999999999999999999", "must be a whole number"},
        {"No such entry", "x", "there is no server setting \"No such entry\""},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(writer.StoreSetting(PMBString(r.entry), PMBString(r.value))) << r.entry << " " << r.value;
        EXPECT_THAT(writer.LastError().Std(), HasSubstr(r.why));
        EXPECT_THAT(writer.LastError().Std(), ::testing::Not(HasSubstr("secret")));
        EXPECT_EQ(writer.LastErrorKind(), PFailureKind::kSettings);
        EXPECT_EQ(writer.LastErrorStep(), PFailureStep::kSettings);
    }
    ASSERT_TRUE(writer.StoreSetting(PMBString("SMTP timeout"), PMBString("")));
    NMailServer reader;
    EXPECT_EQ(reader.GetCurrent()->itsSecurity.Std(), "tls");
    EXPECT_EQ(reader.GetCurrent()->itsProxy.Std(), "");
    EXPECT_EQ(reader.GetCurrent()->itsClientName.Std(), "");
    EXPECT_EQ(reader.GetCurrent()->itsTimeout, SMTPServer::kDefaultTimeout);
    EXPECT_EQ(reader.GetCurrent()->Setting(PMBString("SMTP timeout")).Std(), "30");
    EXPECT_EQ(reader.GetCurrent()->Number(PMBString("Maximum mail size (KB)")), 0u);
}

}  // namespace
