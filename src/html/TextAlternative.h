// The plain text alternative of an HTML or photo mail: the user's text as a reader
// without HTML shows it (a text mail program, a watch, a screen reader, a phone's
// notification), beside the HTML the message had. Internal to the HTML and photo
// mails; not installed. Pure functions; nothing is cached or shared.
#ifndef TESSALINE_HTML_TEXTALTERNATIVE_H
#define TESSALINE_HTML_TEXTALTERNATIVE_H

#include <string>
#include <string_view>

namespace tessaline {
namespace mime {
class Message;
}
namespace html {

// The text of the HTML that a host gives as the user's text (the command-line
// program escapes the characters and makes each line break a "<br>"): a <br> is a
// line end (CR LF), and a line end written right behind it in the HTML is the same
// one; a <p> or <div>, opening or closing, starts a new line unless one has just
// begun; every other tag and every comment is left out. The entities &amp; &lt;
// &gt; &quot; &apos; and &nbsp; (as a space) and numeric character references are
// the characters they name: outside ASCII only when charset (the text's) is UTF-8,
// otherwise they stay as written. Everything else, line ends and a "<" that opens
// no tag included, stays as it is: a host that gives plain text gets it back.
std::string TextOfFragment(std::string_view html, const std::string& charset);

// Makes message, whose Content-Type, Content-Transfer-Encoding and body are those
// of an HTML or photo mail, a multipart/alternative with two parts: first text
// (text/plain; it travels as a plain message's body does, quoted-printable with the
// message's charset where it is not 7-bit), then the message's former content with
// its Content-Type and Content-Transfer-Encoding. The message keeps its other
// fields where they stand; its Content-Type gets a new boundary.
void AddTextAlternative(mime::Message& message, std::string text);

}  // namespace html
}  // namespace tessaline

#endif
