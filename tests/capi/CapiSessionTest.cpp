// Several mails over one connection, and the send-later queue, through the C
// interface.
#include "CHost.h"
#include "CapiSupport.h"
#include "RealSmtpPeer.h"
#include "ScriptedSmtpServer.h"
#include "TestEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tessaline {
namespace test {
namespace {

using ::testing::HasSubstr;
using S = ScriptedSmtpServer;

// Runs sessions and the queue against servers on the local machine and checks which handle carries
// the outcome. A session is created, opened with a server list, given mails and closed; failures
// to open are read from the session, failures to send from the mail concerned. The queue takes a
// mail first and is given a server list again for each attempt to send. Session and queue are raw
// handles here, so each test frees its own at the end.
TEST(CapiSession, MailsGoOverOneConnectionEachWithItsOwnOutcome)
{
    ScopedTestEnv env;
    ScriptedSmtpServer server(std::chrono::seconds(10));
    // Each mail has one recipient, so the three replies fall to the three mails in order and only
    // the second is refused.
    server.On(S::Step::Rcpt, {S::Reply("250 ok"), S::Reply("550 5.1.1 no such user"), S::Reply("250 ok")});
    server.On(S::Step::Other, S::Reply("250 2.0.0 Ok"));   // RSET after the refused one
    Servers servers = StoredServers(server.Port());
    tessaline_session* raw = nullptr;
    ASSERT_EQ(tessaline_session_new(&raw), TESSALINE_OK);
    c_host_log log{};
    ASSERT_EQ(tessaline_session_set_trace(raw, c_host_trace, &log), TESSALINE_OK);
    EXPECT_EQ(tessaline_session_is_open(raw), 0);
    ASSERT_EQ(tessaline_session_open(raw, servers.get()), TESSALINE_OK) << tessaline_last_error(raw);
    EXPECT_EQ(tessaline_session_is_open(raw), 1);

    Mail first = PlainMail("<a@x.test>"), refused = PlainMail("<b@x.test>"), third = PlainMail("<c@x.test>");
    EXPECT_EQ(tessaline_session_send(raw, first.get()), TESSALINE_OK) << tessaline_last_error(first.get());
    EXPECT_EQ(tessaline_session_send(raw, refused.get()), TESSALINE_E_RECIPIENT);
    EXPECT_THAT(tessaline_last_error(refused.get()), HasSubstr("550 5.1.1"));
    // Success here shows that the refusal before it neither closed the connection nor left
    // anything behind that spoils the next mail.
    EXPECT_EQ(tessaline_session_send(raw, third.get()), TESSALINE_OK) << tessaline_last_error(third.get());
    EXPECT_EQ(tessaline_session_close(raw), TESSALINE_OK);
    EXPECT_EQ(tessaline_session_is_open(raw), 0);
    // Closed: a mail is refused at once, with the reason on the mail.
    EXPECT_NE(tessaline_session_send(raw, first.get()), TESSALINE_OK);
    EXPECT_THAT(tessaline_last_error(first.get()), HasSubstr("not open"));
    tessaline_session_free(raw);

    // Three mails and one connection; the attempt after closing did not open another.
    EXPECT_EQ(server.Connections(), 1u);
    EXPECT_THAT(std::string(log.text), HasSubstr("C: RCPT TO:<c@x.test>"));
    // Closing says goodbye to the server and does not just drop the connection.
    EXPECT_THAT(std::string(log.text), HasSubstr("C: QUIT"));
}

TEST(CapiSession, OpeningReportsTheStepThatFailed)
{
    ScopedTestEnv env;
    ScriptedSmtpServer server(std::chrono::seconds(10));
    server.On(S::Step::Greeting, S::Reply("554 5.3.2 not now"));
    Servers servers = StoredServers(server.Port());
    tessaline_session* raw = nullptr;
    ASSERT_EQ(tessaline_session_new(&raw), TESSALINE_OK);
    EXPECT_EQ(tessaline_session_open(raw, servers.get()), TESSALINE_E_CONNECT);
    EXPECT_THAT(tessaline_last_error(raw), HasSubstr("554 5.3.2"));
    EXPECT_EQ(tessaline_last_error_kind(raw), TESSALINE_FAILURE_REFUSED);
    EXPECT_EQ(tessaline_session_answered(raw), 0);   // no 2xx greeting
    // Greeted, then EHLO refused: it answered.
    ScriptedSmtpServer picky(std::chrono::seconds(10));
    picky.On(S::Step::Helo, S::Reply("550 5.7.1 not you"));
    Servers extended = StoredServers(picky.Port(), 1, "none");
    // The same session is opened again after a failed attempt, so a failure does not use it up.
    // The status names the step, greeting instead of connect, while the kind is refused both
    // times.
    EXPECT_EQ(tessaline_session_open(raw, extended.get()), TESSALINE_E_GREETING) << tessaline_last_error(raw);
    EXPECT_EQ(tessaline_last_error_kind(raw), TESSALINE_FAILURE_REFUSED);
    EXPECT_EQ(tessaline_session_answered(raw), 1);
    // Nothing listens: no answer at all.
    Servers gone = StoredServers(ScriptedSmtpServer().Port());
    EXPECT_EQ(tessaline_session_open(raw, gone.get()), TESSALINE_E_CONNECT);
    EXPECT_EQ(tessaline_last_error_kind(raw), TESSALINE_FAILURE_NO_SERVER);
    // The 1 from the attempt before must not remain: the answer describes the latest attempt only.
    EXPECT_EQ(tessaline_session_answered(raw), 0);
    EXPECT_EQ(tessaline_session_open(raw, nullptr), TESSALINE_E_ARGUMENT);
    EXPECT_EQ(tessaline_last_error_kind(raw), TESSALINE_FAILURE_INTERNAL);
    // A null session counts as not answered, and freeing null below does nothing.
    EXPECT_EQ(tessaline_session_answered(nullptr), 0);
    tessaline_session_free(raw);
    tessaline_session_free(nullptr);
}

TEST(CapiQueue, AQueuedMailWaitsForTheServerAndGoesOnce)
{
    ScopedTestEnv env;
    tessaline_queue* queue = nullptr;
    ASSERT_EQ(tessaline_queue_new(&queue), TESSALINE_OK);
    {
        // The list and the mail live only in this block. The queued mail is still sent after both
        // are freed, so the queue does not depend on either handle.
        Servers nowhere = StoredServers(1);
        Mail mail = PlainMail("Ann <ann@x.test>");
        uint64_t id = 0;
        ASSERT_EQ(tessaline_queue_add(queue, mail.get(), nowhere.get(), &id), TESSALINE_OK) << tessaline_last_error(queue);
        uint32_t count = 0;
        ASSERT_EQ(tessaline_queue_list(queue, &count), TESSALINE_OK);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(tessaline_queue_entry_number(queue, 0, TESSALINE_QUEUE_ID), id);
        // The entry shows the bare address, without the name "Ann" given in the mail.
        EXPECT_STREQ(tessaline_queue_entry_text(queue, 0, TESSALINE_QUEUE_RECIPIENTS), "ann@x.test");
        EXPECT_STREQ(tessaline_queue_entry_text(queue, 0, TESSALINE_QUEUE_SERVER), "127.0.0.1:1");
        // Entries count from 0, so with one entry index 1 is already past the end and gives null.
        EXPECT_EQ(tessaline_queue_entry_text(queue, 1, TESSALINE_QUEUE_FROM), nullptr);
        // Nobody listens: it waits, with the reason.
        EXPECT_NE(tessaline_queue_send(queue, nowhere.get(), 0), TESSALINE_OK);
        // A failed attempt does not remove the mail from the queue.
        EXPECT_EQ(tessaline_queue_waiting_count(queue), 1u);
    }
    AiosmtpdPeer peer;
    Servers servers = StoredServers(peer.Port());
    // The mail was queued for port 1 but goes to the server of the list given now.
    ASSERT_EQ(tessaline_queue_send(queue, servers.get(), 1), TESSALINE_OK) << tessaline_last_error(queue);
    EXPECT_EQ(tessaline_queue_sent_count(queue), 1u);
    // Starts at 7 so that the 0 must have been written by the call.
    uint32_t count = 7;
    ASSERT_EQ(tessaline_queue_list(queue, &count), TESSALINE_OK);
    EXPECT_EQ(count, 0u);
    // The peer's own count confirms that the failed attempt and the successful one together
    // delivered a single copy.
    ASSERT_EQ(peer.Received().size(), 1u);
    // Dropping an id that is not in the queue is reported as a failure.
    EXPECT_NE(tessaline_queue_drop(queue, 12345), TESSALINE_OK);
    tessaline_queue_free(queue);
}

}  // namespace
}  // namespace test
}  // namespace tessaline
