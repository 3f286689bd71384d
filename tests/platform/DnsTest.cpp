// Look-ups against a real DNS server of the test's own (dnslib), and the list of
// DNS servers as a user writes it.
#include "Dns.h"

#include "DiscoveryWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using tessaline::platform::DnsOutcome;
using tessaline::platform::MxRecord;
using tessaline::platform::ParseDnsServers;
using tessaline::platform::Resolver;
using tessaline::platform::SrvRecord;
using tessaline::test::DiscoveryWorld;
using Clock = std::chrono::steady_clock;

namespace {

// Records stand out of order on purpose: SRV priority 20 comes before 10, weight 1 before 9, and
// MX preference 20 before 10. Sorted results therefore can't come from the zone's own order. The
// name onlytext exists but has no MX record, which sets it apart from a name that is missing
// altogether.
const char* const kWorld = R"({
  "zone": [
    "_submissions._tcp.example.test. 60 IN SRV 20 5 465 second.example.test.",
    "_submissions._tcp.example.test. 60 IN SRV 10 1 2465 light.example.test.",
    "_submissions._tcp.example.test. 60 IN SRV 10 9 1465 heavy.example.test.",
    "_submission._tcp.example.test. 60 IN SRV 0 0 0 .",
    "example.test. 60 IN MX 20 backup.example.test.",
    "example.test. 60 IN MX 10 mx.example.test.",
    "mx.example.test. 60 IN A 127.0.0.9",
    "mx.example.test. 60 IN AAAA ::1",
    "onlytext.example.test. 60 IN TXT \"nothing else\""
  ],
  "hang": ["silent.example.test."]
})";

// A Windows build made before scripts/windows.sh built c-ares has no look-ups.
class Dns : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running. The parser test further down uses
        // plain TEST, so it runs even without c-ares.
        if (!Resolver::Available())
            GTEST_SKIP() << "this build has no c-ares";
    }
};

// Gives an absolute deadline counted from the moment of the call, so each look-up needs a fresh
// one. Fractions are cut to whole milliseconds: 1.5 becomes 1500.
Clock::time_point In(double seconds)
{
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

}  // namespace

TEST_F(Dns, RecordsComeInTheOrderTheyAreToBeTried)
{
    DiscoveryWorld world(kWorld);
    std::string servers, why;
    ASSERT_TRUE(ParseDnsServers(world.Dns(), &servers, &why)) << why;
    const Resolver dns(servers);

    std::vector<SrvRecord> srv;
    DnsOutcome outcome = dns.Srv("_submissions._tcp.example.test", &srv, In(5));
    ASSERT_TRUE(outcome.found) << outcome.failure;
    ASSERT_EQ(3u, srv.size());
    EXPECT_EQ("heavy.example.test", srv[0].target);   // priority 10, weight 9
    EXPECT_EQ(1465, srv[0].port);
    // Same priority as heavy, so weight decides, 9 before 1. The test relies on a fixed order, not
    // on a weighted random draw.
    EXPECT_EQ("light.example.test", srv[1].target);
    EXPECT_EQ("second.example.test", srv[2].target);

    // "." says the service is not offered here (RFC 2782).
    outcome = dns.Srv("_submission._tcp.example.test", &srv, In(5));
    ASSERT_TRUE(outcome.found) << outcome.failure;
    // The vector still held three records from the look-up before, so a size of 1 also shows that
    // results replace old content instead of being appended.
    ASSERT_EQ(1u, srv.size());
    EXPECT_EQ("", srv[0].target);

    std::vector<MxRecord> mx;
    outcome = dns.Mx("example.test", &mx, In(5));
    ASSERT_TRUE(outcome.found) << outcome.failure;
    ASSERT_EQ(2u, mx.size());
    EXPECT_EQ("mx.example.test", mx[0].host);
    EXPECT_EQ(10u, mx[0].preference);

    std::vector<std::string> addresses;
    outcome = dns.Addresses("mx.example.test", &addresses, In(5));
    ASSERT_TRUE(outcome.found) << outcome.failure;
    // IPv4 is expected before IPv6. The outer parentheses keep the preprocessor from splitting the
    // macro's arguments at the comma inside the braces.
    EXPECT_EQ((std::vector<std::string>{"127.0.0.9", "::1"}), addresses);
}

TEST_F(Dns, NoRecordIsAnAnswerASilentServerIsNot)
{
    DiscoveryWorld world(kWorld);
    const Resolver dns(world.Dns());
    // All three cases find nothing; answered tells a server's negative reply from silence.
    struct Case {
        const char* name;
        bool answered;
        const char* failure;
    };
    const Case cases[] = {
        {"nowhere.example.test", true, "DNS MX nowhere.example.test: no such name"},
        {"onlytext.example.test", true, "DNS MX onlytext.example.test: no records"},
        {"silent.example.test", false, "DNS MX silent.example.test: no answer within the time limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MxRecord> mx;
        const Clock::time_point started = Clock::now();
        const DnsOutcome outcome = dns.Mx(c.name, &mx, In(1.5));
        EXPECT_FALSE(outcome.found);
        EXPECT_EQ(c.answered, outcome.answered);
        EXPECT_EQ(c.failure, outcome.failure);
        // The deadline is 1.5 s, so a look-up may overrun it by about a second on a slow machine.
        EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(2500));
    }
}

TEST_F(Dns, ALookUpEndsSoonAfterItIsCancelled)
{
    DiscoveryWorld world(kWorld);
    const Resolver dns(world.Dns());
    // Atomic because the canceller thread writes it while the look-up's callback reads it.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    std::vector<std::string> addresses;
    const Clock::time_point started = Clock::now();
    // With 30 s allowed, an end within 2 s can only come from the cancel flag, which is set after
    // about 300 ms.
    const DnsOutcome outcome = dns.Addresses("silent.example.test", &addresses, In(30), [&] { return cancel.load(); });
    // A thread still joinable when destroyed would terminate the program.
    canceller.join();
    EXPECT_FALSE(outcome.answered);
    EXPECT_EQ("DNS address of silent.example.test: cancelled", outcome.failure);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
}

TEST(DnsServers, ListAsUsersWriteIt)
{
    struct Case {
        const char* text;
        const char* servers;   // nullptr: refused
    };
    // A blank list is accepted as empty, yet an empty item between commas is refused. Bare IPv6
    // gains brackets, which keep its colons apart from a port's. Ports 0 and 70000 fall outside 1
    // to 65535.
    const Case cases[] = {
        {"", ""},
        {"  ", ""},
        {"127.0.0.1", "127.0.0.1"},
        {"127.0.0.1:5353, 10.0.0.1", "127.0.0.1:5353,10.0.0.1"},
        {"::1", "[::1]"},
        {"[::1]:5353", "[::1]:5353"},
        {"127.0.0.1:", nullptr},
        {"127.0.0.1:0", nullptr},
        {"127.0.0.1:70000", nullptr},
        {"dns.example.org", nullptr},
        {"127.0.0.1,,10.0.0.1", nullptr},
        {"[::1]x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The starting text makes the blank cases prove that success overwrites the output, even
        // with an empty string.
        std::string servers = "unchanged", why;
        const bool ok = ParseDnsServers(c.text, &servers, &why);
        EXPECT_EQ(c.servers != nullptr, ok);
        if (c.servers)
            EXPECT_EQ(c.servers, servers);
        else
            EXPECT_NE(std::string::npos, why.find("is not a DNS server")) << why;
    }
}

TEST_F(Dns, TheSystemsResolverReadsTheHostsFile)
{
    std::vector<std::string> addresses;
    const DnsOutcome outcome = Resolver().Addresses("localhost", &addresses, In(5));
    ASSERT_TRUE(outcome.found) << outcome.failure;
    // Whether localhost gives IPv4, IPv6 or both depends on the machine, so no particular address
    // is expected.
    EXPECT_FALSE(addresses.empty());
}
