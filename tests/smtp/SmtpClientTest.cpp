#include "smtp/SmtpClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessaline::smtp::SmtpClient;

// The data on the wire: every line ended by CR LF whatever ended it before (a lone
// LF or CR would let a lenient server see an end of data the client did not send),
// a dot that begins a line doubled, and the end-of-data line.
TEST(SmtpClient, DataEndsEveryLineWithCrLfAndDoublesLeadingDots)
{
    struct Case { std::string text, wire; };
    const std::vector<Case> cases = {
        {"", ".\r\n"},
        {"a", "a\r\n.\r\n"},
        {"a\r\n", "a\r\n.\r\n"},
        {".", "..\r\n.\r\n"},
        {".a\r\nb", "..a\r\nb\r\n.\r\n"},
        {".\r\n", "..\r\n.\r\n"},
        {"a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n.\r\n"},
        {"a\n.\nb", "a\r\n..\r\nb\r\n.\r\n"},
        {"a\r.\rb\r", "a\r\n..\r\nb\r\n.\r\n"},
        {"a\r\r\n\n", "a\r\n\r\n\r\n.\r\n"},
        {"a.b\r\n..c\r\n", "a.b\r\n...c\r\n.\r\n"},
        {"x\n", "x\r\n.\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmtpClient::EncodeData(c.text), c.wire) << "text: " << testing::PrintToString(c.text);
}
