// Finding the server from the address through the C interface, end to end: a real
// DNS server, real HTTPS (and HTTP) servers with a test authority at 127.x.y.z:443,
// real SMTP servers at 465 and 587 (tests/peers/discovery_world.py), the library's
// own HTTPS fetch, and the server stored as a host then reads it.
#include "DiscoveryWorld.h"
#include "Dns.h"
#include "TestEnv.h"
#include "config/Sections.h"
#include "tessaline.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaline {
namespace test {
namespace {

const std::string kSmtp = "<clientConfig version=\"1.1\"><emailProvider id=\"e\"><outgoingServer type=\"smtp\">"
                          "<hostname>smtp.%EMAILDOMAIN%</hostname><port>465</port><socketType>SSL</socketType>"
                          "<username>%EMAILADDRESS%</username><authentication>OAuth2</authentication>"
                          "<authentication>password-cleartext</authentication></outgoingServer></emailProvider>"
                          "<oAuth2><issuer>id.example.test</issuer><scope>mail</scope>"
                          "<authURL>https://id.example.test/auth</authURL><tokenURL>https://id.example.test/token"
                          "</tokenURL></oAuth2></clientConfig>";

// Only the double quote is escaped, so a text given here must hold no backslash, line break or
// other control character. That is true of kSmtp, where version="1.1" becomes version=\"1.1\".
std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
}

// example.test: autoconfig over HTTPS; broken.test: broken XML at the first URL and
// a good one at the second; plain.test: a config over plain HTTP only; srv.test:
// SRV records only; slow.test: an autoconfig host that accepts and never answers,
// and SRV records.
std::string World()
{
    // Each web role has an address of its own, because three of them listen on the same port 443
    // and differ only in how they answer. One SMTP address serves every domain.
    const std::string web = DiscoveryWorld::Address(10), smtp = DiscoveryWorld::Address(11),
                      hanging = DiscoveryWorld::Address(12), broken = DiscoveryWorld::Address(13),
                      plain = DiscoveryWorld::Address(14);
    // Each address is put in by closing the raw literal, adding the string and opening the next
    // literal. The SRV records both lead to smtp.example.test, which has its A record here, so
    // srv.test and slow.test need no SMTP name of their own. They differ in port: _submission
    // gives 587, _submissions 465.
    return R"({"names": ["example.test", "*.example.test", "broken.test", "*.broken.test", "*.plain.test",
                          "*.srv.test", "*.slow.test"],
      "zone": [
        "autoconfig.example.test. 60 IN A )" + web + R"(",
        "smtp.example.test. 60 IN A )" + smtp + R"(",
        "autoconfig.broken.test. 60 IN A )" + broken + R"(",
        "broken.test. 60 IN A )" + broken + R"(",
        "smtp.broken.test. 60 IN A )" + smtp + R"(",
        "autoconfig.plain.test. 60 IN A )" + plain + R"(",
        "smtp.plain.test. 60 IN A )" + smtp + R"(",
        "_submission._tcp.srv.test. 60 IN SRV 0 1 587 smtp.example.test.",
        "autoconfig.slow.test. 60 IN A )" + hanging + R"(",
        "_submissions._tcp.slow.test. 60 IN SRV 0 1 465 smtp.example.test."
      ],
      "web": [{"address": ")" + web + R"(", "port": 443,
               "paths": {"/mail/config-v1.1.xml": {"body": )" + Json(kSmtp) + R"(}}},
              {"address": ")" + broken + R"(", "port": 443,
               "paths": {"/mail/config-v1.1.xml": {"body": "<clientConfig><emailProvider>"},
                         "/.well-known/autoconfig/mail/config-v1.1.xml": {"body": )" + Json(kSmtp) + R"(}}},
              {"address": ")" + plain + R"(", "port": 80, "tls": false,
               "paths": {"/mail/config-v1.1.xml": {"body": )" + Json(kSmtp) + R"(}}},
              {"address": ")" + hanging + R"(", "port": 443,
               "paths": {"/mail/config-v1.1.xml": {"hang": true}}}],
      "smtp": [{"address": ")" + smtp + R"(", "port": 465, "security": "tls"},
               {"address": ")" + smtp + R"(", "port": 587, "security": "starttls"}]})";
}

// Every test gets a new world and environment from SetUp. The result is a raw handle of the C
// interface, so TearDown frees it, while the two owned objects are still there.
class CapiDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown runs after a skip too; itsFound is then still null, and so it is at the first
        // Discover.
        if (!platform::Resolver::Available())
            GTEST_SKIP() << "this build has no c-ares";
        // The world comes first, since the environment is then pointed at the DNS address it
        // reports.
        itsWorld.reset(new DiscoveryWorld(World()));
        itsEnv.reset(new ScopedTestEnv());
        itsEnv->Set("TESSALINE_DNS_SERVERS", itsWorld->Dns());
        // A hanging source costs two thirds of the limit.
        const unsigned long seconds = 4;
        // Two thirds of 4 s is about 2.7 s, which the slow.test case has to wait out. A higher
        // limit lengthens the run in proportion.
        config::DiscoverySection().SetIntegerEntry("Time limit (s)", &seconds);
    }
    void TearDown() override { tessaline_discovery_free(itsFound); }

    // Frees the result of the call before, so texts taken from it must be copied first. The
    // pointer is cleared before the new call; if that call stored nothing, TearDown would
    // otherwise free the old result twice. Failed calls are expected to leave a result as well,
    // because the tests read its error and log.
    tessaline_status Discover(const char* address, tessaline_progress_fn progress = nullptr, void* context = nullptr)
    {
        tessaline_discovery_free(itsFound);
        itsFound = nullptr;
        return tessaline_servers_discover(address, itsWorld->CaFile().c_str(), progress, context, &itsFound);
    }
    std::string Text(const char* text) const { return text ? text : "(NULL)"; }

    // Members are destroyed in reverse order, so the environment naming the DNS server goes before
    // the world that runs it.
    std::unique_ptr<DiscoveryWorld> itsWorld;
    std::unique_ptr<ScopedTestEnv> itsEnv;
    tessaline_discovery* itsFound = nullptr;
};

}  // namespace

TEST_F(CapiDiscovery, AutoconfigOverHttpsIsStoredAsTheServer)
{
    ASSERT_EQ(TESSALINE_OK, Discover("anna@example.test")) << tessaline_last_error(itsFound) << "\n"
                                                          << Text(tessaline_discovery_log(itsFound));
    ASSERT_GE(tessaline_discovery_count(itsFound), 1u);
    EXPECT_EQ("autoconfig", Text(tessaline_discovery_source(itsFound, 0)));
    EXPECT_EQ("smtp.example.test", Text(tessaline_discovery_host(itsFound, 0)));
    EXPECT_EQ(465u, tessaline_discovery_port(itsFound, 0));
    EXPECT_EQ("tls", Text(tessaline_discovery_security(itsFound, 0)));
    EXPECT_EQ("anna@example.test", Text(tessaline_discovery_user(itsFound, 0)));
    EXPECT_EQ("oauth2,password", Text(tessaline_discovery_methods(itsFound, 0)));
    EXPECT_EQ("https://id.example.test/token", Text(tessaline_discovery_oauth(itsFound, 0, "token_url")));
    // An unknown name gives null, whereas an index past the end, as with 99 below, gives an empty
    // text.
    EXPECT_EQ(nullptr, tessaline_discovery_oauth(itsFound, 0, "colour"));
    EXPECT_EQ(0, tessaline_discovery_needs_confirmation(itsFound, 0));
    // aiosmtpd offers LOGIN and PLAIN inside TLS.
    EXPECT_EQ("passed, AUTH LOGIN PLAIN", Text(tessaline_discovery_probe(itsFound, 0)));
    EXPECT_EQ("", Text(tessaline_discovery_source(itsFound, 99)));

    // The last argument is the user's confirmation. It may be 0 here because this result needs
    // none.
    ASSERT_EQ(TESSALINE_OK, tessaline_discovery_store(itsFound, 0, 0)) << tessaline_last_error(itsFound);
    // A new list reads what was stored, so these checks do not depend on itsFound.
    tessaline_servers* servers = nullptr;
    ASSERT_EQ(TESSALINE_OK, tessaline_servers_new(&servers));
    EXPECT_EQ("smtp.example.test", Text(tessaline_servers_address(servers)));
    EXPECT_EQ(465u, tessaline_servers_port(servers));
    EXPECT_EQ("tls", Text(tessaline_servers_security(servers)));
    EXPECT_EQ("anna@example.test", Text(tessaline_servers_user(servers)));
    // The CA file given to the search is stored with the server; without it a later connection
    // could not verify the test authority's certificate.
    EXPECT_EQ(itsWorld->CaFile(), Text(tessaline_servers_ca_file(servers)));
    tessaline_servers_free(servers);
}

TEST_F(CapiDiscovery, EachCaseFindsItsServer)
{
    struct Case {
        const char* address;
        const char* source;
        unsigned port;
        int confirm;
    };
    // Confirmation is expected where the answer came over plain HTTP or from SRV records, and not
    // where it came over HTTPS.
    const Case cases[] = {
        {"anna@broken.test", "well-known", 465, 0},   // broken XML at autoconfig.broken.test
        {"anna@plain.test", "http-autoconfig", 465, 1},
        {"anna@srv.test", "srv", 587, 1},
        {"anna@slow.test", "srv", 465, 1},           // the autoconfig host never answers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A failed ASSERT leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(TESSALINE_OK, Discover(c.address)) << tessaline_last_error(itsFound) << "\n"
                                                     << Text(tessaline_discovery_log(itsFound));
        EXPECT_EQ(c.source, Text(tessaline_discovery_source(itsFound, 0)));
        EXPECT_EQ(c.port, tessaline_discovery_port(itsFound, 0));
        EXPECT_EQ(c.confirm, tessaline_discovery_needs_confirmation(itsFound, 0));
        EXPECT_EQ(1, tessaline_discovery_passed(itsFound, 0));
        if (c.confirm) {
            // The refusal must leave the result usable: the same handle is stored two lines on,
            // now with the confirmation.
            EXPECT_EQ(TESSALINE_E_SETTINGS, tessaline_discovery_store(itsFound, 0, 0));
            EXPECT_NE(std::string::npos, Text(tessaline_last_error(itsFound)).find("confirms"));
            EXPECT_EQ(TESSALINE_OK, tessaline_discovery_store(itsFound, 0, 1)) << tessaline_last_error(itsFound);
        }
    }
}

TEST_F(CapiDiscovery, NothingFoundAnAddressThatIsNoneAndACancel)
{
    // The zone has no record for nowhere.test, so every source is tried in vain and the log must
    // name each of them.
    EXPECT_EQ(TESSALINE_E_NO_SERVER, Discover("anna@nowhere.test"));
    EXPECT_EQ(0u, tessaline_discovery_count(itsFound));
    const std::string log = Text(tessaline_discovery_log(itsFound));
    for (const char* source : {"autoconfig", "well-known", "database", "mx:", "srv", "guess"})
        EXPECT_NE(std::string::npos, log.find(source)) << source << " missing from\n" << log;

    EXPECT_EQ(TESSALINE_E_ADDRESS, Discover("no address"));
    EXPECT_EQ(TESSALINE_FAILURE_MESSAGE, tessaline_last_error_kind(itsFound));

    int calls = 0;
    // The lambda captures nothing, as it must to become a C function pointer; the counter travels
    // through context. Its first call returns 1 and the search goes on, its second finds 2 < 2
    // false and returns 0, which cancels.
    const tessaline_status cancelled = Discover(
        "anna@slow.test", [](void* context, uint64_t, uint64_t) { return ++*static_cast<int*>(context) < 2 ? 1 : 0; },
        &calls);
    EXPECT_EQ(TESSALINE_E_CANCELLED, cancelled);
    EXPECT_EQ(0u, tessaline_discovery_count(itsFound));

    // A host name is refused where an address is wanted, although example.test itself would be
    // found. This stands last because the variable stays changed until the fixture is destroyed.
    itsEnv->Set("TESSALINE_DNS_SERVERS", "dns.example.test");
    EXPECT_EQ(TESSALINE_E_SETTINGS, Discover("anna@example.test"));
    EXPECT_NE(std::string::npos, Text(tessaline_last_error(itsFound)).find("is not a DNS server"));
}

}  // namespace test
}  // namespace tessaline
