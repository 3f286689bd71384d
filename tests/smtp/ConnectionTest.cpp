#include "NMailServer.h"
#include "smtp/Connection.h"

#include <gtest/gtest.h>

using tessaline::smtp::Connection;
using tessaline::smtp::ConnectionOf;
using tessaline::smtp::ParseSecurity;
using tessaline::smtp::Security;

// The stored word is taken exactly as written: anything else must fail the record
// rather than fall back to a plain connection.
TEST(SmtpConnection, SecurityWordsAreParsedExactly)
{
    struct Case {
        const char* word;
        bool known;
        Security security;
    } cases[] = {
        {"", true, Security::Unset},
        {"none", true, Security::None},
        {"starttls", true, Security::StartTls},
        {"tls", true, Security::Tls},
        {"TLS", false, Security::Unset},
        {" tls", false, Security::Unset},
        {"ssl", false, Security::Unset},
        {"starttls\r\n", false, Security::Unset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Security parsed = Security::Unset;
        EXPECT_EQ(ParseSecurity(c.word, &parsed), c.known);
        EXPECT_EQ(parsed, c.security);
        EXPECT_EQ(ParseSecurity(c.word, nullptr), c.known);
    }
}

TEST(SmtpConnection, RecordSettingsAndTheDefaultsWithoutARecord)
{
    const Connection none = ConnectionOf(nullptr);
    EXPECT_EQ(none.host, "");
    EXPECT_EQ(none.port, 25);
    EXPECT_EQ(none.timeoutSeconds, 30u);
    EXPECT_EQ(none.security, Security::Unset);
    EXPECT_TRUE(none.securityKnown);
    EXPECT_EQ(none.user, "");

    SMTPServer record(PMBString("mail.example.test"), 65536ul + 587, 1.0f);
    record.itsTimeout = 7;
    record.itsSecurity = PMBString("ssl");
    record.itsUser = PMBString("ann");
    record.itsCAFile = PMBString("/etc/private-ca.pem");
    const Connection c = ConnectionOf(&record);
    EXPECT_EQ(c.host, "mail.example.test");
    EXPECT_EQ(c.port, 587) << "only the low 16 bits reach the network";
    EXPECT_EQ(c.timeoutSeconds, 7u);
    EXPECT_FALSE(c.securityKnown);
    EXPECT_EQ(c.securityWord, "ssl");
    EXPECT_EQ(c.user, "ann");
    EXPECT_EQ(c.caFile, "/etc/private-ca.pem");
}
