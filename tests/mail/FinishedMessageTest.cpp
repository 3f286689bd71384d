// The header of a finished message as the envelope reads it, and the Bcc fields
// taken out of it byte for byte.
#include "mail/FinishedMessage.h"

#include <gtest/gtest.h>

#include <string>

using tessaline::mail::FieldBodies;
using tessaline::mail::WithoutFields;

TEST(FinishedMessage, FieldBodiesAreUnfoldedJoinedAndEndWithTheHeader)
{
    struct Case {
        const char* what;
        std::string message;
        std::string name;
        std::string bodies;
    };
    const Case cases[] = {
        {"folded, CR LF", "To: a@x.test,\r\n\tb@x.test\r\nFrom: me@x.test\r\n\r\nTo: body@x.test\r\n", "To",
         "a@x.test,\tb@x.test"},
        {"two fields, any case, LF", "to: a@x.test\nSubject: s\nTO: b@x.test\n\nbody\n", "To", "a@x.test, b@x.test"},
        {"a field's name is whole", "Tox: a@x.test\nTo-Do: b\n\n", "To", ""},
        {"not in the body", "From: me@x.test\r\n\r\nBcc: eve@x.test\r\n", "Bcc", ""},
        {"no blank line: all header", "From: me@x.test\r\nBcc: eve@x.test", "Bcc", "eve@x.test"},
        {"an empty field", "Cc:\r\nCc:  c@x.test \r\n\r\n", "Cc", "c@x.test"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldBodies(c.message, c.name), c.bodies) << c.what;
}

TEST(FinishedMessage, WithoutFieldsTakesTheWholeFieldAndNothingElse)
{
    const std::string kept = "DKIM-Signature: v=1; a=rsa-sha256;\r\n\tb=abc\r\nTo: a@x.test\r\n";
    const std::string body = "\r\nBcc: stays in the body\r\n.\r\n";
    EXPECT_EQ(WithoutFields(kept + "Bcc: e@x.test,\r\n f@x.test\r\n" + "bcc: g@x.test\r\n" + body, "Bcc"), kept + body);
    // A message with no such field comes back as it was, bare line ends and all.
    const std::string odd = "From: me@x.test\nX: a\r\n  b\n\nbody\r";
    EXPECT_EQ(WithoutFields(odd, "Bcc"), odd);
}
