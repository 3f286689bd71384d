// What a clientConfig document gives of its SMTP servers, as providers write them.
#include "discovery/ClientConfig.h"

#include <gtest/gtest.h>

using tessaline::discovery::ClientConfig;
using tessaline::discovery::ParseClientConfig;
using tessaline::smtp::Security;

namespace {

// Each test wraps an XML fragment with Document(), or writes the document out in full, passes it
// to ParseClientConfig together with kAddress, and checks the ClientConfig that comes back. A
// usable document leaves problem empty and fills servers in document order; an unusable one leaves
// servers empty and puts the reason in problem. The parts of kAddress are what the placeholders
// expand to, so the expected hosts and users below depend on it. The tests share no changing state
// and can run in any order.
const char* const kAddress = "anna@example.test";

// The XML declaration has to be the very first thing in the string, because XML allows nothing
// before it, not even a line break. An empty `inside` still gives a well-formed document, which
// the version 2.0 case relies on.
std::string Document(const std::string& inside, const std::string& version = "1.1")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<clientConfig version=\"" + version + "\">\n" + inside +
           "\n</clientConfig>\n";
}

}  // namespace

TEST(ClientConfig, ServersInOrderWithPlaceholdersAndEveryAuthentication)
{
    // Besides two usable servers the fragment holds things that must leave no trace: an IMAP
    // server, an unknown element with a hostname nested in it, and an outgoing server of type
    // exchange.
    const ClientConfig config = ParseClientConfig(Document(R"(
  <emailProvider id="example.test">
    <domain>example.test</domain>
    <displayName>Example</displayName>
    <incomingServer type="imap">
      <hostname>imap.example.test</hostname><port>993</port><socketType>SSL</socketType>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>SMTP.%EMAILDOMAIN%</hostname>
      <port>465</port>
      <socketType>SSL</socketType>
      <username>%EMAILADDRESS%</username>
      <authentication>OAuth2</authentication>
      <authentication>password-cleartext</authentication>
      <newElementOfAFutureVersion><hostname>not.this.one</hostname></newElementOfAFutureVersion>
    </outgoingServer>
    <outgoingServer type="smtp">
      <hostname>submit.example.test</hostname>
      <port>587</port>
      <socketType>STARTTLS</socketType>
      <username>%EMAILLOCALPART%</username>
      <authentication>password-encrypted</authentication>
    </outgoingServer>
    <outgoingServer type="exchange"><hostname>ews.example.test</hostname></outgoingServer>
  </emailProvider>
  <oAuth2>
    <issuer>accounts.example.test</issuer>
    <scope>https://mail.example.test/ offline_access</scope>
    <authURL>https://accounts.example.test/auth</authURL>
    <tokenURL>https://accounts.example.test/token</tokenURL>
  </oAuth2>)", "1.2"), kAddress);
    ASSERT_EQ("", config.problem);
    // Three outgoingServer elements go in and two come out, as the exchange one is dropped. This
    // is an ASSERT because the lines below index the vector.
    ASSERT_EQ(2u, config.servers.size());
    // SMTP.%EMAILDOMAIN% gets the part of kAddress behind the @ and is lowercased. The check also
    // shows that the nested not.this.one did not overwrite the hostname.
    EXPECT_EQ("smtp.example.test", config.servers[0].host);
    EXPECT_EQ(465, config.servers[0].port);
    EXPECT_EQ(Security::Tls, config.servers[0].security);
    EXPECT_EQ(kAddress, config.servers[0].user);
    // Document order is kept, but the names are normalised: OAuth2 becomes oauth2 and
    // password-cleartext becomes password, while password-encrypted on the second server keeps its
    // name.
    EXPECT_EQ((std::vector<std::string>{"oauth2", "password"}), config.servers[0].methods);
    EXPECT_EQ("submit.example.test", config.servers[1].host);
    EXPECT_EQ(Security::StartTls, config.servers[1].security);
    EXPECT_EQ("anna", config.servers[1].user);
    EXPECT_EQ((std::vector<std::string>{"password-encrypted"}), config.servers[1].methods);
    EXPECT_EQ("accounts.example.test", config.oauth.issuer);
    EXPECT_EQ("https://mail.example.test/ offline_access", config.oauth.scope);
    EXPECT_EQ("https://accounts.example.test/auth", config.oauth.authUrl);
    EXPECT_EQ("https://accounts.example.test/token", config.oauth.tokenUrl);
}

TEST(ClientConfig, WhatGivesNothingSaysWhy)
{
    struct Case {
        const char* name;
        std::string document;
        const char* problem;   // the start of it
    };
    // %s and %t are plain markers for with() to replace, not printf conversions.
    const std::string server = "<outgoingServer type=\"smtp\"><hostname>h.test</hostname><port>%s</port>"
                               "<socketType>%t</socketType></outgoingServer>";
    // Each marker occurs once, so replacing the two characters at the found position is enough:
    // with("70000", "SSL") yields port 70000 and socketType SSL. Without a marker, find() would
    // give npos and replace() would throw.
    auto with = [&](const char* port, const char* type) {
        std::string s = server;
        s.replace(s.find("%s"), 2, port);
        s.replace(s.find("%t"), 2, type);
        return Document("<emailProvider id=\"x\">" + s + "</emailProvider>");
    };
    // The "cut short" row keeps 60 characters, which end inside the root's start tag, right after
    // the word version. In the entity row the external reference must contribute no text, so the
    // server counts as having no hostname.
    const Case cases[] = {
        {"empty", "", "not well-formed XML: no element found at line 1"},
        {"cut short", Document("<emailProvider>").substr(0, 60), "not well-formed XML: "},
        {"HTML error page", "<html><body>Not found</body></html>", "not a clientConfig document (its root element is html)"},
        {"future version", Document("", "2.0"), "clientConfig version 2.0 is not understood"},
        {"only IMAP", Document("<emailProvider><incomingServer type=\"imap\"><hostname>i.test</hostname>"
                               "</incomingServer></emailProvider>"),
         "no usable outgoing SMTP server in the clientConfig"},
        {"port word", with("smtp", "SSL"), "no usable outgoing SMTP server in the clientConfig; outgoingServer h.test: "
                                           "port 'smtp' is not a port"},
        {"port too large", with("70000", "SSL"), "no usable outgoing SMTP server in the clientConfig; outgoingServer "
                                                 "h.test: port '70000' is not a port"},
        {"socket type", with("465", "quantum"), "no usable outgoing SMTP server in the clientConfig; outgoingServer "
                                                "h.test: socketType 'quantum' is not known"},
        {"an outside entity", "<!DOCTYPE clientConfig [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                              "<clientConfig><emailProvider><outgoingServer type=\"smtp\"><hostname>&x;</hostname>"
                              "</outgoingServer></emailProvider></clientConfig>",
         "no usable outgoing SMTP server in the clientConfig; an outgoingServer without a hostname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClientConfig config = ParseClientConfig(c.document, kAddress);
        EXPECT_TRUE(config.servers.empty());
        // A result of 0 from find() means that problem starts with the expected text. Anything
        // behind it is accepted, so the "only IMAP" row would also pass with details appended.
        EXPECT_EQ(0u, config.problem.find(c.problem)) << config.problem;
    }
}

TEST(ClientConfig, PlainSocketIsKeptForTheCallerToMark)
{
    // The type is written SMTP in capitals and must still match. An unencrypted server is returned
    // like the others, with Security::None as the sign the caller can act on.
    const ClientConfig config = ParseClientConfig(
        Document("<emailProvider><outgoingServer type=\"SMTP\"><hostname>old.test</hostname><port>25</port>"
                 "<socketType>plain</socketType><authentication>none</authentication></outgoingServer>"
                 "</emailProvider>"),
        kAddress);
    ASSERT_EQ(1u, config.servers.size());
    EXPECT_EQ(Security::None, config.servers[0].security);
    // Without a username element the user stays empty; the address is not filled in as a default.
    EXPECT_EQ("", config.servers[0].user);
    EXPECT_EQ((std::vector<std::string>{"none"}), config.servers[0].methods);
    EXPECT_FALSE(config.oauth.Given());
}
