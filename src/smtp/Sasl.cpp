/*
 * Picks an AUTH mechanism from the server's offer and computes the client's messages for it,
 * without sending anything. The chosen name is passed back into CramAnswer or BearerResponse,
 * which test for one name and treat any other as their second mechanism. PlainResponse and
 * CramAnswer return base64, while BearerResponse returns raw text for the caller to encode.
 */
#include "smtp/Sasl.h"

#include "Util.h"
#include "mime/Message.h"

#include <Poco/DigestEngine.h>
#include <Poco/HMACEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/SHA1Engine.h>

namespace tessaline {
namespace smtp {

namespace {

template <class Engine>
std::string HmacHex(const std::string& key, const std::string& text)
{
    Poco::HMACEngine<Engine> hmac(key);
    hmac.update(text);
    return Poco::DigestEngine::digestToHex(hmac.digest());
}

}  // namespace

std::string PasswordMechanism(const Capabilities& offered, bool secure, std::string* why)
{
    const char* const kPreferred[] = {"CRAM-SHA1", "CRAM-MD5", "LOGIN", "PLAIN"};
    // The first match wins, so a server offering CRAM-MD5 and PLAIN gets CRAM-MD5 even inside TLS.
    for (const std::string m : kPreferred) {
        const bool clearText = m == "LOGIN" || m == "PLAIN";
        if (offered.mechanisms.count(m) && (!clearText || secure))
            return m;
    }
    if (why) {
        *why = offered.mechanisms.empty() ? "the server offers no AUTH mechanism"
                                          : "the server offers no usable AUTH mechanism";
        if (!secure && (offered.mechanisms.count("LOGIN") || offered.mechanisms.count("PLAIN")))
            *why += " (LOGIN and PLAIN are used only inside TLS)";
    }
    return std::string();
}

std::string TokenMechanism(const Capabilities& offered)
{
    return offered.mechanisms.count("OAUTHBEARER") ? "OAUTHBEARER"
           : offered.mechanisms.count("XOAUTH2")   ? "XOAUTH2"
                                                   : "";
}

std::string PlainResponse(const std::string& user, const std::string& password)
{
    // The zero bytes are added as characters, since a "\0" literal would add nothing. User "ann"
    // with password "pw" makes 7 bytes.
    std::string raw = std::string(1, '\0') + user + '\0' + password;
    std::string encoded = mime::EncodeBase64(raw, 0);
    platform::Wipe(raw);
    return encoded;
}

std::string CramAnswer(const std::string& mechanism, const std::string& user, const std::string& password,
                       const std::string& challenge)
{
    // The password is the key and the challenge the text; the hex digest has 40 digits for SHA1
    // and 32 for MD5.
    std::string digest = mechanism == "CRAM-SHA1" ? HmacHex<Poco::SHA1Engine>(password, challenge)
                                                  : HmacHex<Poco::MD5Engine>(password, challenge);
    std::string answer = mime::EncodeBase64(user + " " + digest, 0);
    platform::Wipe(digest);
    return answer;
}

std::string BearerResponse(const std::string& mechanism, const std::string& user, const std::string& host,
                           unsigned short port, const std::string& token)
{
    // The literal is split after \x01 because the "a" of "auth" would otherwise be read as part of
    // the hex escape.
    if (mechanism != "OAUTHBEARER")
        return "user=" + user + "\x01" "auth=Bearer " + token + "\x01\x01";
    // RFC 7628: the GS2 header names the user (",", "=" escaped), then key=value
    // pairs each ended by ^A, and a final ^A.
    std::string name;
    // Going character by character keeps the "=" of an inserted escape from being escaped again:
    // "a=b,c" becomes "a=3Db=2Cc".
    for (char c : user)
        name += c == ',' ? std::string("=2C") : c == '=' ? std::string("=3D") : std::string(1, c);
    return "n,a=" + name + ",\x01host=" + host + "\x01port=" + std::to_string(port) + "\x01" "auth=Bearer " + token +
           "\x01\x01";
}

std::string RefusalReason(std::string reason)
{
    // An empty reason stays empty, which SmtpClient::AuthenticateWithToken takes as no reason
    // given.
    for (char& c : reason)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    if (reason.size() > 512)
        reason.resize(512);
    return reason;
}

}  // namespace smtp
}  // namespace tessaline
