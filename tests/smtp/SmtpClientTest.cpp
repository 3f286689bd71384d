#include "smtp/DataEncoder.h"
#include "smtp/SmtpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    for (const Case& c : cases) {
        SCOPED_TRACE("text: " + testing::PrintToString(c.text));
        EXPECT_EQ(SmtpClient::EncodeData(c.text), c.wire);
        // A message arrives in pieces cut anywhere (a CR at the end of one piece and
        // its LF at the start of the next, a dot behind a line end in the piece
        // before), and leaves in chunks of any capacity: the wire is the same.
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            for (std::size_t capacity : {1u, 3u, 4096u}) {
                std::string wire;
                std::size_t largest = 0;
                tessaline::smtp::DataEncoder data(
                    [&](const char* bytes, std::size_t size) {
                        wire.append(bytes, size);
                        largest = std::max(largest, size);
                    },
                    capacity);
                data.Write(c.text.data(), cut);
                data.Write(c.text.data() + cut, c.text.size() - cut);
                data.Finish();
                EXPECT_EQ(wire, c.wire) << "cut at " << cut << ", capacity " << capacity;
                EXPECT_LE(largest, capacity);
            }
        }
    }
}
