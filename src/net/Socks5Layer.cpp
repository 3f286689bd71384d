/*
 * Opens a tunnel through a SOCKS5 proxy in strict turns, each answer read before the next message
 * goes out. Connect sends the greeting, calls Login only if the proxy picks the password method,
 * then sends a request whose address field Destination builds, so a name is resolved here only
 * after the login has passed. Failed checks go through TunnelLayer's Refused, which throws, so no
 * later step runs.
 */
#include "net/Socks5Layer.h"


#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include <cstring>

namespace tessaline {
namespace net {

namespace {

constexpr char kVersion = 5;
constexpr unsigned char kNoLogin = 0x00;
constexpr unsigned char kPasswordLogin = 0x02;
constexpr unsigned char kNoneAcceptable = 0xFF;

// RFC 1928 section 6, the REP field.
std::string ReplyText(unsigned char code)
{
    static const char* const kTexts[] = {
        "succeeded",
        "general SOCKS server failure",
        "connection not allowed by ruleset",
        "network unreachable",
        "host unreachable",
        "connection refused",
        "TTL expired",
        "command not supported",
        "address type not supported",
    };
    // Codes 0 to 8 index the table; a larger one lies past its end and becomes "unknown failure",
    // with its number still in the text.
    const std::string text = code < sizeof kTexts / sizeof kTexts[0] ? kTexts[code] : "unknown failure";
    return text + " (SOCKS5 reply " + std::to_string(code) + ")";
}

// One length byte, then the text: "anna" becomes 04 and its four letters. The caller must have
// checked for at most 255 bytes, since 256 would wrap to a length of 0.
std::string Bytes(const std::string& text)
{
    return std::string(1, static_cast<char>(text.size())) + text;
}

}  // namespace

// The address field of the request: the name for socks5h (an address literal goes
// as the address either way), else the address the name resolves to here.
std::string Socks5Layer::Destination() const
{
    Poco::Net::IPAddress address;
    if (!Poco::Net::IPAddress::tryParse(itsHost, address)) {
        if (itsProxy.type == Proxy::Type::kSocks5Hostname) {
            if (itsHost.size() > 255)
                Refused("the server's name is longer than SOCKS5 can carry (255 bytes)");
            return std::string(1, '\x03') + Bytes(itsHost);
        }
        std::string why;
        // With no resolver given, the name itself goes on to SocketAddress, which looks it up; a
        // resolver's empty result ends the step with the resolver's own reason.
        const std::string found = itsResolve ? itsResolve(itsHost, &why) : itsHost;
        if (found.empty())
            throw SetupFailure(SetupStep::kResolve, why);
        try {
            address = Poco::Net::SocketAddress(found, itsPort).host();
        } catch (const Poco::Exception&) {
            throw SetupFailure(SetupStep::kResolve, "cannot resolve " + itsHost);
        }
    }
    const bool v4 = address.family() == Poco::Net::IPAddress::IPv4;
    return std::string(1, v4 ? '\x01' : '\x04') +
           std::string(static_cast<const char*>(address.addr()), static_cast<std::size_t>(address.length()));
}

void Socks5Layer::Connect(const Wait& wait)
{
    const bool login = !itsProxy.user.empty();
    Note("* proxy: SOCKS5 greeting" + std::string(login ? ", a login offered as " + itsProxy.user : ""));
    std::string greeting{kVersion, 1, static_cast<char>(kNoLogin)};
    if (login)
        greeting = std::string{kVersion, 2, static_cast<char>(kNoLogin), static_cast<char>(kPasswordLogin)};
    SendAll(greeting);
    unsigned char chosen[2];
    ReceiveExactly(reinterpret_cast<char*>(chosen), 2, wait, "to the SOCKS5 greeting");
    if (chosen[0] != kVersion)
        Refused("it does not speak SOCKS5 (its answer begins with byte " + std::to_string(chosen[0]) + ")");
    if (chosen[1] == kNoneAcceptable)
        Refused(login ? "it accepts neither no login nor a user name and password"
                      : "it asks for a login, and the proxy URL names no user",
                SetupStep::kProxyLogin);
    if (chosen[1] == kPasswordLogin && !login)
        Refused("it asks for a user name and password, and the proxy URL names no user", SetupStep::kProxyLogin);
    // If the proxy picks no login although one was offered, Login is skipped and the password is
    // not sent.
    if (chosen[1] == kPasswordLogin)
        Login(wait);
    else if (chosen[1] != kNoLogin)
        Refused("it chose a login method that was not offered (" + std::to_string(chosen[1]) + ")");

    std::string request{kVersion, 1, 0};
    request += Destination();
    // High byte first: port 587 (0x024B) goes out as 02 4B.
    request += static_cast<char>(itsPort >> 8);
    request += static_cast<char>(itsPort & 0xFF);
    Note("* proxy: SOCKS5 CONNECT " + Target() +
         (itsProxy.type == Proxy::Type::kSocks5Hostname ? " (the name resolved by the proxy)" : ""));
    SendAll(request);
    // VER REP RSV ATYP, then the bound address (its length by ATYP) and port.
    unsigned char head[5];
    // The fifth byte is read along with the head because a name's length stands there; for IPv4
    // and IPv6 it is already the first byte of the address.
    ReceiveExactly(reinterpret_cast<char*>(head), 5, wait, "to the SOCKS5 CONNECT");
    if (head[0] != kVersion)
        Refused("it does not speak SOCKS5 (its reply begins with byte " + std::to_string(head[0]) + ")");
    if (head[1] != 0)
        Refused(ReplyText(head[1]));
    int rest = 0;
    // What is left after the fifth byte, with 2 for the port: 5 for IPv4, 17 for IPv6, and 13 for
    // a name of 11 bytes. The longest name leaves 257, which fits in bound.
    switch (head[3]) {
    case 1: rest = 4 - 1 + 2; break;
    case 4: rest = 16 - 1 + 2; break;
    case 3: rest = head[4] + 2; break;
    default: Refused("its reply names an unknown address type " + std::to_string(head[3]));
    }
    char bound[258];
    ReceiveExactly(bound, rest, wait, "to the SOCKS5 CONNECT");
    Note("* proxy: tunnel to " + Target() + " open");
}

void Socks5Layer::Login(const Wait& wait)
{
    // Both lengths must fit the single byte that Bytes writes, so this check stands before the
    // request is built.
    if (itsProxy.user.size() > 255 || itsProxy.password.size() > 255)
        Refused("a SOCKS5 user name or password is at most 255 bytes", SetupStep::kProxyLogin);
    Note("* proxy: SOCKS5 login as " + itsProxy.user + " [password hidden]");
    std::string request = std::string(1, '\x01') + Bytes(itsProxy.user) + Bytes(itsProxy.password);
    SendSecret(request);
    unsigned char status[2];
    ReceiveExactly(reinterpret_cast<char*>(status), 2, wait, "to the SOCKS5 login");
    if (status[1] != 0)
        Refused("it refused the login of " + itsProxy.user + " (SOCKS5 login status " + std::to_string(status[1]) + ")",
                SetupStep::kProxyLogin);
}

}  // namespace net
}  // namespace tessaline
