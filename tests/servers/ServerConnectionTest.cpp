/*
 * Checks how a server record becomes the settings of an SMTP connection, and which defaults apply
 * without a record or with a time limit of 0.
 */
#include "NMailServer.h"
#include "servers/ServerConnection.h"

#include <gtest/gtest.h>

using tessaline::servers::ConnectionOf;
using tessaline::smtp::Connection;
using tessaline::smtp::Security;

TEST(ServerConnection, RecordSettingsAndTheDefaultsWithoutARecord)
{
    const Connection none = ConnectionOf(nullptr);
    EXPECT_EQ(none.host, "");
    EXPECT_EQ(none.port, 25);
    EXPECT_EQ(none.timeoutSeconds, SMTPServer::kDefaultTimeout);
    EXPECT_EQ(none.security, Security::Unset);
    EXPECT_TRUE(none.securityKnown);
    EXPECT_EQ(none.user, "");

    // The port is 66123; modulo 65536 that leaves 587.
    SMTPServer record(PMBString("mail.example.test"), 65536ul + 587, 1.0f);
    record.itsTimeout = 7;
    record.itsSecurity = PMBString("ssl");
    record.itsUser = PMBString("ann");
    record.itsCAFile = PMBString("/etc/private-ca.pem");
    const Connection c = ConnectionOf(&record);
    EXPECT_EQ(c.host, "mail.example.test");
    EXPECT_EQ(c.port, 587) << "only the low 16 bits reach the network";
    EXPECT_EQ(c.timeoutSeconds, 7u);
    // "ssl" is not a recognised security word, so it is flagged and handed on as written instead
    // of being replaced by a default.
    EXPECT_FALSE(c.securityKnown);
    EXPECT_EQ(c.securityWord, "ssl");
    EXPECT_EQ(c.user, "ann");
    EXPECT_EQ(c.caFile, "/etc/private-ca.pem");

    record.itsTimeout = 0;
    EXPECT_EQ(ConnectionOf(&record).timeoutSeconds, SMTPServer::kDefaultTimeout);
}
