/*
 * Pins down PMBString as a counted byte string whose copies share text until one of them changes,
 * and PList as an ordered list of pointers to objects it does not own. Sharing is seen by
 * comparing the text addresses of two strings, then changing one and reading the others. Searches,
 * Mid and inserts get positions before, at and past the end, so out-of-range input has a fixed
 * outcome. Each test builds its own objects, so none relies on another having run.
 */
#include "PList.h"
#include "PMBString.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PMBString, CopiesShareUntilEitherSideChanges)
{
    char buffer[] = "photo";
    PMBString original(buffer, gConstStrForceCopy);
    // The new text has the same length as "photo", so it fits the array with its terminator. A
    // string that had merely kept the pointer would now read "xxxxx".
    std::strcpy(buffer, "xxxxx");
    EXPECT_EQ(original.Std(), "photo") << "never depends on the source buffer";

    PMBString copy(original);
    PMBString assigned;
    assigned = original;
    // The casts make this a comparison of addresses, not of characters: it holds only while both
    // strings use one buffer.
    EXPECT_EQ(static_cast<const char*>(copy), static_cast<const char*>(original)) << "copies share the text";
    original.Insert("my ", 0);
    EXPECT_EQ(original.Std(), "my photo");
    EXPECT_EQ(copy.Std(), "photo");
    EXPECT_EQ(assigned.Std(), "photo");
    // The insert took only original out of the sharing, so copy and assigned may still use one
    // buffer here; the append must give copy its own text first.
    copy += PMBString(".jpg");
    EXPECT_EQ(copy.Std(), "photo.jpg");
    EXPECT_EQ(assigned.Std(), "photo");
    EXPECT_EQ(original.Std(), "my photo");

    PMBString self("same");
    // Self-assignment must not release the old text before taking over the new one, since both are
    // the same.
    self = self;
    EXPECT_EQ(self.Std(), "same");
}

TEST(PMBString, ZeroBytesAreKept)
{
    // The length 3 is needed: built from the literal alone, the std::string would end at the zero
    // byte and hold just "a".
    PMBString s(std::string("a\0b", 3));
    EXPECT_EQ(s.Length(), 3u);
    EXPECT_EQ(s[1], '\0');
    EXPECT_EQ(s.CharAt(2), 'b');
    // Index 3 is the length, where CharAt gives a zero byte. The stored zero at index 1 looks the
    // same, so only Length tells the end.
    EXPECT_EQ(s.CharAt(3), '\0');
    EXPECT_EQ(s.FindForward(PMBString("b"), 0), 2u);
    EXPECT_EQ(s.Mid(1, 2).Std(), std::string("\0b", 2));
    // The L suffix steers the call to the character-code form; a plain 0 could equally be read as
    // a null text pointer.
    s.Insert(0L, 3);
    EXPECT_EQ(s.Std(), std::string("a\0b\0", 4));
    // The two differ only behind the zero byte, so a comparison that stops there, as strcmp does,
    // would find them equal.
    EXPECT_NE(PMBString(std::string("a\0b", 3)), PMBString(std::string("a\0c", 3)));
    EXPECT_EQ(PMBString(nullptr).Length(), 0u);
}

TEST(PMBString, FindForwardAndBackward)
{
    const PMBString s("<!-- A --> x <!-- B -->");
    const unsigned long n = s.Length();
    struct Case {
        const char* needle;
        unsigned long start;
        unsigned long forward;    // n means "not found": any value >= n is accepted
        unsigned long backward;
    };
    // The text has 23 bytes, with "<!--" at 0 and 13, "-->" at 7 and 20, and x at 11. Backward
    // means the last match that begins at or before start: "-->" from 19 gives 7, from 20 gives
    // 20. A start past the length counts as the end for the backward search.
    const Case cases[] = {
        {"<!--", 0, 0, 0},
        {"<!--", 1, 13, 0},
        {"<!--", 13, 13, 13},
        {"<!--", 0xFFFFFFFFul, n, 13},
        {"-->", 0, 7, n},        // backward from 0: only a match starting at 0 counts
        {"-->", 20, 20, 20},
        {"-->", 19, 20, 7},
        {"missing", 0, n, n},
        {"missing", 0xFFFFFFFFul, n, n},
        {"x", n, n, 11},         // a start at the length searches nothing forward
        {"x", n + 5, n, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.needle) + " from " + std::to_string(c.start));
        unsigned long f = s.FindForward(c.needle, c.start);
        unsigned long b = s.FindBackward(PMBString(c.needle), c.start);
        if (c.forward >= n)
            EXPECT_GE(f, n);
        else
            EXPECT_EQ(f, c.forward);
        if (c.backward >= n)
            EXPECT_GE(b, n);
        else
            EXPECT_EQ(b, c.backward);
    }
    // The table passes plain text forward and a PMBString backward, so here the two forms of the
    // forward search are held against each other.
    EXPECT_EQ(s.FindForward(PMBString("B"), 0), s.FindForward("B", 0));
    EXPECT_EQ(s.FindBackward(PMBString("<!--")), 13u) << "the default start is the end";
}

TEST(PMBString, Mid)
{
    const PMBString s("abcdef");
    struct Case {
        unsigned long start, count;
        const char* result;
    };
    // The count is cut to what is left: 100 bytes from position 4 give "ef". A start at the
    // length, 6, or behind it gives an empty string.
    const Case cases[] = {
        {0, 3, "abc"}, {2, 2, "cd"}, {4, 100, "ef"}, {0, 0xFFFFFFFFul, "abcdef"},
        {6, 1, ""},    {7, 3, ""},   {2, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.Mid(c.start, c.count).Std(), c.result) << c.start << "," << c.count;
}

TEST(PMBString, InsertTextAndCharacterCodes)
{
    PMBString s("bd");
    // Insert changes s itself and returns the result, so each line builds on the one before it and
    // their order matters.
    EXPECT_EQ(s.Insert('c', 1).Std(), "bcd");
    EXPECT_EQ(s.Insert('a', 0).Std(), "abcd");
    EXPECT_EQ(s.Insert('e', s.Length()).Std(), "abcde");
    EXPECT_EQ(s.Insert("!", 99).Std(), "abcde!") << "a position past the end appends";
    EXPECT_EQ(s.Insert(PMBString("--"), 2).Std(), "ab--cde!");
    EXPECT_EQ(s.Insert(PMBString(), 1).Std(), "ab--cde!");

    // A char with the top bit set arrives as a negative code; the byte is kept.
    struct Case {
        long code;
        unsigned char byte;
    };
    // The low eight bits are what is stored: -23 becomes 0xE9, and 0x141 loses its ninth bit and
    // becomes 0x41. The code -1 is an ordinary byte, 0xFF, not an end or error mark.
    const Case codes[] = {{-23, 0xE9}, {-128, 0x80}, {-2, 0xFE}, {-1, 0xFF}, {128, 0x80}, {0xE9, 0xE9}, {0x141, 0x41}};
    for (const Case& c : codes) {
        PMBString t("xy");
        t.Insert(c.code, 1);
        ASSERT_EQ(t.Length(), 3u) << c.code;
        EXPECT_EQ(static_cast<unsigned char>(t[1]), c.byte) << c.code;
        EXPECT_EQ(t[2], 'y');
    }
    char e = static_cast<char>(0xE9);
    PMBString fromChar;
    // Where char is signed this passes -23, where it is unsigned 233; both must end as the byte
    // 0xE9.
    fromChar.Insert(static_cast<long>(e), 0);
    EXPECT_EQ(fromChar.Std(), "\xE9");
}

TEST(PMBString, CompareToAndNumbers)
{
    EXPECT_EQ(PMBString("abc").CompareTo(PMBString("abc")), 0);
    EXPECT_EQ(PMBString().CompareTo(PMBString("")), 0);
    // For unequal strings just the sign is checked, so callers should not count on a certain
    // magnitude. A string that is the beginning of another sorts before it.
    EXPECT_LT(PMBString("abc").CompareTo(PMBString("abd")), 0);
    EXPECT_GT(PMBString("abd").CompareTo(PMBString("abc")), 0);
    EXPECT_LT(PMBString("ab").CompareTo(PMBString("abc")), 0);
    EXPECT_GT(PMBString("abc").CompareTo(PMBString("ab")), 0);
    EXPECT_GT(PMBString("\xE9").CompareTo(PMBString("z")), 0) << "bytes compare unsigned";
    EXPECT_NE(PMBString("ABC").CompareTo(PMBString("abc")), 0) << "mode 0 is exact";

    EXPECT_EQ(SIntToPString(-42).Std(), "-42");
    EXPECT_EQ(SIntToPString(0).Std(), "0");
    EXPECT_EQ(UIntToPString(0xFFFFFFFFul).Std(), "4294967295");
}

TEST(PList, OrderIndicesAndCopies)
{
    int a = 1, b = 2, c = 3, d = 4;
    PList list;
    list.AddAnObjectTail(&b);
    list.AddAnObjectHead(&a);
    list.AddAnObjectTail(&d);
    // The list is a, b, d at this point; index 2 puts c in front of d, which gives the values 1 to
    // 4 that the loop compares with i + 1.
    list.AddAnObject(&c, 2);
    ASSERT_EQ(list.Count(), 4u);
    for (unsigned long i = 0; i < 4; ++i)
        EXPECT_EQ(*static_cast<int*>(list.GetAnObject(i)), static_cast<int>(i + 1));
    EXPECT_EQ(list.GetAnObject(4), nullptr);

    PList copy(list);
    PList assigned;
    assigned = list;
    list.RemoveAnIdx(0);
    // Index 9 is past the end and removes nothing: the count falls from 4 to 3 through the first
    // removal alone.
    list.RemoveAnIdx(9);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.GetAnObject(0), &b);
    ASSERT_EQ(copy.Count(), 4u);
    EXPECT_EQ(copy.GetAnObject(0), &a) << "a copy holds the same pointers, independently";
    EXPECT_EQ(assigned.GetAnObject(3), &d);

    list.AddAnObject(&a, 100);   // clamped: appended
    EXPECT_EQ(list.GetAnObject(3), &a);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(a + b + c + d, 10) << "the objects themselves are untouched";
}
