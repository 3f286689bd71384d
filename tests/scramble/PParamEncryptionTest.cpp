/*
 * Tests a scrambler that adds a repeating 40-letter key to text byte by byte, modulo 255, and
 * subtracts it again to read the text back. Most tests go through Encrypt and Decrypt, which take
 * a mode, while one checks the arithmetic on single bytes. The key can come from the stored
 * settings, so tests that use it open a ScopedTestEnv first.
 */
#include "PParamEncryption.h"

#include "NPrefSection.h"
#include "TestEnv.h"
#include "config/Sections.h"

#include <gtest/gtest.h>

#include <string>

// Forwards to the two byte functions, so the arithmetic can be checked without a text, a mode or a
// key lookup.
class PParamEncryptionInspector {
public:
    static unsigned char Crypt(unsigned char b, unsigned char k) { return PParamEncryption::Crypt(b, k); }
    static unsigned char Uncrypt(unsigned char b, unsigned char k) { return PParamEncryption::Uncrypt(b, k); }
};

namespace {

using tessaline::test::ScopedTestEnv;

std::string Bytes(const PMBString& s) { return s.Std(); }

TEST(Scrambler, OnlyModeOneScrambles)
{
    ScopedTestEnv env;
    // Any mode other than 1 gives an empty string in both directions, not the text unchanged.
    for (int mode : {0, 2, -1}) {
        EXPECT_EQ(Bytes(PParamEncryption::Encrypt("secret", mode)), "") << mode;
        EXPECT_EQ(Bytes(PParamEncryption::Decrypt("secret", mode)), "") << mode;
    }
    EXPECT_EQ(Bytes(PParamEncryption::Encrypt("", 1)), "");
}

TEST(Scrambler, SevenBitTextIsTextPlusKeyAndReadsBack)
{
    ScopedTestEnv env;
    const std::string key = PParamEncryption::Key().Std();
    ASSERT_EQ(key.size(), 40u);
    // Longer than the key, so positions 40 and 41 reuse its first letters.
    std::string text;
    // The characters run from 0x20 to 0x4C. Even with 'z' as key letter the largest sum is 76 +
    // 122 = 198, below 255, so the plain sum is expected without reduction.
    for (int i = 0; i < 45; ++i)
        text += static_cast<char>(0x20 + i);
    PMBString scrambled = PParamEncryption::Encrypt(PMBString(text), 1);
    ASSERT_EQ(scrambled.Length(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(scrambled[i]),
                  static_cast<unsigned char>(text[i]) + static_cast<unsigned char>(key[i % 40]))
            << "position " << i;
    EXPECT_EQ(Bytes(PParamEncryption::Decrypt(scrambled, 1)), text);
}

TEST(Scrambler, EveryByteButTheLastRoundTrips)
{
    ScopedTestEnv env;
    std::string text;
    for (int b = 0; b < 256; ++b)
        text += static_cast<char>(b);
    std::string back = Bytes(PParamEncryption::Decrypt(PParamEncryption::Encrypt(PMBString(text), 1), 1));
    // The text starts with a 0 byte, so a conversion that stopped at a terminator would already
    // fail on the size.
    ASSERT_EQ(back.size(), 256u);
    EXPECT_EQ(back.substr(0, 255), text.substr(0, 255));   // 0 bytes survive inside the string
    EXPECT_EQ(back[255], '\0');                            // 255 comes back as 0: modulus 255
}

TEST(Scrambler, ByteFunctionsReduceModulo255)
{
    struct Case { unsigned b, k, crypt; };
    const Case cases[] = {
        {0, 'a', 'a'}, {132, 'z', 254}, {158, 'a', 0}, {133, 'z', 0},
        {203, 'a', 45},   // 300 -> 45
        {254, 'z', 121},  // 376 -> 121
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PParamEncryptionInspector::Crypt(c.b, c.k), c.crypt) << c.b << "+" << c.k;
    }
    // Byte 255 is left out because it reduces to the same value as 0 and cannot be told apart
    // afterwards.
    for (unsigned k = 'a'; k <= 'z'; ++k)
        for (unsigned b = 0; b < 255; ++b)
            ASSERT_EQ(PParamEncryptionInspector::Uncrypt(PParamEncryptionInspector::Crypt(b, k), k), b);
}

TEST(Scrambler, KeyComesFromTheSettingOnlyWhenValid)
{
    ScopedTestEnv env;
    const PMBString builtIn = PParamEncryption::Key();
    // The variable may share the namespace's name: before :: only namespaces and types are looked
    // up.
    NPrefSection tessaline = tessaline::config::LibrarySection();
    const std::string stored(40, 'b');
    struct Case { std::string value; bool used; };
    // A usable key is exactly 40 lowercase letters. The valid one comes first, so the later cases
    // also show that a rejected value brings back the built-in key and not the one used before.
    const Case cases[] = {
        {stored, true},
        {std::string(39, 'b'), false},
        {std::string(41, 'b'), false},
        {std::string(39, 'b') + "B", false},
        {std::string(39, 'b') + "1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        PMBString v(c.value);
        tessaline.SetStringEntry("Parameter scrambling key", &v);
        EXPECT_EQ(Bytes(PParamEncryption::Key()), c.used ? c.value : Bytes(builtIn)) << c.value;
    }
    PMBString v(stored);
    tessaline.SetStringEntry("Parameter scrambling key", &v);
    // The sum is 65 + 98 = 163, which is negative in a signed char, hence the cast.
    EXPECT_EQ(static_cast<unsigned char>(PParamEncryption::Encrypt("A", 1)[0]), 'A' + 'b');
}

}  // namespace
