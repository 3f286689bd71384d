#include "net/HttpConnectLayer.h"

#include "Util.h"
#include "mime/Message.h"

namespace tessaline {
namespace net {

void HttpConnectLayer::Connect(const Wait& wait)
{
    const std::string target = Target();
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    Note("* proxy: CONNECT " + target + " HTTP/1.1");
    if (!itsProxy.user.empty()) {
        std::string login = itsProxy.user + ":" + itsProxy.password;
        request += "Proxy-Authorization: Basic " + mime::EncodeBase64(login, 0) + "\r\n";
        platform::Wipe(login);
        Note("* proxy: Proxy-Authorization: Basic [hidden] (as " + itsProxy.user + ")");
    }
    request += "\r\n";
    SendSecret(request);

    std::string head;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (head.size() >= static_cast<std::size_t>(kMaxHead))
            Refused("its answer's head is longer than " + std::to_string(kMaxHead) + " bytes");
        char c;
        ReceiveExactly(&c, 1, wait, "to CONNECT");
        head += c;
        // A proxy that ends its lines with LF alone still ends its head with an empty line.
        if (head.size() >= 2 && head.compare(head.size() - 2, 2, "\n\n") == 0)
            break;
    }
    std::string status = head.substr(0, head.find_first_of("\r\n"));
    // Shown on a terminal as it is: a proxy's control bytes are not passed on.
    for (char& c : status)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f')
            c = '?';
    Note("* proxy: " + status);
    // "HTTP/1.1 200 Connection established"
    const std::size_t space = status.find(' ');
    const std::string code = space == std::string::npos ? std::string() : status.substr(space + 1, 3);
    if (status.compare(0, 5, "HTTP/") != 0 || code.size() != 3 || code.find_first_not_of("0123456789") != std::string::npos)
        Refused("it does not answer as an HTTP proxy (" + status.substr(0, 80) + ")");
    if (code[0] == '2') {
        Note("* proxy: tunnel to " + target + " open");
        return;
    }
    const std::string quoted = status.substr(space + 1, 200);
    // 407 is the standard answer; tinyproxy gives 401 to credentials it refuses.
    if (code == "407" || code == "401")
        Refused(itsProxy.user.empty() ? quoted + ": it asks for a login, and the proxy URL names no user"
                                      : quoted + ": it refused the login of " + itsProxy.user,
                SetupStep::kProxyLogin);
    Refused(quoted);
}

}  // namespace net
}  // namespace tessaline
