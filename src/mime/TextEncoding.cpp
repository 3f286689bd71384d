#include "mime/TextEncoding.h"

#include "mime/Message.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

namespace tessaline {
namespace mime {

// A const object at namespace scope would have internal linkage by itself; the extern declaration
// in the header is what makes this one visible to other sources.
const char* const kDefaultCharset = "utf-8";

namespace {

const char kHex[] = "0123456789ABCDEF";

// RFC 2047 caps an encoded-word at 75 characters.
constexpr std::size_t kMaxEncodedWord = 75;
// A quoted-printable line holds at most 76 characters, the soft break's "=" included.
constexpr std::size_t kQpLineContent = 75;
// An encoded-word that would carry fewer payload characters than this on the rest
// of a line starts a new line instead.
constexpr std::size_t kMinPayload = 12;

// Tab is left out because it counts as white space between words. CR and LF are controls here, so
// text holding either is never Plain.
bool IsControl(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

// Stricter than IsAscii, which lets control characters and NUL through. Empty text is plain.
bool Plain(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80 || IsControl(c))
            return false;
    return true;
}

// Takes both letter cases, although the encoders write upper case. The -1 must be tested before
// two digits are combined, as the decoders do.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void AppendEscaped(std::string& out, unsigned char c)
{
    out += '=';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

bool SameName(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Decides what may become encoded-words: any word of an unstructured field, display names in an
// address field, nothing in a structured one.
enum class FieldKind { kUnstructured, kAddresses, kStructured };

FieldKind KindOf(const std::string& name)
{
    static const char* const kAddressFields[] = {"From", "To", "Cc", "Bcc", "Reply-To", "Sender",
                                                 "Resent-From", "Resent-To", "Resent-Cc", "Resent-Bcc",
                                                 "Resent-Sender"};
    static const char* const kStructuredFields[] = {"MIME-Version", "Date", "Message-ID", "In-Reply-To",
                                                    "References", "Received", "Return-Path", "Resent-Date",
                                                    "Resent-Message-ID"};
    for (const char* field : kAddressFields)
        if (SameName(name, field))
            return FieldKind::kAddresses;
    for (const char* field : kStructuredFields)
        if (SameName(name, field))
            return FieldKind::kStructured;
    // The prefix covers the whole Content- family without listing it. Names that match nothing,
    // such as "X-Note", fall through to unstructured, so their text may be encoded.
    if (name.size() >= 8 && strncasecmp(name.c_str(), "Content-", 8) == 0)
        return FieldKind::kStructured;
    return FieldKind::kUnstructured;
}

// How a charset builds its characters out of bytes, as far as splitting text into
// encoded-words must know: an encoded-word holds whole characters only.
enum class CharShape { kSingleByte, kUtf8, kShiftJis, kEucJp, kDoubleByte, kGb18030 };

// SameName ignores case but not punctuation, hence separate entries such as "utf-8" and "utf8". A
// name missing from the table is split at any byte, so a new multi-byte charset needs an entry
// here.
CharShape ShapeOf(const std::string& charset)
{
    static const struct {
        const char* name;
        CharShape shape;
    } kShapes[] = {
        {"utf-8", CharShape::kUtf8},         {"utf8", CharShape::kUtf8},
        {"shift_jis", CharShape::kShiftJis}, {"shift-jis", CharShape::kShiftJis},
        {"sjis", CharShape::kShiftJis},      {"windows-31j", CharShape::kShiftJis},
        {"cp932", CharShape::kShiftJis},     {"euc-jp", CharShape::kEucJp},
        {"gb2312", CharShape::kDoubleByte},  {"gbk", CharShape::kDoubleByte},
        {"cp936", CharShape::kDoubleByte},   {"big5", CharShape::kDoubleByte},
        {"cp950", CharShape::kDoubleByte},   {"euc-kr", CharShape::kDoubleByte},
        {"cp949", CharShape::kDoubleByte},   {"ks_c_5601-1987", CharShape::kDoubleByte},
        {"gb18030", CharShape::kGb18030},
    };
    for (const auto& entry : kShapes)
        if (SameName(charset, entry.name))
            return entry.shape;
    return CharShape::kSingleByte;
}

// Where the character that starts at i ends; a sequence cut short by the end of
// the text ends there, and a malformed UTF-8 one counts byte by byte.
std::size_t CharEnd(std::string_view text, std::size_t i, CharShape shape)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // Reads past the end give 0, which is neither a UTF-8 continuation byte nor a digit byte of
    // GB18030, so the look-ahead below needs no bounds checks of its own.
    auto byte = [&](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
    std::size_t length = 1;
    switch (shape) {
    case CharShape::kSingleByte:
        break;
    case CharShape::kUtf8: {
        // ASCII and stray continuation bytes stand alone.
        if (lead < 0xC0)
            break;
        const std::size_t most = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Stops at the first byte that is not a continuation: E2 82 41 gives length 2, and 41
        // starts the next character.
        while (length < most && (byte(i + length) & 0xC0) == 0x80)
            ++length;
        break;
    }
    case CharShape::kShiftJis:
        // The gap between the two lead ranges holds the half-width katakana, which are single
        // bytes.
        length = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
        break;
    case CharShape::kEucJp:
        // 8F introduces a three-byte character and 8E a two-byte one; both are tested apart from
        // the ordinary lead range A1 to FE.
        length = lead == 0x8F ? 3 : (lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE)) ? 2 : 1;
        break;
    case CharShape::kDoubleByte:
        length = lead >= 0x81 && lead <= 0xFE ? 2 : 1;
        break;
    case CharShape::kGb18030:
        // The lead byte alone does not settle the length: a second byte from 30 to 39 marks the
        // four-byte form.
        length = lead >= 0x81 && lead <= 0xFE ? (byte(i + 1) >= 0x30 && byte(i + 1) <= 0x39 ? 4 : 2) : 1;
        break;
    }
    // The result is greater than i for any i inside the text, which is what keeps the loop in
    // AddEncoded moving.
    return std::min(i + length, text.size());
}

// Letters that stand for themselves in a "Q" encoded-word anywhere, phrases included
// (RFC 2047 section 5).
bool QLiteral(unsigned char c)
{
    return std::isalnum(c) || c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
}

// Must count exactly what AppendQ writes, character for character, because AddEncoded sizes its
// words from this figure before writing them.
std::size_t QLength(std::string_view text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (QLiteral(c) || c == ' ') ? 1 : 3;
    return n;
}

void AppendQ(std::string& out, std::string_view text)
{
    for (unsigned char c : text) {
        if (c == ' ')
            out += '_';
        else if (QLiteral(c))
            out += static_cast<char>(c);
        else
            AppendEscaped(out, c);
    }
}

// Builds the lines of one field, folding before a piece's leading white space when
// the piece would pass the fold column. Never folds right after the field name.
class Folder {
public:
    // itsColumn is computed from itsOut, so itsOut has to stay declared before it: members are
    // initialised in order of declaration.
    explicit Folder(const std::string& name) : itsOut(name + ":"), itsColumn(itsOut.size()) {}

    std::size_t Column() const { return itsColumn; }
    bool CanBreak(const std::string& space) const { return !space.empty() && !itsOnlyName; }
    void Break()
    {
        itsOut += "\r\n";
        itsColumn = 0;
    }
    // glued: the octets that must follow word on its line (a separator behind it).
    void Add(const std::string& space, const std::string& word, std::size_t glued = 0)
    {
        if (!word.empty() && CanBreak(space) && itsColumn + space.size() + word.size() + glued > kFoldColumn)
            Break();
        itsOut += space;
        itsOut += word;
        itsColumn += space.size() + word.size();
        if (!word.empty())
            itsOnlyName = false;
    }
    std::string Done() { return itsOut + "\r\n"; }

private:
    std::string itsOut;
    std::size_t itsColumn;
    bool itsOnlyName = true;
};

// Writes text as encoded-words, each at most 75 characters and each filling what is
// left of its line, the first one after `space`, the others after one space (which
// a reader drops between encoded-words). "Q" where it is shorter than "B".
void AddEncoded(Folder& folder, const std::string& space, std::string_view text, const std::string& charset)
{
    const CharShape shape = ShapeOf(charset);
    // Compares the payload lengths of the whole text; a tie goes to "Q". "Zoë" in UTF-8 is 4
    // bytes: 1 + 1 + 3 + 3 = 8 in "Q", and (4 + 2) / 3 * 4 = 8 in "B", so "Q" is taken.
    const bool q = QLength(text) <= (text.size() + 2) / 3 * 4;
    const std::string prefix = "=?" + charset + (q ? "?q?" : "?b?");
    const std::size_t overhead = prefix.size() + 2;
    std::size_t at = 0;
    bool first = true;
    // The test of first makes empty text still produce one word.
    while (at < text.size() || first) {
        const std::string gap = first ? space : std::string(" ");
        // The inner min keeps the unsigned subtraction from wrapping when the line is already past
        // the fold column. For "utf-8" the overhead is 12, so at column 60 with one space the room
        // is 17, less than the 24 required, and a new line is begun.
        std::size_t room = kFoldColumn - std::min(kFoldColumn, folder.Column() + gap.size());
        if (room < overhead + kMinPayload && folder.CanBreak(gap)) {
            folder.Break();
            room = kFoldColumn - gap.size();
        }
        // The lower bound keeps the subtraction from wrapping and leaves 12 payload characters
        // even where no break was possible, at the price of a line past the fold column. Twelve is
        // also what a four-byte character takes in "Q". On a fresh line with "utf-8" the budget is
        // 75 - 12 = 63.
        const std::size_t budget = std::max(std::min(room, kMaxEncodedWord), overhead + kMinPayload) - overhead;
        // Whole characters, as many as the budget holds, at least one. A "B" word
        // other than the last ends, where it can, after a multiple of three bytes:
        // GMime joins the payloads of adjacent words before decoding, and padding
        // inside the joined text ends its decoding there.
        std::size_t end = at;
        std::size_t used = 0;
        std::size_t unpadded = at;
        while (end < text.size()) {
            const std::size_t next = CharEnd(text, end, shape);
            // Base64 grows in steps of four characters per three bytes of the whole chunk, so a
            // "B" character costs the growth of the total. Three two-byte characters cost 4, 4 and
            // 0.
            const std::size_t cost = q ? QLength(text.substr(end, next - end))
                                       : (next - at + 2) / 3 * 4 - used;
            // The first character is taken whatever it costs; without that exception a budget too
            // small for it would loop forever.
            if (end > at && used + cost > budget)
                break;
            used += cost;
            end = next;
            if ((end - at) % 3 == 0)
                unpadded = end;
        }
        // With two-byte characters and a budget of 63, the loop stops at 44 bytes (60 characters).
        // The last multiple of three on a character boundary was 42, so the word ends there with
        // 56 characters and no padding. If no such boundary was met, the word keeps its padding.
        if (!q && end < text.size() && unpadded > at)
            end = unpadded;
        std::string word = prefix;
        const std::string_view chunk = text.substr(at, end - at);
        if (q)
            AppendQ(word, chunk);
        else
            word += EncodeBase64(std::string(chunk), 0);
        word += "?=";
        folder.Add(gap, word);
        at = end;
        first = false;
    }
}

// A piece is written as space and word, unless encode is set; then content takes the place of
// word, and a quoted name loses its quotes and backslashes.
struct Piece {
    std::string space;    // the white space before the word
    std::string word;     // as written; for a quoted name with its quotes
    std::string content;  // what an encoded-word would carry (a quoted name unquoted)
    bool encode = false;
};

// The run of white space at i, which i then passes.
std::string TakeSpace(const std::string& text, std::size_t& i)
{
    const std::size_t start = i;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    return text.substr(start, i - start);
}

// Words that an encoded-word must carry in unstructured text: not ASCII, a control
// character, something a reader would take for an encoded-word, or too long to fit
// on any line.
std::vector<Piece> UnstructuredPieces(const std::string& text, std::size_t longestWord)
{
    std::vector<Piece> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        Piece piece;
        // Trailing white space becomes a last piece with an empty word, which is plain, so the
        // white space is kept.
        piece.space = TakeSpace(text, i);
        while (i < text.size() && !IsSpace(text[i]))
            piece.word += text[i++];
        piece.content = piece.word;
        // A literal "=?" is encoded so that a reader gets back those characters instead of
        // decoding them. Passing npos as longestWord switches the length test off.
        piece.encode = !Plain(piece.word) || piece.word.find("=?") != std::string::npos ||
                       piece.word.size() > longestWord;
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// An address list: quoted names, "<...>" addresses, separators and atoms. Only
// display-name words are ever encoded; a word with "@" outside brackets is a bare
// address and is left alone.
std::vector<Piece> AddressPieces(const std::string& text)
{
    std::vector<Piece> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        Piece piece;
        piece.space = TakeSpace(text, i);
        // White space at the very end has no word after it; it is stored alone, before text[i]
        // could be read past the end.
        if (i >= text.size()) {
            pieces.push_back(std::move(piece));
            break;
        }
        const char c = text[i];
        if (c == '"') {
            std::size_t end = i + 1;
            for (; end < text.size() && text[end] != '"'; ++end) {
                // A backslash pair gives its second character to content, while word keeps the
                // original spelling for a name that needs no encoding. Stepping over the pair also
                // stops an escaped quote from ending the name.
                if (text[end] == '\\' && end + 1 < text.size())
                    piece.content += text[++end];
                else
                    piece.content += text[end];
            }
            // Includes the closing quote, or stops at the end of the text when there is none.
            end = std::min(end + 1, text.size());
            piece.word = text.substr(i, end - i);
            piece.encode = !Plain(piece.content);
            i = end;
        } else if (c == '<') {
            // Without a ">" the rest of the text is taken as the address. encode stays false, so
            // whatever stands in the brackets goes out unchanged.
            const std::size_t gt = text.find('>', i);
            const std::size_t end = gt == std::string::npos ? text.size() : gt + 1;
            piece.word = text.substr(i, end - i);
            i = end;
        } else if (c == ',' || c == ';') {
            // Separators are pieces of their own so that FieldLines can recognise them by
            // comparing word, and so that they end a run of encoded words.
            piece.word = std::string(1, c);
            ++i;
        } else {
            // At least one character is consumed, since c has already been found to be none of the
            // characters that stop this loop.
            while (i < text.size() && !IsSpace(text[i]) && text[i] != '"' && text[i] != '<' && text[i] != ',' &&
                   text[i] != ';')
                piece.word += text[i++];
            piece.content = piece.word;
            piece.encode = !Plain(piece.word) && piece.word.find('@') == std::string::npos;
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

}  // namespace

namespace {

std::string CharsetKey(const std::string& name)
{
    std::string key;
    // Letters are lowered by arithmetic, which keeps the result independent of the locale: "UTF-8"
    // and "utf8" both become "utf8".
    for (char c : name)
        if (c != '-' && c != '_')
            key.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return key;
}

}  // namespace

bool SameCharset(const std::string& a, const std::string& b)
{
    return CharsetKey(a) == CharsetKey(b);
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC: the top bits give 2, so E2; the middle six give 2, so 82; the low six give 2C,
        // so AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

std::size_t InvalidUtf8At(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The length the lead byte announces and the range its second byte must lie
        // in: what rules out overlong forms, surrogates and code points past U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        if (i + length > text.size())
            return i;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return i;
        }
        i += length;
    }
    return std::string_view::npos;
}

std::size_t LongestLine(std::string_view text)
{
    std::size_t longest = 0;
    std::size_t current = 0;
    // CR LF resets the count twice, which does no harm, so the pair needs no special case. The
    // maximum is raised at each character, so a last line without a line end counts too.
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            current = 0;
        } else if (++current > longest) {
            longest = current;
        }
    }
    return longest;
}

bool FitsSevenBit(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80 || c == 0)
            return false;
    return LongestLine(text) <= kMaxLineOctets;
}

std::string EncodeQuotedPrintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 16);
    std::size_t column = 0;
    // Takes a literal or a whole escape as one unit, so a soft break never splits "=XX". At column
    // 73 an escape would reach 76 and moves to the next line; at 72 it just fits. The break comes
    // only when more content follows, so none is written right before a real line end.
    auto put = [&](const char* bytes, std::size_t n) {
        if (column + n > kQpLineContent) {
            out += "=\r\n";
            column = 0;
        }
        out.append(bytes, n);
        column += n;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\r\n";
            column = 0;
            continue;
        }
        // White space at a line's end is what transports strip: it must be escaped.
        const bool lineEnds = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
        // A space before a line end, or at the end of the text, becomes "=20"; inside a line it
        // stays literal.
        if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnds)) {
            const char literal = static_cast<char>(c);
            put(&literal, 1);
        } else {
            const char escaped[3] = {'=', kHex[c >> 4], kHex[c & 0xF]};
            put(escaped, 3);
        }
    }
    return out;
}

std::string DecodeQuotedPrintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // Each pass takes one line. Text that finishes with a line end gets one further pass over an
    // empty line, which adds nothing and leaves through the break.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        const bool hasEnd = end < text.size();
        std::size_t next = end;
        if (hasEnd)
            next += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        // Transports may add white space at a line's end; it is not part of the text.
        std::size_t last = end;
        // Stripping comes before the search for "=", so a soft break followed by added spaces is
        // still recognised.
        while (last > start && IsSpace(text[last - 1]))
            --last;
        bool soft = false;
        for (std::size_t i = start; i < last; ++i) {
            if (text[i] != '=') {
                out += text[i];
            } else if (i + 1 == last) {
                // An "=" that closes the line joins it to the next one. At the end of the text it
                // is simply dropped.
                soft = true;
            } else if (i + 2 < last && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
                // Both digits must lie on this line. "=3D" gives 3 * 16 + 13 = 61, an equals sign
                // that is not examined again.
                out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
                i += 2;
            } else {
                out += '=';
            }
        }
        if (hasEnd && !soft)
            out += "\r\n";
        if (!hasEnd)
            break;
        start = next;
    }
    return out;
}

std::string FieldLines(const std::string& name, const std::string& text, const std::string& charset)
{
    const FieldKind kind = KindOf(name);
    if (Plain(text) && name.size() + 2 + text.size() <= kMaxLineOctets)
        return name + ": " + text + "\r\n";

    std::vector<Piece> pieces;
    if (kind == FieldKind::kAddresses) {
        pieces = AddressPieces(text);
        // A fold goes only where white space stands: addresses separated by a comma
        // alone gave one line of any length (100 recipients, 1,594 octets, which a
        // server refuses). White space after a separator means nothing there.
        for (std::size_t i = 1; i < pieces.size(); ++i)
            if (pieces[i].space.empty() && !pieces[i].word.empty() &&
                (pieces[i - 1].word == "," || pieces[i - 1].word == ";"))
                pieces[i].space = " ";
    } else {
        const std::size_t longest = kind == FieldKind::kStructured ? std::string::npos
                                                                   : kMaxLineOctets - name.size() - 2;
        pieces = UnstructuredPieces(text, longest);
        if (kind == FieldKind::kStructured)
            for (Piece& piece : pieces)
                piece.encode = false;
    }
    if (pieces.empty())
        pieces.emplace_back();
    pieces.front().space.insert(0, " ");

    Folder folder(name);
    for (std::size_t i = 0; i < pieces.size();) {
        if (!pieces[i].encode) {
            std::size_t glued = 0;
            for (std::size_t j = i + 1; j < pieces.size() && pieces[j].space.empty() && !pieces[j].encode; ++j)
                glued += pieces[j].word.size();
            folder.Add(pieces[i].space, pieces[i].word, glued);
            ++i;
            continue;
        }
        // A run of words to encode travels as one text, the white space inside it
        // included: a reader drops white space between encoded-words.
        std::string run = pieces[i].content;
        std::size_t j = i + 1;
        for (; j < pieces.size() && pieces[j].encode; ++j)
            run += pieces[j].space + pieces[j].content;
        // An encoded-word must stand apart from what precedes it too ("<a@b>Zoë").
        if (i > 0 && pieces[i].space.empty() && pieces[i - 1].word != "," && pieces[i - 1].word != ";")
            pieces[i].space = " ";
        AddEncoded(folder, pieces[i].space, run, charset);
        // An encoded-word must stand apart from what follows it.
        if (j < pieces.size() && pieces[j].space.empty() && pieces[j].word != "," && pieces[j].word != ";")
            pieces[j].space = " ";
        i = j;
    }
    return folder.Done();
}

std::string DecodeEncodedWords(std::string_view text)
{
    std::string unfolded;
    // Unfolding drops CR LF and a lone LF but keeps the white space after them, which belongs to
    // the text. A lone CR stays.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (text[i] != '\n')
            unfolded += text[i];
    }
    std::string out;
    std::size_t i = 0;
    // White space is copied to out at once and this offset remembers where it began, so that it
    // can be taken back if another encoded-word follows. "=?utf-8?q?a?= =?utf-8?q?b?=" gives "ab",
    // while "=?utf-8?q?a?= b" gives "a b".
    std::size_t pendingSpace = std::string::npos;   // where white space after an encoded-word began
    bool afterWord = false;
    while (i < unfolded.size()) {
        bool decoded = false;
        if (unfolded.compare(i, 2, "=?") == 0) {
            const std::size_t q1 = unfolded.find('?', i + 2);
            // A failed search is passed along as npos; adding 1 to it would wrap to 0 and restart
            // the search at the beginning of the text.
            const std::size_t q2 = q1 == std::string::npos ? q1 : unfolded.find('?', q1 + 1);
            // The search starts after the second separator because a "Q" payload may begin with
            // "=", as in "?q?=C3", and that "?=" is not the end of the word.
            const std::size_t end = q2 == std::string::npos ? q2 : unfolded.find("?=", q2 + 1);
            if (end != std::string::npos && q2 == q1 + 2) {
                const char encoding = static_cast<char>(std::tolower(static_cast<unsigned char>(unfolded[q1 + 1])));
                const std::string payload = unfolded.substr(q2 + 1, end - q2 - 1);
                // Filled separately and appended only on success, so a payload that fails halfway
                // leaves nothing in out.
                std::string bytes;
                bool ok = true;
                if (encoding == 'b') {
                    ok = DecodeBase64(payload, bytes);
                } else if (encoding == 'q') {
                    for (std::size_t k = 0; k < payload.size(); ++k) {
                        if (payload[k] == '_') {
                            bytes += ' ';
                        } else if (payload[k] == '=' && k + 2 < payload.size() && HexValue(payload[k + 1]) >= 0 &&
                                   HexValue(payload[k + 2]) >= 0) {
                            bytes += static_cast<char>(HexValue(payload[k + 1]) * 16 + HexValue(payload[k + 2]));
                            k += 2;
                        } else {
                            bytes += payload[k];
                        }
                    }
                } else {
                    // With an unknown encoding letter the word is not skipped: its "=" is copied
                    // below and scanning resumes at the next character.
                    ok = false;
                }
                if (ok) {
                    if (afterWord && pendingSpace != std::string::npos)
                        out.erase(pendingSpace);
                    out += bytes;
                    i = end + 2;
                    decoded = true;
                    afterWord = true;
                    pendingSpace = std::string::npos;
                }
            }
        }
        if (decoded)
            continue;
        if (IsSpace(unfolded[i])) {
            // Only the start of the white space is recorded; later characters of the same run must
            // not move it.
            if (afterWord && pendingSpace == std::string::npos)
                pendingSpace = out.size();
        } else {
            // Ordinary text after an encoded-word makes the white space before it significant, so
            // the offset is forgotten and the space stays.
            afterWord = false;
            pendingSpace = std::string::npos;
        }
        out += unfolded[i++];
    }
    return out;
}

std::string DispositionText(const std::string& disposition, const std::string& fileName,
                            const std::string& charset)
{
    const std::size_t slash = fileName.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // A path that ends in a separator leaves no name, and the disposition then goes out without a
    // parameter.
    if (name.empty())
        return disposition;
    if (Plain(name)) {
        std::string quoted;
        // Quotes and backslashes get a backslash, since either would otherwise change how the
        // quoted string is read.
        for (char c : name) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        return disposition + "; filename=\"" + quoted + "\"";
    }
    // The two quotes enclose an empty language tag. The charset is just a label for the bytes that
    // follow, which must already be in it.
    std::string out = disposition + "; filename*=" + charset + "''";
    for (unsigned char c : name) {
        // The zero test is needed because strchr also finds the terminating NUL and would let a
        // NUL byte through as literal. "*", "'" and "%" are absent from the list since they have a
        // meaning in this syntax; "é" in UTF-8 becomes "%C3%A9".
        if (std::isalnum(c) || (c != 0 && std::strchr("!#$&+-.^_`|~", c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string HtmlMetaCharset(std::string_view html)
{
    std::string lower(html);
    // The search runs on a lowered copy, so tags and attributes match in any case, and the charset
    // is returned in lower case as well.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::size_t at = lower.find("<meta"); at != std::string::npos; at = lower.find("<meta", at + 5)) {
        const std::size_t close = lower.find('>', at);
        // A tag that is never closed extends to the end of the text.
        const std::string tag = lower.substr(at, close == std::string::npos ? std::string::npos : close - at);
        std::size_t pos = tag.find("charset");
        // The first "charset" in a tag is the only one tried; if no "=" follows it, the search
        // moves on to the next tag.
        if (pos == std::string::npos)
            continue;
        pos += 7;
        while (pos < tag.size() && IsSpace(tag[pos]))
            ++pos;
        if (pos >= tag.size() || tag[pos] != '=')
            continue;
        ++pos;
        // Skips an opening quote, as in charset="utf-8". Within content="text/html; charset=utf-8"
        // there is none here, and the closing quote ends the name in the loop below.
        while (pos < tag.size() && (IsSpace(tag[pos]) || tag[pos] == '"' || tag[pos] == '\''))
            ++pos;
        std::string charset;
        while (pos < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[pos])) || tag[pos] == '-' ||
                                    tag[pos] == '_' || tag[pos] == '.' || tag[pos] == ':'))
            charset += tag[pos++];
        // An empty value does not end the search; a later tag may still name a charset.
        if (!charset.empty())
            return charset;
    }
    return std::string();
}

}  // namespace mime
}  // namespace tessaline
