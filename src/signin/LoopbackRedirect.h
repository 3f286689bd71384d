// The redirect of a browser sign-in, received by the program itself (RFC 8252
// 7.3): a listener on 127.0.0.1 at a port the system picks, whose address
// "http://127.0.0.1:PORT/" is the redirect URI. Plain HTTP, because it never leaves
// the machine; the code it carries is worth nothing without the PKCE verifier.
//
// One redirect is served: the first request whose query carries a code, an error or
// a state. Requests without any (a favicon) get a 404 and are not counted;
// connections are read side by side, so one that says nothing (a browser's
// speculative connection) holds up no other. The page sent back says whether the
// sign-in went through and that the window may be closed. Nothing waits past the
// deadline, and a request head is read up to kMaxHead bytes.
#ifndef TESSALINE_SIGNIN_LOOPBACKREDIRECT_H
#define TESSALINE_SIGNIN_LOOPBACKREDIRECT_H

#include <Poco/Net/Net.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <functional>
#include <string>

namespace tessaline {
namespace signin {

class LoopbackRedirect {
public:
    static constexpr std::size_t kMaxHead = 16 * 1024;

    // Listens; throws Poco's exceptions when no port can be had.
    LoopbackRedirect();
    std::string RedirectUri() const;

    struct Answer {
        bool received = false;   // a redirect came (whatever it says)
        std::string code;        // the authorization code; "" when the provider sent none
        std::string error;       // the provider's error code; "" when none
        std::string reason;      // when no code: why, as a sentence for LastError
    };
    // Waits for the redirect until deadline, asking cancel (when set) every quarter
    // second; checks that it carries state. Throws nothing.
    Answer Await(const std::string& state, std::chrono::steady_clock::time_point deadline,
                 const std::function<bool()>& cancel);

private:
    // Handles one whole request: true when it was the redirect (a is filled and the
    // page sent), false when it was something else (a 404 sent).
    bool Answered(Poco::Net::StreamSocket& browser, const std::string& target, const std::string& state, Answer& a);
    // Windows sockets work only between WSAStartup and WSACleanup, which Poco
    // counts: the listener holds a use of the network for its life (before the
    // socket is made, after it is gone). Elsewhere the calls do nothing.
    struct NetworkUse {
        NetworkUse() { Poco::Net::initializeNetwork(); }
        ~NetworkUse() { Poco::Net::uninitializeNetwork(); }
        NetworkUse(const NetworkUse&) = delete;
        NetworkUse& operator=(const NetworkUse&) = delete;
    };
    NetworkUse itsNetwork;
    Poco::Net::ServerSocket itsSocket;
};

}  // namespace signin
}  // namespace tessaline

#endif
