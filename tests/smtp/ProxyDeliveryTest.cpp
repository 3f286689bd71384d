// Mail through real proxies on loopback (tests/peers/proxy_peer.py: dante and
// microsocks for SOCKS5, tinyproxy for HTTP CONNECT) to aiosmtpd in each of its
// security modes and to the strict Postfix; and every way a proxy can fail the
// way in, with its reason and its kind.
#include "smtp/Dialogue.h"

#include "RealReceivers.h"
#include "ProxyPeer.h"
#include "RealSmtpPeer.h"
#include "TestCertificates.h"
#include "mime/Message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

using tessaline::net::ParseProxy;
using tessaline::net::Proxy;
using tessaline::smtp::Connection;
using tessaline::smtp::Outcome;
using tessaline::smtp::Security;
using tessaline::smtp::Session;
using tessaline::test::AiosmtpdPeer;
using tessaline::test::ProxyPeer;
using tessaline::test::StrictPostfix;
using tessaline::test::TestCertificates;
using testing::HasSubstr;

namespace {

// The proxy at p's address, as a record would name it.
Proxy At(const ProxyPeer& p, const std::string& scheme, const std::string& login = "")
{
    // login is the user:password part of a URL, so a special character comes percent-encoded:
    // "anna:pr0xy%20pass" stands for the password "pr0xy pass".
    Proxy proxy;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
    // stand in a function that returns a Proxy.
    EXPECT_TRUE(ParseProxy(p.Url(scheme, login), &proxy)) << p.Url(scheme, login);
    return proxy;
}

// Every line ends in CR LF and none begins with a dot, so the encoding has nothing to change and
// the received data can be compared with this text as it stands.
const std::string kMessage = "From: a@tessaline.test\r\nTo: anna@tessaline.test\r\nSubject: through\r\n\r\nhello\r\n";

// Sends only after Open() has succeeded, so the outcome handed back is that of the first step that
// failed, or that of the sending. Close() runs on either path.
Outcome Deliver(const Connection& c, const std::string& password = "", std::string* trace = nullptr)
{
    Session session(c, {password, "", {}, {}});
    // Set before Open(), because the way through the proxy belongs to the opening and the tests
    // look for its tunnel line in the trace.
    if (trace)
        session.SetTrace([trace](const std::string& line) { *trace += line + "\n"; });
    Outcome outcome = session.Open();
    if (!outcome.Failed())
        outcome = session.Send("a@tessaline.test", {"anna@tessaline.test"}, {},
                               [](tessaline::mime::Output& out) { out.Write(kMessage.data(), kMessage.size()); });
    session.Close();
    return outcome;
}

// Only common values: the tests overwrite host, proxy, resolve or timeoutSeconds on the result
// where a case needs it.
Connection To(unsigned short port, Security security, const Proxy& proxy, const std::string& caFile = "")
{
    Connection c;
    c.host = "127.0.0.1";
    c.port = port;
    c.timeoutSeconds = 10;
    c.security = security;
    c.caFile = caFile;
    c.proxy = proxy;
    return c;
}

}  // namespace

// Five proxy entries times three servers make fifteen mails, and five more go to Postfix where it
// runs. Without Postfix the rest still counts.
TEST(ProxyDelivery, AMailGoesThroughEachProxyToEveryKindOfServer)
{
    TestCertificates certs;
    AiosmtpdPeer plain;
    AiosmtpdPeer starttls({"--cert", certs.ServerCert(), "--key", certs.ServerKey(), "--require-starttls"});
    AiosmtpdPeer tls({"--cert", certs.ServerCert(), "--key", certs.ServerKey(), "--tls"});
    StrictPostfix postfix;
    ProxyPeer dante({"dante"});
    ProxyPeer microsocks({"microsocks", "--login", "anna:pr0xy pass"});
    ProxyPeer tinyproxy({"tinyproxy"});
    ProxyPeer tinyproxyLogin({"tinyproxy", "--login", "anna:pr0xy"});
    // A proxy that did not start has port 0 and says why; stopping here gives that reason instead
    // of fifteen failed deliveries.
    for (const ProxyPeer* p : {&dante, &microsocks, &tinyproxy, &tinyproxyLogin})
        ASSERT_NE(p->port, 0) << p->why;
    // dante stands here twice, once for each SOCKS5 scheme. The microsocks login has a space, so
    // its URL form needs %20, which must be decoded again before the proxy will accept it.
    const Proxy proxies[] = {
        At(dante, "socks5"),
        At(dante, "socks5h"),
        At(microsocks, "socks5h", "anna:pr0xy%20pass"),
        At(tinyproxy, "http"),
        At(tinyproxyLogin, "http", "anna:pr0xy"),
    };
    struct Server {
        AiosmtpdPeer* peer;
        Security security;
    } servers[] = {{&plain, Security::None}, {&starttls, Security::StartTls}, {&tls, Security::Tls}};
    // Mails due so far at each server, in the order of servers. The counts run on across the
    // proxies: 1 each after the first, 5 each after the last.
    std::size_t expected[3] = {0, 0, 0};
    for (const Proxy& proxy : proxies) {
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(tessaline::net::ShownProxy(proxy) + " to server " + std::to_string(i));
            std::string trace;
            const Outcome outcome =
                Deliver(To(servers[i].peer->Port(), servers[i].security, proxy, certs.CaFile()), "", &trace);
            // Ends the whole test, since after one lost mail the running counts would no longer
            // fit.
            ASSERT_FALSE(outcome.Failed()) << outcome.reason << "\n" << trace;
            EXPECT_EQ(servers[i].peer->Received().size(), ++expected[i]);
            EXPECT_THAT(trace, HasSubstr("* proxy: tunnel to 127.0.0.1:" + std::to_string(servers[i].peer->Port()) + " open"));
            // "pr0xy" is part of both proxy passwords, so this one search shows that neither was
            // traced in plain text.
            EXPECT_THAT(trace, testing::Not(HasSubstr("pr0xy")));
        }
        if (postfix.Running()) {
            const Outcome outcome = Deliver(To(postfix.Port(), Security::None, proxy));
            EXPECT_FALSE(outcome.Failed()) << outcome.reason << "\n" << postfix.Log();
        }
    }
    // 5 is one mail for each entry of proxies; a proxy added there must raise both numbers here.
    if (postfix.Running()) {
        EXPECT_EQ(postfix.Delivered("anna", 5).size(), 5u);
    }
    // The last mail at the plain server came through the last entry, tinyproxy with a login, and
    // must have arrived byte for byte.
    EXPECT_EQ(plain.Received().back().data, kMessage);
}

// socks5h hands the name to the proxy: a name only the proxy's side resolves
// reaches its server; socks5 resolves it here, and cannot.
TEST(ProxyDelivery, Socks5hLetsTheProxyResolveTheName)
{
    AiosmtpdPeer server;
    ProxyPeer dante({"dante", "--name", "smtp.behind-proxy.test=127.0.0.1"});
    if (dante.port == 0)
        GTEST_SKIP() << dante.why;
    Connection c = To(server.Port(), Security::None, At(dante, "socks5h"));
    c.host = "smtp.behind-proxy.test";
    Outcome outcome = Deliver(c);
    ASSERT_FALSE(outcome.Failed()) << outcome.reason;
    EXPECT_EQ(server.Received().size(), 1u);

    // Only the scheme changes. The name must now be resolved before the proxy is asked, and names
    // under .test are reserved and not in the public DNS.
    c.proxy = At(dante, "socks5");
    outcome = Deliver(c);
    EXPECT_EQ(outcome.kind, PFailureKind::kNoServer);
    EXPECT_THAT(outcome.reason, HasSubstr("cannot resolve smtp.behind-proxy.test"));

    // socks5 resolves with the connection's own resolver where it has one.
    c.resolve = [](const std::string& host, std::string* why) {
        // Knows this one name only; for another it leaves its reason in *why.
        if (host == "smtp.behind-proxy.test")
            return std::string("127.0.0.1");
        *why = "not known: " + host;
        return std::string();
    };
    outcome = Deliver(c);
    ASSERT_FALSE(outcome.Failed()) << outcome.reason;
    // One mail by socks5h and one by the resolver; the failed attempt between them must have left
    // none.
    EXPECT_EQ(server.Received().size(), 2u);
}

// Each case makes one delivery attempt and checks the kind, the reason and the time it took. A
// login that is refused or missing is kLogin, every other failure here kNoServer.
TEST(ProxyDelivery, EachFailureOfTheProxyStepIsNamedWithItsKind)
{
    AiosmtpdPeer server;
    const std::string target = "127.0.0.1:" + std::to_string(server.Port());
    // Its port, where nothing listens, serves two purposes: as the proxy in the first case, and as
    // the closed destination behind dante and tinyproxy in two others.
    ProxyPeer refuse({"refuse"});
    ProxyPeer drop({"drop"});
    ProxyPeer silent({"silent"});
    ProxyPeer dante({"dante"});
    ProxyPeer microsocks({"microsocks", "--login", "anna:right"});
    ProxyPeer tinyproxy({"tinyproxy", "--login", "anna:right"});
    for (const ProxyPeer* p : {&refuse, &drop, &silent, &dante, &microsocks, &tinyproxy})
        ASSERT_NE(p->port, 0) << p->why;
    // port is the mail server's, not the proxy's. reason need only be contained in the real one,
    // so some stop before a part that may vary: ": 5" accepts 502 as well as 503.
    struct Case {
        const char* what;
        Proxy proxy;
        unsigned short port;
        PFailureKind kind;
        std::string reason;
    } cases[] = {
        {"nothing listens", At(refuse, "socks5"), server.Port(), PFailureKind::kNoServer,
         "the proxy socks5://127.0.0.1:" + std::to_string(refuse.port) + ": cannot connect: Connection refused"},
        {"SOCKS5 dropped", At(drop, "socks5"), server.Port(), PFailureKind::kNoServer,
         "the proxy refused the connection to " + target +
             ": the proxy closed the connection before its answer to the SOCKS5 greeting"},
        {"CONNECT dropped", At(drop, "http"), server.Port(), PFailureKind::kNoServer,
         "the proxy refused the connection to " + target + ": the proxy closed the connection before its answer to CONNECT"},
        {"SOCKS5 silent", At(silent, "socks5h"), server.Port(), PFailureKind::kNoServer,
         "the proxy refused the connection to " + target + ": no answer from the proxy to the SOCKS5 greeting"},
        {"CONNECT silent", At(silent, "http"), server.Port(), PFailureKind::kNoServer,
         "the proxy refused the connection to " + target + ": no answer from the proxy to CONNECT"},
        {"SOCKS5 to a closed port", At(dante, "socks5"), static_cast<unsigned short>(refuse.port), PFailureKind::kNoServer,
         "the proxy refused the connection to 127.0.0.1:" + std::to_string(refuse.port) +
             ": connection refused (SOCKS5 reply 5)"},
        {"SOCKS5 wrong password", At(microsocks, "socks5", "anna:wrong"), server.Port(), PFailureKind::kLogin,
         "the proxy refused the connection to " + target + ": it refused the login of anna (SOCKS5 login status"},
        {"SOCKS5 login missing", At(microsocks, "socks5"), server.Port(), PFailureKind::kLogin,
         "the proxy refused the connection to " + target + ": it asks for a login, and the proxy URL names no user"},
        {"CONNECT wrong password", At(tinyproxy, "http", "anna:wrong"), server.Port(), PFailureKind::kLogin,
         "the proxy refused the connection to " + target + ": 401 Unauthorized: it refused the login of anna"},
        {"CONNECT login missing", At(tinyproxy, "http"), server.Port(), PFailureKind::kLogin,
         "the proxy refused the connection to " + target +
             ": 407 Proxy Authentication Required: it asks for a login, and the proxy URL names no user"},
        {"CONNECT to a closed port", At(tinyproxy, "http", "anna:right"), static_cast<unsigned short>(refuse.port),
         PFailureKind::kNoServer, "the proxy refused the connection to 127.0.0.1:" + std::to_string(refuse.port) + ": 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connection connection = To(c.port, Security::None, c.proxy);
        // With the 10 seconds from To(), a silent proxy would hold the attempt beyond the
        // five-second limit below.
        connection.timeoutSeconds = 1;
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = Deliver(connection);
        EXPECT_EQ(outcome.kind, c.kind) << outcome.reason;
        EXPECT_THAT(outcome.reason, HasSubstr(c.reason));
        // "wrong" is the password in the two wrong-password cases, so a reason that quotes it
        // fails. For the same reason no expected text may use the word.
        EXPECT_THAT(outcome.reason, testing::Not(HasSubstr("wrong")));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    // Nine of the cases aim at this working server. A client that went around its failed proxy and
    // connected directly would have left a mail here.
    EXPECT_TRUE(server.Received().empty());
}
