#include "smtp/Connection.h"

#include <gtest/gtest.h>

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
