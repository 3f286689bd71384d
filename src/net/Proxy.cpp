#include "net/Proxy.h"

#include <cctype>
#include <cstdlib>

namespace tessaline {
namespace net {

namespace {

struct Scheme {
    const char* word;
    Proxy::Type type;
    unsigned short port;
};

const Scheme kSchemes[] = {
    {"socks5", Proxy::Type::kSocks5, 1080},
    {"socks5h", Proxy::Type::kSocks5Hostname, 1080},
    {"http", Proxy::Type::kHttp, 80},
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool PercentDecoded(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0)
            return false;
        out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        i += 2;
    }
    return true;
}

bool Fail(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

}  // namespace

const char* SchemeOf(Proxy::Type type)
{
    for (const Scheme& s : kSchemes)
        if (s.type == type)
            return s.word;
    return "";
}

bool ParseProxy(const std::string& url, Proxy* proxy, std::string* why)
{
    Proxy parsed;
    if (url.empty()) {
        if (proxy)
            *proxy = parsed;
        return true;
    }
    const std::size_t colon = url.find("://");
    const Scheme* scheme = nullptr;
    if (colon != std::string::npos)
        for (const Scheme& s : kSchemes)
            if (url.compare(0, colon, s.word) == 0 && colon == std::string(s.word).size())
                scheme = &s;
    if (!scheme)
        return Fail(why, "a proxy is a URL that starts with socks5://, socks5h:// or http://");
    parsed.type = scheme->type;
    std::string rest = url.substr(colon + 3);
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.find_first_of("/?#") != std::string::npos)
        return Fail(why, "a proxy URL names no path, only [USER[:PASSWORD]@]HOST[:PORT]");
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string login = rest.substr(0, at);
        const std::size_t split = login.find(':');
        if (!PercentDecoded(login.substr(0, split), parsed.user) ||
            (split != std::string::npos && !PercentDecoded(login.substr(split + 1), parsed.password)))
            return Fail(why, "the proxy URL's user name or password has a broken %-escape");
        if (parsed.user.empty())
            return Fail(why, "the proxy URL names a login without a user name");
        rest.erase(0, at + 1);
    }
    std::string port;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos)
            return Fail(why, "the proxy URL's IPv6 address lacks its closing ]");
        parsed.host = rest.substr(1, close - 1);
        rest.erase(0, close + 1);
        if (!rest.empty() && rest[0] != ':')
            return Fail(why, "the proxy URL has text after its IPv6 address");
        if (!rest.empty())
            port = rest.substr(1);
    } else {
        const std::size_t split = rest.find(':');
        parsed.host = rest.substr(0, split);
        if (split != std::string::npos)
            port = rest.substr(split + 1);
        if (parsed.host.find_first_of(" \t\r\n") != std::string::npos)
            return Fail(why, "the proxy URL's host name has white space in it");
    }
    if (parsed.host.empty())
        return Fail(why, "the proxy URL names no host");
    parsed.port = scheme->port;
    if (!port.empty()) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(port.c_str(), &end, 10);
        if (*end != '\0' || !std::isdigit(static_cast<unsigned char>(port[0])) || value == 0 || value > 65535)
            return Fail(why, "the proxy URL's port '" + port + "' is not a number from 1 to 65535");
        parsed.port = static_cast<unsigned short>(value);
    }
    if (proxy)
        *proxy = parsed;
    return true;
}

std::string ShownProxy(const Proxy& proxy)
{
    if (!proxy.Set())
        return "";
    const bool v6 = proxy.host.find(':') != std::string::npos;
    return std::string(SchemeOf(proxy.type)) + "://" + (proxy.user.empty() ? "" : proxy.user + "@") +
           (v6 ? "[" + proxy.host + "]" : proxy.host) + ":" + std::to_string(proxy.port);
}

}  // namespace net
}  // namespace tessaline
