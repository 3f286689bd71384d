// What keeps international text and long lines intact on a 7-bit, 998-octet wire:
// RFC 2047 encoded-words and folding for header fields, quoted-printable for bodies,
// and the charset an HTML text declares for itself. Pure functions of their
// arguments; nothing is cached, nothing throws but std::bad_alloc.
//
// The rule they serve: text that is ASCII, holds no NUL and has no line over 998
// octets goes out exactly as given; only text that could not travel as it is gets
// encoded. Charsets are labels here: bytes are never converted. Encoded-words are
// split between whole characters for UTF-8 and the East Asian multi-byte charsets
// (Shift_JIS and CP932, EUC-JP, GBK/GB2312, GB18030, Big5, EUC-KR/CP949); any other
// charset is split between bytes, which is right for the single-byte ones and wrong
// for stateful ones such as ISO-2022-JP.
#ifndef TESSALINE_MIME_TEXTENCODING_H
#define TESSALINE_MIME_TEXTENCODING_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaline {
namespace mime {

// The charset of text whose owner named none.
extern const char* const kDefaultCharset;   // "utf-8"

// Longest line that may go out as it is (without its CR LF).
constexpr std::size_t kMaxLineOctets = 998;
// Where header fields are folded, when they are folded at all.
constexpr std::size_t kFoldColumn = 78;

bool IsAscii(std::string_view text);
// Where text stops being UTF-8 (RFC 3629: no overlong form, no surrogate, nothing
// past U+10FFFF, no sequence cut short), std::string_view::npos when it is UTF-8.
std::size_t InvalidUtf8At(std::string_view text);
// Appends the UTF-8 form of the code point cp (at most U+10FFFF) to out.
void AppendUtf8(std::string& out, char32_t cp);
// Whether two charset names name the same charset: case, hyphens and underscores
// aside ("UTF8", "utf-8"); aliases (latin1, iso-8859-1) count as different.
bool SameCharset(const std::string& a, const std::string& b);
// Octets of the longest line; CR LF, a lone LF and a lone CR each end a line.
std::size_t LongestLine(std::string_view text);
// Whether a body can be sent as it is under "7bit": ASCII, no NUL, no line over 998.
bool FitsSevenBit(std::string_view text);


// Quoted-printable (RFC 2045): every line end (CR LF, LF or CR) becomes CR LF, lines
// are at most 76 characters with soft breaks, NUL, "=", bytes outside ASCII and white
// space before a line end are escaped. A text without a final line end gets none.
std::string EncodeQuotedPrintable(std::string_view text);
// The reverse; lenient as readers are: a "=" not followed by two hex digits or a line
// end stays as it is. Line ends come out as CR LF.
std::string DecodeQuotedPrintable(std::string_view text);

// One header field as it goes on the wire, "Name: text" and CR LF, possibly folded.
// A text that is ASCII without control characters and whose line is at most 998
// octets goes out exactly as given. Otherwise: in Subject and the other unstructured
// fields every word that is not ASCII (or could pass for an encoded-word, or is too
// long for any line) becomes encoded-words; in address fields (From, To, Cc, Bcc,
// Reply-To, Sender) the words of display names do, quoted names included, while the
// addresses themselves are left as they are (the caller refuses non-ASCII addresses
// before); structured fields (Content-*, MIME-Version, Date, Message-ID, ...) are only
// folded. The result is folded at white space so that no line exceeds 78 characters
// where a fold is possible; in address fields a space is put behind every separator
// that has none, so that a fold is possible at every address. The text must hold no
// CR or LF.
std::string FieldLines(const std::string& name, const std::string& text, const std::string& charset);

// Decodes the RFC 2047 encoded-words of a field's text (unfolding it first) to their
// bytes, in whatever charsets they name; white space between adjacent encoded-words
// is dropped. Malformed words stay as they are.
std::string DecodeEncodedWords(std::string_view text);

// A Content-Disposition text naming a file: `disposition; filename="name"`, or where
// the name is not ASCII, `disposition; filename*=charset''percent-encoded` (RFC 2231).
// Only the last path component of fileName is used (either separator).
std::string DispositionText(const std::string& disposition, const std::string& fileName,
                            const std::string& charset);

// The charset that an HTML text declares in a <meta> tag (charset="..." or
// http-equiv content="...; charset=..."), lower case; "" when none does.
std::string HtmlMetaCharset(std::string_view html);

}  // namespace mime
}  // namespace tessaline

#endif
