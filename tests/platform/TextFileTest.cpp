/*
 * Exercises TextFile, which shows the program "\n" where the file holds CR LF, and StoredFile,
 * which puts bytes unchanged at given offsets. The fixture supplies a path in a test directory:
 * OpenWith replaces the file's content and opens it, and Stored reads the bytes back independently
 * of the TextFile. The table tests reuse one TextFile, so each round closes it before the next one
 * rewrites the file. Positions are offsets in the stored bytes, so a translated line end counts as
 * two.
 */
#include "PlatformFiles.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using tessaline::platform::TextFile;
using tessaline::test::ReadFile;
using tessaline::test::ScopedTestEnv;
using tessaline::test::WriteFile;

namespace {

std::string ReadAll(TextFile& f)
{
    std::string out;
    // The value stays an int until it has been compared with EOF; narrowed to a signed char first,
    // the byte 0xFF would look like the end.
    for (int c = f.ReadChar(); c != EOF; c = f.ReadChar())
        out.push_back(static_cast<char>(c));
    return out;
}

class TextFileTest : public ::testing::Test {
protected:
    // A file holding bytes, opened for reading and writing.
    TextFile& OpenWith(const std::string& bytes)
    {
        WriteFile(itsPath, bytes);
        EXPECT_TRUE(itsFile.Open(itsPath, TextFile::kReadWrite));
        return itsFile;
    }
    std::string Stored() const { return ReadFile(itsPath); }

    // Declaration order matters: itsPath is built from the directory of itsEnv, and itsFile is
    // destroyed before the environment is.
    ScopedTestEnv itsEnv;
    std::string itsPath = itsEnv.Dir() + "/work.htm";
    TextFile itsFile;
};

}  // namespace

TEST_F(TextFileTest, TranslationBothWays)
{
    struct Case {
        std::string text;     // as the program sees it
        std::string stored;   // as the file holds it
    };
    const Case cases[] = {
        {"", ""},
        {"a\nb", "a\r\nb"},
        {"\n\n", "\r\n\r\n"},
        {"\r\n", "\r\r\n"},   // CR LF written as text: the CR passes, the LF gains one
        {"a\rb", "a\rb"},
        {"\r", "\r"},
        {"end\r", "end\r"},
        {"\r\r\n", "\r\r\r\n"},
        {std::string("\0\xFF\n", 3), std::string("\0\xFF\r\n", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.stored));
        TextFile& f = OpenWith("");
        EXPECT_TRUE(f.Write(c.text));
        f.Close();
        EXPECT_EQ(Stored(), c.stored);
        // StoredText must give the same bytes as writing through a TextFile, so a change to one
        // translation has to be made in the other too.
        EXPECT_EQ(tessaline::platform::StoredText(c.text), c.stored);
        ASSERT_TRUE(f.Open(itsPath, TextFile::kRead));
        EXPECT_EQ(ReadAll(f), c.text);
        EXPECT_TRUE(f.Eof());
        EXPECT_FALSE(f.Failed());
        // The three characters of "a\nb" are four stored bytes, so Tell gives 4 after reading
        // them.
        EXPECT_EQ(f.Tell(), static_cast<long>(c.stored.size()));
        f.Close();
    }
}

TEST_F(TextFileTest, PositionsAreByteOffsets)
{
    // Twelve bytes: "ab" and its line end take 0 to 3, "cd" and its line end 4 to 7, the lone CR
    // is at 8, x at 9 and the last CR LF at 10 and 11.
    TextFile& f = OpenWith("ab\r\ncd\r\n\rx\r\n");
    std::string line;
    ASSERT_TRUE(f.ReadLine(line));
    EXPECT_EQ(line, "ab");
    EXPECT_EQ(f.Tell(), 4);
    const long second = f.Tell();
    ASSERT_TRUE(f.ReadLine(line));
    EXPECT_EQ(line, "cd");
    EXPECT_EQ(f.ReadChar(), '\r');
    EXPECT_EQ(f.Tell(), 9) << "the look-ahead behind a lone CR is not counted as read";
    EXPECT_EQ(f.ReadChar(), 'x');
    EXPECT_EQ(f.ReadChar(), '\n');
    EXPECT_EQ(f.Tell(), 12);
    EXPECT_EQ(f.ReadChar(), EOF);
    EXPECT_TRUE(f.Eof());

    // Seeking must clear the end state left by the last read, or reading could not go on at offset
    // 4.
    ASSERT_TRUE(f.Seek(second));
    EXPECT_FALSE(f.Eof());
    EXPECT_TRUE(f.Good());
    ASSERT_TRUE(f.ReadLine(line));
    EXPECT_EQ(line, "cd");
}

TEST_F(TextFileTest, WriteAfterReadLandsBehindTheLastCharacterRead)
{
    struct Case {
        const char* name;
        std::string stored;
        int reads;            // characters read before the write
        std::string write;
        std::string after;    // the stored file afterwards
        long tell;            // position after the write
    };
    // In the first case three reads take a, b and the line end, four bytes in all, so X replaces
    // the c at offset 4 and the position becomes 5. Writes overwrite and do not insert: a "\n"
    // after the 0 of "0123" covers both 1 and 2. In the fourth case the fourth read meets the end,
    // and the write still appends.
    const Case cases[] = {
        {"after a CR LF", "ab\r\ncd\r\n", 3, "X", "ab\r\nXd\r\n", 5},
        {"after a lone CR", "a\rbc", 2, "Z", "a\rZc", 3},
        {"after the first character", "0123", 1, "\n", "0\r\n3", 3},
        {"after reading to the end", "ab\r", 4, "+\n", "ab\r+\r\n", 6},
        {"at the start", "abc", 0, "xy", "xyc", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFile& f = OpenWith(c.stored);
        for (int i = 0; i < c.reads; ++i)
            f.ReadChar();
        ASSERT_TRUE(f.Write(c.write));
        EXPECT_EQ(f.Tell(), c.tell);
        EXPECT_EQ(Stored(), c.after) << "a write is in the file before Close";
        f.Close();
    }

    // Reading goes on right behind what was written.
    TextFile& f = OpenWith("0123456789");
    EXPECT_EQ(f.ReadChar(), '0');
    ASSERT_TRUE(f.Write("ab"));
    EXPECT_EQ(f.ReadChar(), '3');
    // The newline is stored as two bytes and covers the "ab" at offsets 1 and 2, so the 3 at
    // offset 3 is again the next character.
    ASSERT_TRUE(f.Seek(1));
    ASSERT_TRUE(f.Write("\n"));
    EXPECT_EQ(f.ReadChar(), '3');
    f.Close();
    EXPECT_EQ(Stored(), "0\r\n3456789");
}

TEST_F(TextFileTest, ReadLineReportsTheEnd)
{
    struct Case {
        std::string stored;
        std::vector<std::string> lines;   // the last one comes with false
    };
    const Case cases[] = {
        {"", {""}},
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"a\r\nlast", {"a", "last"}},
        {"\r\n\r\n", {"", "", ""}},
        {"cr\r", {"cr\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.stored));
        TextFile& f = OpenWith(c.stored);
        // The old content shows that ReadLine replaces the string even when the file is empty and
        // it returns false.
        std::string line = "stale";
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            bool last = i + 1 == c.lines.size();
            // False still comes with text: "a\r\nlast" hands over "last" that way, so a caller
            // that drops the line on false loses an unterminated last line. A file that ends in CR
            // LF gives one more, empty, line with false.
            EXPECT_EQ(f.ReadLine(line), !last);
            EXPECT_EQ(line, c.lines[i]);
            EXPECT_EQ(f.Eof(), last);
        }
        f.Close();
    }
}

TEST_F(TextFileTest, OpeningModes)
{
    const std::string missing = itsEnv.Dir() + "/missing.htm";
    TextFile f;
    // Read mode must not create the file, and after a failed open the object has to answer calls
    // harmlessly: -1 from Tell, EOF from ReadChar, false from Write.
    EXPECT_FALSE(f.Open(missing, TextFile::kRead));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(f.Tell(), -1);
    EXPECT_EQ(f.ReadChar(), EOF);
    EXPECT_FALSE(f.Write("x"));

    // Backslashes are separators here as well.
    std::string spelled = missing;
    // Only the last separator is changed, and the file is then looked for under the slash
    // spelling; a backslash kept as part of the name would create a different file.
    spelled[spelled.rfind('/')] = '\\';
    ASSERT_TRUE(f.Open(spelled, TextFile::kReadWrite));
    EXPECT_TRUE(fs::exists(missing));
    EXPECT_EQ(fs::file_size(missing), 0u);
    EXPECT_EQ(f.ReadChar(), EOF);
    f.Close();

    WriteFile(itsPath, "kept\r\n");
    ASSERT_TRUE(f.Open(itsPath, TextFile::kReadWrite));
    // Others may read the file meanwhile.
    EXPECT_EQ(ReadFile(itsPath), "kept\r\n");
    f.Close();
    EXPECT_EQ(ReadFile(itsPath), "kept\r\n") << "never truncated";

    // On Linux a plain open of a directory for reading succeeds, so refusing one takes a check of
    // its own.
    EXPECT_FALSE(f.Open(itsEnv.Dir(), TextFile::kRead));
    EXPECT_FALSE(f.Open(itsEnv.Dir(), TextFile::kReadWrite));
}

TEST_F(TextFileTest, StoredFileWritesPiecesInPlaceAndCreatesNothing)
{
    using tessaline::platform::StoredFile;
    StoredFile file;
    EXPECT_FALSE(file.Open(itsPath));
    EXPECT_FALSE(file.Error().empty());
    EXPECT_FALSE(fs::exists(itsPath));

    WriteFile(itsPath, "0123456789");
    ASSERT_TRUE(file.Open(itsPath));
    // The pieces are laid end to end from offset 3. Together they are five bytes and replace
    // "34567"; the empty piece adds nothing.
    EXPECT_TRUE(file.WriteAt(3, {"ab", "", "c\r\n"}));
    EXPECT_EQ(Stored(), "012abc\r\n89");   // bytes as given, nothing translated
    EXPECT_TRUE(file.WriteAt(12, {"x"}));     // behind the end: the gap reads as zeros
    EXPECT_EQ(file.Size(), 13);
    std::string read;
    // Asking for more than is left is no failure: from offset 8 in a file of 13 bytes, 100
    // requested bytes become 5.
    EXPECT_TRUE(file.ReadAt(8, 100, read));
    EXPECT_EQ(read, std::string("89\0\0x", 5));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Stored(), std::string("012abc\r\n89\0\0x", 13));
}
