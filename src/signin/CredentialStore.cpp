/*
 * Turns an account and its secrets into items of the system's keychain and back. A password is
 * stored as it is under one kind; a sign-in is first joined into a four-line text, stored under
 * another kind, and split again by Parse when it is read. The kind is part of the key, so the
 * password and the sign-in of one account are separate items. The functions share no state, and
 * the joined text is wiped once it has been handed over or parsed.
 */
#include "signin/CredentialStore.h"

#include "Keychain.h"
#include "Util.h"

#include <exception>

namespace tessaline {
namespace signin {

namespace {

const char* const kPasswordKind = "password";
const char* const kTokensKind = "oauth";
// The stored form of a sign-in: a version line, the expiry, the two tokens, one a
// line (a token is printable ASCII without spaces, RFC 6749 A.12 and A.17).
const char* const kTokensVersion = "tessaline-oauth-1";

platform::KeychainKey Key(const Account& account, const char* kind)
{
    return {account.server, account.port, account.user, kind};
}

std::string Label(const Account& account, const char* what)
{
    return std::string("Tessaline: ") + what + " of " + account.user + " at " + account.server + ":" +
           std::to_string(account.port);
}

// A line break inside the access token would push its tail into the refresh token when Parse
// splits the stored form.
bool OneLine(const std::string& token)
{
    return token.find_first_of("\r\n") == std::string::npos;
}

// Splits the stored form; false when it is not one.
bool Parse(const std::string& stored, Tokens* tokens)
{
    std::string lines[4];
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        // The fourth line runs to the end of the text. With no refresh token the text ends in the
        // third line break, at equals stored.size(), and the last field is "".
        const std::size_t end = i == 3 ? stored.size() : stored.find('\n', at);
        if (end == std::string::npos)
            return false;
        lines[i] = stored.substr(at, end - at);
        at = end + 1;
    }
    bool ok = lines[0] == kTokensVersion && !lines[2].empty();
    if (ok) {
        try {
            std::size_t used = 0;
            tokens->expiresAt = std::stoll(lines[1], &used);
            // std::stoll stops at the first character that is no digit: "17x" gives 17 with used 2
            // of 3, and is rejected here.
            ok = used == lines[1].size();
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (ok) {
        tokens->access = lines[2];
        tokens->refresh = lines[3];
    }
    for (std::string& line : lines)
        platform::Wipe(line);
    return ok;
}

}  // namespace

void Tokens::Wipe()
{
    platform::Wipe(access);
    platform::Wipe(refresh);
    expiresAt = 0;
}

bool StorePassword(const Account& account, const std::string& password, std::string& why)
{
    return platform::KeychainStore(Key(account, kPasswordKind), Label(account, "password"), password, why);
}

bool FindPassword(const Account& account, std::string* password, bool* found, std::string& why)
{
    return platform::KeychainFind(Key(account, kPasswordKind), password, found, why);
}

bool StoreTokens(const Account& account, const Tokens& tokens, std::string& why)
{
    if (tokens.access.empty() || !OneLine(tokens.access) || !OneLine(tokens.refresh)) {
        why = "the provider's tokens cannot be stored: a token is empty or holds a line break";
        return false;
    }
    std::string stored =
        std::string(kTokensVersion) + "\n" + std::to_string(tokens.expiresAt) + "\n" + tokens.access + "\n" + tokens.refresh;
    const bool ok = platform::KeychainStore(Key(account, kTokensKind), Label(account, "sign-in"), stored, why);
    platform::Wipe(stored);
    return ok;
}

bool FindTokens(const Account& account, Tokens* tokens, bool* found, std::string& why)
{
    std::string stored;
    if (!platform::KeychainFind(Key(account, kTokensKind), &stored, found, why))
        return false;
    // An item that does not parse is reported as not found, with true returned, so the caller sees
    // no sign-in rather than an error.
    if (*found)
        *found = Parse(stored, tokens);
    platform::Wipe(stored);
    return true;
}

bool Forget(const Account& account, bool* removed, std::string& why)
{
    bool password = false, tokens = false;
    // The sign-in is tried after the password's removal succeeded; a failure there ends the work
    // with its reason in why.
    const bool ok = platform::KeychainRemove(Key(account, kPasswordKind), &password, why) &&
                    platform::KeychainRemove(Key(account, kTokensKind), &tokens, why);
    *removed = password || tokens;
    return ok;
}

}  // namespace signin
}  // namespace tessaline
