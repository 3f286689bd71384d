/*
 * Checks that mail header fields and text bodies are turned into lines that can travel as mail and
 * still read back as the text that was given. Header cases pass a field name, text and charset to
 * FieldLines, measure the folded lines, then undo the folding and encoded-words to compare with
 * the input. Body cases run quoted-printable both ways, and Message::Assemble shows when a body
 * gets that encoding and a charset. Tables of worked cases come first, and random input from a
 * fixed seed then tests the same rules on mixtures no table lists.
 */
#include "mime/Message.h"
#include "mime/TextEncoding.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace tessaline::mime;

namespace {

// Splits at CR LF only, so a bare CR or LF stays inside its line and counts towards its length.
// "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // A last line without CR LF is kept. Text that ends in CR LF leaves start at the text's size,
    // so no empty line is added after it.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The field's text as a reader sees it: unfolded, its encoded-words decoded.
std::string ReadBack(const std::string& name, const std::string& lines)
{
    // The space after the colon belongs to the prefix and not to the text, so a text with leading
    // spaces is compared with all of them.
    const std::string prefix = name + ": ";
    EXPECT_EQ(lines.compare(0, prefix.size(), prefix), 0) << lines;
    EXPECT_EQ(lines.substr(lines.size() - 2), "\r\n");
    // Takes off the prefix and the two octets of the closing CR LF. The folds inside are still
    // there, so DecodeEncodedWords has to remove them as well as decode.
    return DecodeEncodedWords(lines.substr(prefix.size(), lines.size() - prefix.size() - 2));
}

}  // namespace

// ASCII text that fits is not touched: double spaces, tabs and even something shaped like an
// encoded-word come out octet for octet, in a plain text field as in an address field.
TEST(FieldLines, AsciiTextWithinTheLineLimitGoesOutAsGiven)
{
    const std::string longest(998 - 9, 'x');   // "Subject: " and the text: 998 octets
    const char* texts[] = {"", " two  spaces ", "a,b;<c@d>", "tab\there", "=?looks?q?encoded?= but ASCII",
                           "Z\xC3\xB6"};
    for (const char* text : texts) {
        if (!IsAscii(text))
            continue;
        SCOPED_TRACE(text);
        EXPECT_EQ(FieldLines("Subject", text, "utf-8"), std::string("Subject: ") + text + "\r\n");
        EXPECT_EQ(FieldLines("To", text, "utf-8"), std::string("To: ") + text + "\r\n");
    }
    EXPECT_EQ(FieldLines("Subject", longest, "utf-8"), "Subject: " + longest + "\r\n");
    // One octet more and the word no longer fits any line: it is encoded.
    const std::string tooLong = FieldLines("Subject", longest + "x", "utf-8");
    EXPECT_EQ(ReadBack("Subject", tooLong), longest + "x");
    // Once the text is encoded the lines must keep to 78 characters; the 998-octet limit only
    // decides whether encoding is needed.
    for (const std::string& line : Lines(tooLong))
        EXPECT_LE(line.size(), 78u);
}

TEST(FieldLines, NonAsciiAndLongTextsAreEncodedFoldedAndReadBackExactly)
{
    // The literal is split before "e" because a \x escape takes in every hex digit that follows:
    // "\x9Fe" would be read as a single escape.
    const std::string german = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";
    const std::string japanese = "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\x8B\xE3\x82\x89\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F";
    // Pure ASCII, but about 2,290 octets and so past the line limit. It ends in a space, which
    // must survive the round trip too.
    std::string manyWords;
    for (int i = 0; i < 300; ++i)
        manyWords += "word" + std::to_string(i) + " ";
    // Seven characters of three bytes, 40 times: 840 bytes with no white space, so there is
    // nowhere to fold unless the text is divided among several encoded-words.
    std::string manyJapanese;
    for (int i = 0; i < 40; ++i)
        manyJapanese += japanese;
    // In most cases read equals text. It differs where an address field has to change: an
    // encoded-word may not stand inside quotes, so the quoted name loses them, and it must be set
    // off by white space, so a name glued to its address gains a space.
    struct Case {
        const char* label;
        std::string name;
        std::string text;
        std::string read;   // what a reader sees after decoding
    } cases[] = {
        {"German words", "Subject", german, german},
        {"French, accents at the ends", "Subject", "\xC3\x89t\xC3\xA9 \xC3\xA0 Paris, ch\xC3\xA8re Zo\xC3\xAB",
         "\xC3\x89t\xC3\xA9 \xC3\xA0 Paris, ch\xC3\xA8re Zo\xC3\xAB"},
        {"Japanese, long", "Subject", manyJapanese, manyJapanese},
        {"spaces kept", "Subject", "  K\xC3\xB6ln   und  Bonn ", "  K\xC3\xB6ln   und  Bonn "},
        {"ASCII that looks encoded, beside non-ASCII", "Subject", "=?x?q?y?= \xC3\xBC", "=?x?q?y?= \xC3\xBC"},
        {"a control character", "Subject", std::string("bell\x07 here"), std::string("bell\x07 here")},
        {"2,000 ASCII characters in words", "Subject", manyWords, manyWords},
        {"display names", "To", "Zo\xC3\xAB M\xC3\xBCller <zoe@x.test>, Bob <bob@y.test>",
         "Zo\xC3\xAB M\xC3\xBCller <zoe@x.test>, Bob <bob@y.test>"},
        {"quoted name with a comma", "Cc", "\"M\xC3\xBCller, Zo\xC3\xAB\" <zoe@x.test>",
         "M\xC3\xBCller, Zo\xC3\xAB <zoe@x.test>"},
        {"name glued to its address", "To", "J\xC3\xB6rg<j@x.test>", "J\xC3\xB6rg <j@x.test>"},
        {"Japanese name", "Bcc", japanese + " <t@x.test>", japanese + " <t@x.test>"},
        {"bare addresses left alone", "To", "a@x.test, \xC3\xA9lo\xC3\xAFse <e@x.test>",
         "a@x.test, \xC3\xA9lo\xC3\xAFse <e@x.test>"},
    };
    std::string eighty;
    for (int i = 0; i < 80; ++i)
        eighty += (i ? ", " : "") + std::string("User") + std::to_string(i) + " <user" + std::to_string(i) + "@x.test>";
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Added apart from the table because its text is built by a loop. At close to 1,900 octets it
    // has to be folded, yet it must read back with the same single space after each comma.
    all.push_back({"80 addresses", "To", eighty, eighty});

    for (const Case& c : all) {
        SCOPED_TRACE(c.label);
        const std::string lines = FieldLines(c.name, c.text, "utf-8");
        EXPECT_TRUE(IsAscii(lines)) << lines;
        for (const std::string& line : Lines(lines)) {
            EXPECT_LE(line.size(), 78u) << line;
            // The bell character may appear only in encoded form, never as the raw octet.
            EXPECT_EQ(line.find('\x07'), std::string::npos);
        }
        EXPECT_EQ(ReadBack(c.name, lines), c.read) << lines;
    }
}

// 100 recipients joined by a separator alone made one line of 1,594 octets: a fold
// needs white space, and after a separator it may be added.
TEST(FieldLines, AddressFieldsFoldAtEveryAddressWhateverTheSeparator)
{
    // The separators differ in whether they already hold the white space a fold needs; the last
    // case also needs encoded-words between the folds.
    const struct {
        const char* label;
        std::string separator;
        std::string address;   // "N" is the recipient's number
    } cases[] = {
        {"comma", ",", "userN@example.org"},
        {"semicolon", ";", "userN@example.org"},
        {"comma and space", ", ", "userN@example.org"},
        {"angle brackets, comma", ",", "<userN@example.org>"},
        {"names outside ASCII, comma", ",", "Zo\xC3\xAB N <userN@example.org>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text;
        std::vector<std::string> addresses;
        for (int i = 0; i < 100; ++i) {
            std::string address = c.address;
            // Only the first N is replaced. In the plain addresses that is the one after "user";
            // in the case with a name it is the N in the name, and the address there keeps its
            // letter.
            address.replace(address.find('N'), 1, std::to_string(i));
            addresses.push_back(address);
            text += (i ? c.separator : "") + address;
        }
        const std::string lines = FieldLines("To", text, "utf-8");
        for (const std::string& line : Lines(lines))
            EXPECT_LE(line.size(), 78u) << line;
        // Read back, only white space after a separator differs.
        const std::string read = ReadBack("To", lines);
        std::string expected;
        // One space is expected after every separator, not just where a line breaks: "," and ", "
        // both read back as ", ", and ";" as "; ".
        for (std::size_t i = 0; i < addresses.size(); ++i)
            expected += (i ? c.separator.substr(0, 1) + " " : "") + addresses[i];
        EXPECT_EQ(read, expected);
    }
}

// Each encoded-word is decoded on its own, because decoding the whole field would join the pieces
// again and hide a character cut in two.
TEST(FieldLines, EncodedWordsKeepUtf8CharactersWholeAndNameTheCharset)
{
    // Three-byte characters, many of them: no encoded-word may end inside one.
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "\xE6\x9D\xB1";
    // The charset must appear in the spelling the caller used, so both cases of the name are
    // tried.
    for (const char* charset : {"utf-8", "UTF-8"}) {
        const std::string lines = FieldLines("Subject", text, charset);
        std::size_t at = 0;
        while ((at = lines.find("=?", at)) != std::string::npos) {
            const std::size_t end = lines.find("?=", at + 2);
            // This has to stop the test: npos + 2 wraps round to 1, and the search would start
            // over from the front and never finish.
            ASSERT_NE(end, std::string::npos);
            const std::string word = lines.substr(at, end + 2 - at);
            // 75 characters is the most that the encoded-word standard, RFC 2047, allows for one
            // word with its delimiters.
            EXPECT_LE(word.size(), 75u);
            EXPECT_EQ(word.compare(0, std::string(charset).size() + 2, std::string("=?") + charset), 0);
            const std::string bytes = DecodeEncodedWords(word);
            // The text holds three-byte characters only, so a word that ended inside one would
            // leave a remainder of 1 or 2.
            EXPECT_EQ(bytes.size() % 3, 0u) << word;
            at = end + 2;
        }
    }
    // The East Asian code pages a host may name: every encoded-word ends between two
    // characters (here all of the same width).
    struct Page {
        const char* charset;
        // Some of these end in an ASCII byte, such as F (0x46) in the big5 character and 0 (0x30)
        // in the gb18030 one. A high bit alone therefore does not tell where a character ends.
        std::string character;
    } pages[] = {
        {"shift_jis", "\x93\x8C"}, {"Shift_JIS", "\x82\xCC"}, {"cp932", "\x8E\xCA"},   {"euc-jp", "\xC5\xEC"},
        {"euc-jp", "\x8F\xB0\xA1"}, {"gbk", "\xB6\xAB"},     {"big5", "\xAA\x46"}, {"euc-kr", "\xB5\xBF"},
        {"gb18030", "\x81\x30\x81\x30"},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.charset);
        std::string many;
        for (int i = 0; i < 70; ++i)
            many += page.character;
        const std::string lines = FieldLines("Subject", many, page.charset);
        // 9 is the length of "Subject: " and 11 adds the closing CR LF. The result is compared
        // with the original bytes, so decoding must not convert them to another charset.
        EXPECT_EQ(DecodeEncodedWords(lines.substr(9, lines.size() - 11)), many);
        for (std::size_t at = 0; (at = lines.find("=?", at)) != std::string::npos;) {
            // The search for the closing "?=" starts after the question marks that follow the
            // charset and the encoding. In a word such as "=?cp932?q?=8E=CA?=" the text itself
            // begins with "=", and a search from the front would stop at the "?=" right after the
            // q.
            const std::size_t end = lines.find("?=", lines.find('?', lines.find('?', at + 2) + 1) + 1) + 2;
            const std::string word = lines.substr(at, end - at);
            EXPECT_EQ(DecodeEncodedWords(word).size() % page.character.size(), 0u) << word;
            at = end;
        }
    }

    // A single-byte charset is named as given, its bytes carried as they are.
    EXPECT_EQ(FieldLines("Subject", "K\xF6ln", "iso-8859-1"), "Subject: =?iso-8859-1?q?K=F6ln?=\r\n");
}

// Encoded-words are not allowed in parameters, so however long such a field is, it can only be
// broken at white space it already has.
TEST(FieldLines, StructuredFieldsAreOnlyFolded)
{
    std::string params = "multipart/related";
    // Comes to 1,507 octets with the media type, a length at which a Subject made of one word
    // would be encoded.
    for (int i = 0; i < 200; ++i)   // past 998 octets
        params += "; p" + std::to_string(i) + "=v";
    const std::string lines = FieldLines("Content-Type", params, "utf-8");
    EXPECT_EQ(lines.find("=?"), std::string::npos);
    std::string unfolded;
    for (const std::string& line : Lines(lines)) {
        EXPECT_LE(line.size(), 78u);
        // Lines removes the CR LF and keeps the white space that opens a continuation line, so
        // plain joining shows that folding added and dropped nothing.
        unfolded += line;
    }
    EXPECT_EQ(unfolded, "Content-Type: " + params);
}

// A line carries up to 75 characters and the "=" of a soft break, hence 76 x's go out as 75 and 1.
// An escape moves whole to the next line: after 74 x's, "=C3" would end at column 77. White space
// at a line's end is escaped because it may be lost on the way.
TEST(QuotedPrintable, EncodesWhatCannotTravelAndDecodesBackToTheText)
{
    struct Case {
        const char* label;
        std::string text;
        std::string wire;   // "" where only the round trip and the line lengths matter
    } cases[] = {
        {"German line", "Gr\xC3\xBC\xC3\x9F" "e\r\n", "Gr=C3=BC=C3=9Fe\r\n"},
        {"equals sign and NUL", std::string("a=b\0c", 5), "a=3Db=00c"},
        {"space and tab before line ends", "end \nnext\t\r\nlast ", "end=20\r\nnext=09\r\nlast=20"},
        {"lone CR and LF become CR LF", "a\rb\nc", "a\r\nb\r\nc"},
        {"76 characters get a soft break", std::string(76, 'x'), std::string(75, 'x') + "=\r\nx"},
        {"escape never split", std::string(74, 'x') + "\xC3\xBC", std::string(74, 'x') + "=\r\n=C3=BC"},
        {"5,000-character line", std::string(5000, 'y') + "\r\n", ""},
        {"Japanese", "\xE6\x9D\xB1\xE4\xBA\xAC\r\n\r\n", "=E6=9D=B1=E4=BA=AC\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string wire = EncodeQuotedPrintable(c.text);
        if (!c.wire.empty()) {
            EXPECT_EQ(wire, c.wire);
        }
        for (const std::string& line : Lines(wire))
            EXPECT_LE(line.size(), 76u);
        EXPECT_TRUE(FitsSevenBit(wire));
        std::string expected;   // the text with CR LF line ends
        // Builds what the decoder should return. CR LF is taken as one line end by stepping over
        // its LF, while a lone CR or LF each becomes CR LF: "a\rb\nc" gives "a\r\nb\r\nc".
        for (std::size_t i = 0; i < c.text.size(); ++i) {
            if (c.text[i] == '\r' || c.text[i] == '\n') {
                if (c.text[i] == '\r' && i + 1 < c.text.size() && c.text[i + 1] == '\n')
                    ++i;
                expected += "\r\n";
            } else {
                expected += c.text[i];
            }
        }
        EXPECT_EQ(DecodeQuotedPrintable(wire), expected);
    }
    // Readers are lenient: a stray "=" stays, white space added at a line's end goes.
    EXPECT_EQ(DecodeQuotedPrintable("a=zz=4 \r\nb=\r\nc"), "a=zz=4\r\nbc");
}

TEST(SevenBit, AsciiWithoutNulWithinTheLineLimit)
{
    EXPECT_TRUE(FitsSevenBit("plain\r\ntext\n"));
    // The limit holds for each line without its line end, so two lines of 998 pass.
    EXPECT_TRUE(FitsSevenBit(std::string(998, 'x') + "\r\n" + std::string(998, 'x')));
    EXPECT_FALSE(FitsSevenBit(std::string(999, 'x')));
    // The length is given because a string built from the bare literal would stop at the NUL.
    EXPECT_FALSE(FitsSevenBit(std::string("a\0b", 3)));
    EXPECT_FALSE(FitsSevenBit("Zo\xC3\xAB"));
}

// The position is that of the first byte of the bad sequence, not of the byte that breaks it:
// "ab\xE6\x9D" gives 2, although it is the byte after the end that is lacking. npos means the
// whole text is valid.
TEST(Utf8, InvalidSequencesAreFoundWhereTheyBegin)
{
    const std::size_t none = std::string::npos;
    const struct {
        const char* label;
        std::string text;
        std::size_t at;
    } cases[] = {
        {"ASCII", "plain", none},
        {"two, three and four bytes", "Zo\xC3\xAB \xE6\x9D\xB1 \xF0\x9F\x93\xB7", none},
        {"the last code point", "\xF4\x8F\xBF\xBF", none},
        {"a Latin-1 byte", "K\xF6ln", 1},
        {"a continuation byte alone", "a\x80", 1},
        {"cut short at the end", "ab\xE6\x9D", 2},
        {"cut short by ASCII", "\xC3(", 0},
        {"overlong slash", "\xC0\xAF", 0},
        {"overlong three bytes", "\xE0\x80\xAF", 0},
        {"a surrogate", "x\xED\xA0\x80", 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"0xFF", "ok \xFF", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvalidUtf8At(c.text), c.at) << c.label;
}

// The name comes back in lower case, whether it was quoted or not, and an empty string means none
// was declared. The word charset counts only as part of a meta element's declaration: in a title,
// or as the value of a name attribute, it is ignored, and a meta element without one does not end
// the search.
TEST(HtmlMetaCharset, FindsTheDeclarationInEitherForm)
{
    struct Case {
        const char* html;
        const char* charset;
    } cases[] = {
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">", "iso-8859-1"},
        {"<META charset='Shift_JIS'>", "shift_jis"},
        {"<meta charset = utf-8 />", "utf-8"},
        {"<meta name=\"x\"><meta content=\"text/html;charset=windows-1252\">", "windows-1252"},
        {"<html><head><title>charset=koi8-r</title></head>", ""},
        {"<meta name=\"charset\">", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlMetaCharset(c.html), c.charset) << c.html;
}

// A body that fits in seven bits keeps its headers and octets. Any other gets quoted-printable and
// a charset: the one its HTML declares, otherwise the one passed to Assemble.
TEST(TextBodies, GoQuotedPrintableWithACharsetOnlyWhenTheyMust)
{
    struct Case {
        const char* label;
        std::string subtype;
        std::string body;
        std::string charset;   // "" : the body goes out as it is
    } cases[] = {
        {"ASCII", "Plain", "Hello\nthere\r\n", ""},
        {"998-octet line", "Plain", std::string(998, 'x'), ""},
        {"999-octet line", "Plain", std::string(999, 'x'), "utf-8"},
        {"non-ASCII", "Plain", "Zo\xC3\xAB\r\n", "utf-8"},
        {"NUL", "Plain", std::string("a\0b", 3), "utf-8"},
        {"HTML declaring its charset", "html", "<meta charset=\"iso-8859-1\">K\xF6ln", "iso-8859-1"},
        {"HTML declaring none", "html", "<p>K\xC3\xB6ln</p>", "utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto m = Message::NewMessage();
        m->GetHeaders().SetFieldBody("Subject", "s");
        m->GetHeaders().ContentType().SetTypeStr("Text");
        m->GetHeaders().ContentType().SetSubtypeStr(c.subtype);
        // States 7bit for every case, so an encoded body also shows that the output replaces the
        // header's value in its place.
        m->GetHeaders().SetFieldBody("Content-Transfer-Encoding", "7bit");
        m->GetHeaders().SetFieldBody("MIME-Version", "1.0");
        m->GetBody().FromString(c.body);
        const std::string text = m->Assemble({}, "utf-8");
        const std::string type = "Content-Type: Text/" + c.subtype;
        if (c.charset.empty()) {
            EXPECT_EQ(text, "Subject: s\r\n" + type + "\r\nContent-Transfer-Encoding: 7bit\r\nMIME-Version: 1.0\r\n\r\n" +
                                c.body);
        } else {
            EXPECT_EQ(text, "Subject: s\r\n" + type + "; charset=" + c.charset +
                                "\r\nContent-Transfer-Encoding: quoted-printable\r\nMIME-Version: 1.0\r\n\r\n" +
                                EncodeQuotedPrintable(c.body));
        }
        // The model keeps what was given: assembling again encodes once, not twice.
        EXPECT_EQ(m->GetBody().AsString(), c.body);
        EXPECT_EQ(m->GetHeaders().FieldBody("Content-Transfer-Encoding"), "7bit");
        EXPECT_EQ(m->Assemble({}, "utf-8"), text);
    }
}

// Texts put together at random from the pieces that make encoding hard: whatever
// comes out has CR LF only as folds before white space, Subject lines within 998
// octets, quoted-printable lines within 76 characters, and decodes to the text.
TEST(TextEncoding, RandomTextsKeepEveryRule)
{
    // The seed is fixed, and the standard defines this generator's sequence, so a failing text
    // comes up again on the next run.
    std::mt19937 random(20261222);
    // The pieces include bytes that are not valid UTF-8 and lead bytes that may lack their second
    // byte. The NUL needs the count form, since "\0" as a literal would make an empty string.
    const std::string pieces[] = {" ", "\t", "\"", "<", ">", ",", ";", "@", "=?", "?=", "a", "Z", "\xC3\xBC",
                                  "\xE6\x9D\xB1", "\x81\x30", "\x93", std::string(1, '\0'), "\\", "(", ")",
                                  std::string(90, 'w')};
    const char* const names[] = {"Subject", "To", "Cc", "Comments"};
    const char* const charsets[] = {"utf-8", "shift_jis", "gb18030", "iso-8859-1"};
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        for (int i = static_cast<int>(random() % 40); i > 0; --i)
            text += pieces[random() % std::size(pieces)];
        // About one text in 40 gets a run of 1,500 characters, which fits on no line as it stands.
        if (random() % 40 == 0)
            text += std::string(1500, 'x');
        const std::string name = names[random() % std::size(names)];
        const std::string lines = FieldLines(name, text, charsets[random() % std::size(charsets)]);
        ASSERT_EQ(lines.substr(lines.size() - 2), "\r\n") << text;
        std::size_t lineStart = 0;
        // Stops short of the closing CR LF, so every CR LF found here is a fold and lines[i + 2]
        // is always inside the string.
        for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
            // The LF of a fold is stepped over below, so an LF met here has no CR before it.
            ASSERT_FALSE(lines[i] == '\n' || (lines[i] == '\r' && lines[i + 1] != '\n')) << lines;
            if (lines[i] != '\r')
                continue;
            // Without white space after it, the CR LF would end the field and the rest would be
            // read as a new header line.
            ASSERT_TRUE(lines[i + 2] == ' ' || lines[i + 2] == '\t') << lines;
            if (name == "Subject") {
                ASSERT_LE(i - lineStart, 998u);
            }
            lineStart = i + 2;
            ++i;
        }
        // Only Subject must match exactly; address fields may gain a space or lose quotes, as the
        // cases above show.
        if (name == "Subject") {
            ASSERT_EQ(DecodeEncodedWords(lines.substr(9, lines.size() - 11)), text) << lines;
        }
    }
    const char bytes[] = {'a', ' ', '\t', '\r', '\n', '=', '.', '\0', '\xFF', 'x'};
    for (int n = 0; n < 10000; ++n) {
        std::string text;
        for (int i = static_cast<int>(random() % 300); i > 0; --i)
            text += bytes[random() % std::size(bytes)];
        const std::string wire = EncodeQuotedPrintable(text);
        for (const std::string& line : Lines(wire)) {
            ASSERT_LE(line.size(), 76u);
            // The decoder drops white space at a line's end, so any left there by the encoder
            // would be missing from the text read back.
            ASSERT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << line;
        }
        ASSERT_TRUE(FitsSevenBit(wire));
        // Decoded, every line end is CR LF, as quoted-printable carries them.
        std::string crlf;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                crlf += "\r\n";
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            } else {
                crlf += text[i];
            }
        }
        ASSERT_EQ(DecodeQuotedPrintable(wire), crlf);
    }
}
