// RCPT commands in one go where the server offers PIPELINING, against a server that
// answers nothing until every command of the batch has arrived: a client that
// waited for each reply would never see one.
#include "smtp/SmtpClient.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using tessaline::smtp::SmtpClient;

// Serves one connection: the greeting, EHLO with the given keywords, MAIL; then
// reads until `batch` RCPT lines are in before it writes their replies at once
// (fewer replies than the batch: it closes the connection behind them). Gives up
// after two seconds of silence, so a client that waits fails the test.
class BatchServer {
public:
    BatchServer(std::string keywords, std::size_t batch, std::vector<std::string> replies)
        : itsListener(Poco::Net::SocketAddress("127.0.0.1", 0)),
          itsThread([this, keywords, batch, replies] {
              try {
                  Serve(keywords, batch, replies);
              } catch (...) {
              }
          })
    {
    }
    ~BatchServer() { itsThread.join(); }
    unsigned short Port() const { return itsListener.address().port(); }
    // The RCPT lines that had arrived when the first reply to them went out.
    std::size_t ArrivedTogether() const { return itsTogether; }

private:
    void Serve(const std::string& keywords, std::size_t batch, const std::vector<std::string>& replies)
    {
        if (!itsListener.poll(Poco::Timespan(5, 0), Poco::Net::Socket::SELECT_READ))
            return;
        Poco::Net::StreamSocket s = itsListener.acceptConnection();
        s.setReceiveTimeout(Poco::Timespan(2, 0));
        std::string in;
        auto lines = [&in](const std::string& prefix) {
            std::size_t n = 0;
            for (std::size_t at = 0; (at = in.find(prefix, at)) != std::string::npos; at += prefix.size())
                ++n;
            return n;
        };
        auto readUntil = [&](const std::string& prefix, std::size_t count) {
            char buffer[4096];
            try {
                while (lines(prefix) < count) {
                    const int n = s.receiveBytes(buffer, sizeof buffer);
                    if (n <= 0)
                        return false;
                    in.append(buffer, static_cast<std::size_t>(n));
                }
            } catch (...) {
                return false;
            }
            return true;
        };
        auto send = [&s](const std::string& text) { s.sendBytes(text.data(), static_cast<int>(text.size())); };
        send("220 batch ready\r\n");
        if (!readUntil("EHLO", 1))
            return;
        send("250-batch\r\n" + keywords + "250 8BITMIME\r\n");
        if (!readUntil("MAIL FROM", 1))
            return;
        send("250 sender ok\r\n");
        if (!readUntil("RCPT TO", batch))
            return;
        itsTogether = lines("RCPT TO");
        std::string all;
        for (const std::string& r : replies)
            all += r + "\r\n";
        send(all);
        if (replies.size() < batch)
            return;   // the connection ends here, the rest unanswered
        readUntil("QUIT", 1);
        send("221 bye\r\n");
    }

    Poco::Net::ServerSocket itsListener;
    std::size_t itsTogether = 0;
    std::thread itsThread;
};

TEST(Pipelining, RecipientsGoTogetherAndRepliesAreReadInOrder)
{
    BatchServer server("250-PIPELINING\r\n", 3, {"250 ann ok", "550 no such bob", "250 carl ok"});
    SmtpClient client(5);
    ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 220);
    ASSERT_EQ(client.Ehlo(), 250);
    ASSERT_EQ(client.Mail("me@here.test"), 250);
    const std::vector<SmtpClient::Reply> replies = client.RcptAll({"ann@x.test", "bob@x.test", "carl@x.test"});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].code, 250);
    EXPECT_EQ(replies[1].code, 550);
    EXPECT_EQ(replies[1].text, "550 no such bob");
    EXPECT_EQ(replies[2].code, 250);
    EXPECT_EQ(server.ArrivedTogether(), 3u);
    EXPECT_EQ(client.Quit(), 221);
}

// Without PIPELINING each command waits for its reply: this server, which answers
// only a whole batch, then never answers, and the first RCPT is the one that fails.
// A batch that ends early (the server closes) names the first recipient without a
// reply and offers no more.
TEST(Pipelining, OnlyWhereOffered)
{
    {
        BatchServer server("", 2, {"250 a", "250 b"});
        SmtpClient client(1);
        ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 220);
        ASSERT_EQ(client.Ehlo(), 250);
        ASSERT_EQ(client.Mail("me@here.test"), 250);
        const std::vector<SmtpClient::Reply> replies = client.RcptAll({"ann@x.test", "bob@x.test"});
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].code, 0);
        EXPECT_NE(replies[0].failure.find("time-out"), std::string::npos) << replies[0].failure;
        EXPECT_FALSE(client.IsOpen());
    }
    {
        BatchServer server("250-PIPELINING\r\n", 3, {"250 ann ok"});
        SmtpClient client(5);
        ASSERT_EQ(client.Open("127.0.0.1", server.Port()), 220);
        ASSERT_EQ(client.Ehlo(), 250);
        ASSERT_EQ(client.Mail("me@here.test"), 250);
        const std::vector<SmtpClient::Reply> replies = client.RcptAll({"ann@x.test", "bob@x.test", "carl@x.test"});
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0].code, 250);
        EXPECT_EQ(replies[1].code, 0);
        EXPECT_FALSE(replies[1].failure.empty());
        EXPECT_FALSE(client.IsOpen());
    }
}

}  // namespace
