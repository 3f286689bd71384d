// Takes a login's secret out of a server's words before anyone is shown them.
//
// A refused login's reply carries the provider's help ("application-specific
// password required", "use OAuth"), so its text is shown; but a server may echo
// what it was given, and not always as it was given: in another case, in base64
// (alone, or inside the whole PLAIN response, at any byte offset), or written as
// quoted-printable (=73=33cret). Each of these is found and replaced by "[hidden]";
// a base64 match takes the whole run of base64 letters around it, whose edges
// carry bits of the secret too.
//
// The mask holds the secret's forms, so it is wiped (Clear) as soon as the login
// is over, like the secret itself.
#ifndef TESSALINE_SMTP_SECRETMASK_H
#define TESSALINE_SMTP_SECRETMASK_H

#include <string>
#include <vector>

namespace tessaline {
namespace smtp {

class SecretMask {
public:
    SecretMask() = default;
    SecretMask(const SecretMask&) = delete;
    SecretMask& operator=(const SecretMask&) = delete;
    ~SecretMask() { Clear(); }

    // Masks secret (not empty) and its encoded forms from now on.
    void Add(const std::string& secret);
    // Every form of every secret added, in text, replaced by "[hidden]". Matching
    // ignores case. Base64 forms too short to tell apart from ordinary words (a
    // secret of less than three bytes) are left to the plain and quoted-printable
    // matches.
    void Apply(std::string& text) const;
    // Forgets every secret, overwriting the copies first.
    void Clear();
    bool Empty() const { return itsPlain.empty(); }

private:
    std::vector<std::string> itsPlain;    // as given: matched in the text and in its =XX-decoded form
    std::vector<std::string> itsBase64;   // the letters fixed by the secret alone, at each offset
};

}  // namespace smtp
}  // namespace tessaline

#endif
