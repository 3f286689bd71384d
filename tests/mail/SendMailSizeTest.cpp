// SIZE: the message's size declared on MAIL FROM where the server offers it, and a
// message above the server's stated limit refused before anything of it is sent.
#include "SendMailFixture.h"

#include <gtest/gtest.h>

using namespace tessaline::test;
using S = ScriptedSmtpServer;

namespace {

std::string Ehlo()
{
    return "EHLO " + tessaline::smtp::DefaultGreetingName("127.0.0.1");
}

// A body of `size` bytes in lines of 76, its first line starting with a dot.
std::string Body(std::size_t size)
{
    std::string body = ".";
    while (body.size() < size)
        body += body.size() % 78 == 76 ? "\r\n" : "x";
    return body + "\r\n";
}

}  // namespace

class SizeDelivery : public ScriptedDelivery {
protected:
    // What one delivery of a body of `size` bytes to a server whose EHLO reply ends
    // with `offered` sends and says.
    struct Result {
        bool sent;
        std::string error;
        S::Session session;
    };
    Result Deliver(const std::string& offered, std::size_t size)
    {
        itsServer.On(Step::Helo, S::Reply("250-scripted.test\n" + offered));
        StoreServer(itsServer.Port(), 0, "none");
        PSendMail mail;
        mail.SetTo(PMBString("bob@y.test"));
        mail.SetFrom(PMBString("me@here.test"));
        mail.SetBody(PMBString(Body(size)));
        Result r;
        r.sent = Send(mail);
        r.error = mail.LastError().Std();
        std::vector<S::Session> sessions = itsServer.Sessions(++itsSent);
        EXPECT_EQ(sessions.size(), itsSent);
        r.session = sessions.empty() ? S::Session() : sessions.back();
        return r;
    }
    std::size_t itsSent = 0;
};

// The declared size counts CR LF line ends and no doubled dots: the data on the
// wire less its terminating line and less the one doubled dot.
TEST_F(SizeDelivery, DeclaredSizeIsTheMessageAsItArrives)
{
    struct Case {
        const char* offered;
        bool declared;
    };
    const Case cases[] = {{"250 SIZE 1000000", true}, {"250 SIZE", true}, {"250 size 0", true}, {"250 8BITMIME", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        Result r = Deliver(c.offered, 5000);
        ASSERT_TRUE(r.sent) << r.error;
        ASSERT_GE(r.session.commands.size(), 2u);
        const std::string mail = "MAIL FROM:<me@here.test>";
        EXPECT_EQ(r.session.commands[1],
                  c.declared ? mail + " SIZE=" + std::to_string(r.session.data.size() - 3 - 1) : mail);
    }
}

// Over the limit: nothing after EHLO but QUIT, and a reason in the units a user
// knows. Where both sizes would read alike, the reason gives them in bytes.
TEST_F(SizeDelivery, MessageOverTheLimitIsNotSent)
{
    Result fits = Deliver("250 SIZE", 1600000);
    ASSERT_TRUE(fits.sent) << fits.error;
    const std::size_t size = fits.session.data.size() - 3 - 1;
    struct Case {
        std::string limit;
        std::string says;   // "" when it goes
    };
    const Case cases[] = {
        {"1000000", "the message is 1.5 MB; this server takes at most 977 KB; nothing was sent"},
        {std::to_string(size - 1), "the message is " + std::to_string(size) + " bytes; this server takes at most " +
                                       std::to_string(size - 1) + " bytes; nothing was sent"},
        {std::to_string(size), ""},
        {"31457280", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Result r = Deliver("250 SIZE " + c.limit, 1600000);
        EXPECT_EQ(r.sent, c.says.empty());
        EXPECT_EQ(r.error, c.says);
        if (!c.says.empty()) {
            EXPECT_EQ(r.session.commands, (Commands{Ehlo(), "QUIT"}));
            EXPECT_TRUE(r.session.data.empty());
        }
    }
}
