// Proxy URLs as a record or the environment gives them, and the proxy step's waits.
#include "net/Connection.h"
#include "net/Proxy.h"

#include "RealSmtpPeer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using tessaline::net::ParseProxy;
using tessaline::net::Proxy;
using tessaline::net::ShownProxy;
using testing::HasSubstr;

TEST(ProxyUrl, TheThreeSchemesWithTheirLoginsAndPortsAndNothingElse)
{
    using Type = Proxy::Type;
    struct Case {
        const char* url;
        bool ok;
        Type type;
        const char* host;
        unsigned short port;
        const char* user;
        const char* password;
        const char* shown;
    } cases[] = {
        {"", true, Type::kNone, "", 0, "", "", ""},
        {"socks5://proxy.test", true, Type::kSocks5, "proxy.test", 1080, "", "", "socks5://proxy.test:1080"},
        {"socks5h://anna:s%40cret@proxy.test:9050/", true, Type::kSocks5Hostname, "proxy.test", 9050, "anna", "s@cret",
         "socks5h://anna@proxy.test:9050"},
        {"http://a%20b:p:w@[::1]:3128", true, Type::kHttp, "::1", 3128, "a b", "p:w", "http://a b@[::1]:3128"},
        {"http://proxy.test", true, Type::kHttp, "proxy.test", 80, "", "", "http://proxy.test:80"},
        {"https://proxy.test", false, Type::kNone, "", 0, "", "", ""},
        {"socks4://proxy.test", false, Type::kNone, "", 0, "", "", ""},
        {"proxy.test:1080", false, Type::kNone, "", 0, "", "", ""},
        {"socks5://proxy.test:0", false, Type::kNone, "", 0, "", "", ""},
        {"socks5://proxy.test:65536", false, Type::kNone, "", 0, "", "", ""},
        {"socks5://proxy.test:10x", false, Type::kNone, "", 0, "", "", ""},
        {"socks5://:pw@proxy.test", false, Type::kNone, "", 0, "", "", ""},
        {"socks5://anna:%zz@proxy.test", false, Type::kNone, "", 0, "", "", ""},
        {"socks5://", false, Type::kNone, "", 0, "", "", ""},
        {"http://proxy.test/path", false, Type::kNone, "", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Proxy proxy;
        std::string why;
        ASSERT_EQ(ParseProxy(c.url, &proxy, &why), c.ok) << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty());
            EXPECT_THAT(why, testing::Not(HasSubstr("zz")));
            continue;
        }
        EXPECT_EQ(proxy.type, c.type);
        EXPECT_EQ(proxy.host, c.host);
        EXPECT_EQ(proxy.port, c.port);
        EXPECT_EQ(proxy.user, c.user);
        EXPECT_EQ(proxy.password, c.password);
        EXPECT_EQ(ShownProxy(proxy), c.shown);
    }
}

// A proxy that accepts and then says nothing: the wait ends at the limit, or at
// once when the host cancels.
TEST(ProxyStep, ASilentProxyIsWaitedForUntilTheLimitOrTheCancel)
{
    tessaline::test::HeldPeerScript silent("proxy_peer.py", {"silent", "30"});
    const int port = std::atoi(silent.FirstLine().c_str());
    ASSERT_GT(port, 0) << silent.FirstLine();
    for (const char* scheme : {"socks5h", "http"}) {
        SCOPED_TRACE(scheme);
        tessaline::net::Route route{"smtp.test", 25, Proxy(), {}};
        ASSERT_TRUE(ParseProxy(std::string(scheme) + "://127.0.0.1:" + std::to_string(port), &route.proxy));
        tessaline::net::Connection connection;
        auto start = std::chrono::steady_clock::now();
        try {
            connection.Open(route, {start + std::chrono::seconds(30), [start] {
                                        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
                                    }});
            ADD_FAILURE() << "opened";
        } catch (const tessaline::net::Cancelled&) {
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(connection.IsOpen());

        start = std::chrono::steady_clock::now();
        try {
            connection.Open(route, {start + std::chrono::milliseconds(500), nullptr});
            ADD_FAILURE() << "opened";
        } catch (const tessaline::net::SetupFailure& e) {
            EXPECT_EQ(e.step, tessaline::net::SetupStep::kProxy);
            EXPECT_THAT(e.what(), HasSubstr("the proxy refused the connection to smtp.test:25: no answer"));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}
