// The data transfer as the host sees it: progress that adds up to what travels,
// a cancel that leaves the server without a message, and the stall limit, which
// waits for a slow server and ends a stopped one.
#include "SendMailFixture.h"

#include "RealSmtpPeer.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace tessaline::test;
using S = ScriptedSmtpServer;

namespace {

// What the progress handler was told; it cancels once `cancelAt` bytes have gone.
struct Progress {
    struct Call {
        std::uint64_t sent, total;
    };
    std::vector<Call> calls;
    std::uint64_t cancelAt = std::numeric_limits<std::uint64_t>::max();

    static bool Record(void* self, std::uint64_t sent, std::uint64_t total)
    {
        auto* p = static_cast<Progress*>(self);
        p->calls.push_back({sent, total});
        return sent < p->cancelAt;
    }
};

// A body of about `size` bytes in lines of 76 characters, and a plain message with it.
std::string LargeBody(std::size_t size)
{
    std::string body;
    body.reserve(size + size / 38);
    while (body.size() < size)
        body += std::string(76, static_cast<char>('a' + body.size() % 26)) + "\r\n";
    return body;
}

PSendMail Large(const std::string& body)
{
    PSendMail mail;
    mail.SetTo(PMBString("bob@y.test"));
    mail.SetFrom(PMBString("me@here.test"));
    mail.SetSubject(PMBString("Large"));
    mail.SetBody(PMBString(body));
    return mail;
}

// A second scripted server, serving implicit TLS, for a test that runs once with
// the fixture's server in the clear and then inside TLS.
struct TlsServer {
    TestCertificates certs;
    ScriptedSmtpServer server{std::chrono::seconds(20)};
    TlsServer() { server.UseTls(certs.ServerCert(), certs.ServerKey(), true); }

    // Runs `test` with `clear`, then points the stored list at this server and runs
    // it again with this one.
    template <class Test>
    void InTurn(ScriptedSmtpServer& clear, Test test)
    {
        {
            SCOPED_TRACE("clear");
            test(clear);
        }
        SCOPED_TRACE("TLS");
        ASSERT_TRUE(NMailServer().SetServer(PMBString("127.0.0.1"), server.Port(), 1.0f, 0, PMBString("tls"),
                                            PMBString(), PMBString(certs.CaFile())));
        test(server);
    }
};

bool EndsTheData(const std::string& data)
{
    return data.size() >= 5 && data.compare(data.size() - 5, 5, "\r\n.\r\n") == 0;
}

}  // namespace

// A server that reads 256 KB every 100 ms takes far longer than the one-second
// limit for a message larger than the kernels' buffers, but never stands still
// that long: the send succeeds, and the host hears of every 64 KB, the counts
// ending at the bytes that arrived. Inside TLS the writes that the slow reader
// cuts short are repeated until whole: the body arrives byte for byte.
TEST_F(ScriptedDelivery, SlowServerIsWaitedForAndProgressAddsUp)
{
    TlsServer tls;
    const std::string body = LargeBody(8 << 20);
    tls.InTurn(itsServer, [&](ScriptedSmtpServer& server) {
        server.ReadDataInSteps(256 * 1024, std::chrono::milliseconds(100));
        PSendMail mail = Large(body);
        Progress progress;
        mail.SetProgressHandler(Progress::Record, &progress);
        ASSERT_TRUE(Send(mail)) << mail.LastError().Std();
        const std::string data = server.OnlySession().data;
        EXPECT_NE(data.find("\r\n\r\n" + body + ".\r\n"), std::string::npos);
        ASSERT_FALSE(progress.calls.empty());
        std::uint64_t before = 0;
        for (const Progress::Call& c : progress.calls) {
            EXPECT_EQ(c.total, data.size());
            EXPECT_GE(c.sent, before);
            EXPECT_LE(c.sent - before, 64u * 1024u);
            before = c.sent;
        }
        EXPECT_EQ(progress.calls.back().sent, data.size());
    });
}

// A server that stops reading ends the send after the limit, inside TLS as in the
// clear: no end of data, no delivery, and a reason that says what happened.
TEST_F(ScriptedDelivery, ServerThatStopsReadingEndsTheSend)
{
    TlsServer tls;
    tls.InTurn(itsServer, [&](ScriptedSmtpServer& server) {
        server.ReadDataInSteps(1 << 20, std::chrono::seconds(4));
        PSendMail mail = Large(LargeBody(16 << 20));
        EXPECT_FALSE(Send(mail));
        EXPECT_EQ(mail.LastError().Std(), "end of data failed: the server took no data for 1 second");
        const S::Session s = server.OnlySession();
        EXPECT_FALSE(EndsTheData(s.data));
        EXPECT_EQ(s.commands.back(), "DATA");
    });
}

// Cancelled halfway, in the clear and inside TLS: the connection ends without the
// final line, so the server has half a message and delivers nothing.
TEST_F(ScriptedDelivery, CancelAtHalfLeavesNoEndOfData)
{
    TlsServer tls;
    tls.InTurn(itsServer, [&](ScriptedSmtpServer& server) {
        PSendMail mail = Large(LargeBody(4 << 20));
        Progress progress;
        mail.SetProgressHandler(Progress::Record, &progress);
        progress.cancelAt = (4 << 20) / 2;
        EXPECT_FALSE(Send(mail));
        EXPECT_EQ(mail.LastError().Std(), "cancelled");
        ASSERT_FALSE(progress.calls.empty());
        EXPECT_GE(progress.calls.back().sent, progress.cancelAt);
        EXPECT_LT(progress.calls.back().sent, progress.calls.back().total);
        const std::vector<S::Session> sessions = server.Sessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_FALSE(EndsTheData(sessions[0].data));
        EXPECT_EQ(sessions[0].commands.back(), "DATA");   // no QUIT inside the data either
    });
}

TEST(SendMailProgress, CancelledMailIsNotDeliveredByARealServer)
{
    ScopedTestEnv env;
    AiosmtpdPeer peer;
    StoreServer(peer.Port(), 5);
    PSendMail mail = Large(LargeBody(4 << 20));
    Progress progress;
    progress.cancelAt = (4 << 20) / 2;
    mail.SetProgressHandler(Progress::Record, &progress);
    NMailServer list;
    EXPECT_FALSE(mail.SendMail(&list));
    EXPECT_EQ(mail.LastError().Std(), "cancelled");
    EXPECT_TRUE(peer.Received().empty());
}
