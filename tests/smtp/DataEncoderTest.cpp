#include "smtp/DataEncoder.h"
#include "smtp/DataTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using tessaline::smtp::DataEncoder;
using tessaline::smtp::EncodeData;

// The data on the wire: every line ended by CR LF whatever ended it before (a lone
// LF or CR would let a lenient server see an end of data the client did not send),
// a dot that begins a line doubled, and the end-of-data line.
TEST(DataEncoder, DataEndsEveryLineWithCrLfAndDoublesLeadingDots)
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
        EXPECT_EQ(EncodeData(c.text), c.wire);
        // A message arrives in pieces cut anywhere (a CR at the end of one piece and
        // its LF at the start of the next, a dot behind a line end in the piece
        // before), and leaves in chunks of any capacity: the wire is the same.
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            for (std::size_t capacity : {1u, 3u, 4096u}) {
                std::string wire;
                std::size_t largest = 0;
                DataEncoder data(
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

// The text handed back or written to a file: every lone CR or LF made CR LF, in
// pieces cut anywhere, but no dot doubled and nothing added at the end.
TEST(DataEncoder, FileFormEndsEveryLineWithCrLfAndAddsNothing)
{
    struct Case {
        std::string text, file;
    } cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb", "a\r\nb"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"\r\n\n\r\r\n", "\r\n\r\n\r\n\r\n"},
        {"x\r\ny\n\nz", "x\r\ny\r\n\r\nz"},
        {".a\n.\n", ".a\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            std::string file;
            DataEncoder text([&](const char* bytes, std::size_t size) { file.append(bytes, size); }, 2,
                             DataEncoder::Form::kFile);
            text.Write(c.text.data(), cut);
            text.Write(c.text.data() + cut, c.text.size() - cut);
            text.Finish();
            EXPECT_EQ(file, c.file) << testing::PrintToString(c.text) << " cut at " << cut;
        }
    }
}

// Wire lines pass through untouched where a line starts, and take the long way
// where they do not (behind an unfinished line, or behind a CR whose LF they bring).
TEST(DataEncoder, WireLinesPassThroughOnlyAtALineStart)
{
    struct Case { std::string before, lines, wire; };
    const std::vector<Case> cases = {
        {"", "QUJD\r\n", "QUJD\r\n.\r\n"},
        {"a\r\n", "QUJD\r\nREVG\r\n", "a\r\nQUJD\r\nREVG\r\n.\r\n"},
        {"a", "QUJD\r\n", "aQUJD\r\n.\r\n"},
        {"a\r", "\nQUJD\r\n", "a\r\nQUJD\r\n.\r\n"},
        {"a\r", "QUJD\r\n", "a\r\nQUJD\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        std::string wire;
        DataEncoder data([&](const char* bytes, std::size_t size) { wire.append(bytes, size); });
        data.Write(c.before.data(), c.before.size());
        data.WriteLines(c.lines.data(), c.lines.size());
        data.Finish();
        EXPECT_EQ(wire, c.wire) << testing::PrintToString(c.before + c.lines);
    }
}
