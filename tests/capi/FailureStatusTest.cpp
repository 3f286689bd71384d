// Every failure a C host meets, with the status it gets, its kind and the reason
// beside it: the SMTP steps against the scripted server, the local causes in a
// fresh tree.
#include "CapiSupport.h"
#include "ScriptedSmtpServer.h"
#include "TestEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tessaline {
namespace test {
namespace {

using ::testing::HasSubstr;
using S = ScriptedSmtpServer;
using Step = S::Step;

// The reason is kept as a std::string of its own because the handles are locals of the function
// that makes the call. They are gone by the time the test compares the three fields.
struct Result {
    tessaline_status status;
    std::string reason;
    tessaline_failure_kind kind;
};

// Pairs a status with the reason and kind that the library holds for `handle`. The call under test
// stands in the argument list, so it has finished before the body asks for its reason. The handle
// must be the one that carries the failure, for a send the mail and not the servers. A null handle
// reads the calling thread's reason, for calls that take or produce no handle.
Result Of(tessaline_status status, const void* handle)
{
    return Result{status, tessaline_last_error(handle), tessaline_last_error_kind(handle)};
}

// The kind is told apart from the status. In the tables below TESSALINE_E_CONNECT comes with
// kTemporary, kRefused and kNoServer, depending on why the connection came to nothing.
constexpr tessaline_failure_kind kMessage = TESSALINE_FAILURE_MESSAGE;
constexpr tessaline_failure_kind kFile = TESSALINE_FAILURE_FILE;
constexpr tessaline_failure_kind kSettings = TESSALINE_FAILURE_SETTINGS;
constexpr tessaline_failure_kind kNoServer = TESSALINE_FAILURE_NO_SERVER;
constexpr tessaline_failure_kind kRefused = TESSALINE_FAILURE_REFUSED;
constexpr tessaline_failure_kind kTemporary = TESSALINE_FAILURE_TEMPORARY;
constexpr tessaline_failure_kind kInternal = TESSALINE_FAILURE_INTERNAL;

// Sends one plain mail to a server stored for `port` and returns the outcome as the mail handle
// reports it. The password goes in separately after the servers are stored. With the defaults it
// is empty, which matters only once a user is named, as the last block of the login test shows.
Result SendPlain(unsigned port, const char* security = "", const char* user = "", const char* password = "")
{
    Servers servers = StoredServers(port, 1, security, user);
    tessaline_servers_set_password(servers.get(), password);
    Mail mail = PlainMail();
    return Of(tessaline_mail_send(mail.get(), servers.get()), mail.get());
}

TEST(CapiFailures, EverySmtpStepHasItsStatusAndTheServersReply)
{
    // One step of the SMTP dialogue answered out of the ordinary, and what the host must then see.
    // The step decides the status, while the answer decides the kind.
    struct Case {
        Step step;
        S::Action action;
        tessaline_status status;
        tessaline_failure_kind kind;
        const char* reason;
        bool wordsTell = true;   // the words alone give the same status
    };
    // Reply codes starting with 4 are expected as kTemporary and those starting with 5 as
    // kRefused. So "451" and "550" to RCPT both give TESSALINE_E_RECIPIENT but differ in kind.
    // Without a reply code, silence at the greeting counts as kNoServer and a connection dropped
    // after the message text as kTemporary.
    const std::vector<Case> cases = {
        {Step::Greeting, S::Reply("421 4.3.2 shutting down"), TESSALINE_E_CONNECT, kTemporary,
         "421 4.3.2 shutting down"},
        {Step::Greeting, S::Reply("554 5.3.2 no"), TESSALINE_E_CONNECT, kRefused, "554 5.3.2 no"},
        // The server's own words name the certificate: its greeting refused all the same.
        {Step::Greeting, S::Reply("554 5.7.1 client certificate required"), TESSALINE_E_CONNECT, kRefused,
         "554 5.7.1 client certificate required", false},
        {Step::Greeting, S::Silent(), TESSALINE_E_CONNECT, kNoServer, "time-out"},
        {Step::Helo, S::Reply("501 5.5.4 bad HELO"), TESSALINE_E_GREETING, kRefused, "HELO refused: 501 5.5.4"},
        {Step::Mail, S::Reply("553 5.7.1 sender rejected"), TESSALINE_E_SENDER, kRefused, "553 5.7.1"},
        {Step::Rcpt, S::Reply("451 4.3.0 try later"), TESSALINE_E_RECIPIENT, kTemporary,
         "RCPT TO:<a@x.test> refused: 451"},
        {Step::Rcpt, S::Reply("550 5.1.1 no such user"), TESSALINE_E_RECIPIENT, kRefused, "550 5.1.1"},
        {Step::Data, S::Reply("554 5.5.1 no valid recipients"), TESSALINE_E_DATA, kRefused, "DATA refused: 554"},
        {Step::EndOfData, S::Reply("552 5.3.4 too big"), TESSALINE_E_DATA, kRefused, "end of data refused: 552"},
        {Step::EndOfData, S::Drop(), TESSALINE_E_DATA, kTemporary, "end of data failed"},
    };
    // The rows have no names, so the index goes into the messages to tell which one failed.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ScopedTestEnv env;
        ScriptedSmtpServer server(std::chrono::seconds(10));
        // The action must be in place before SendPlain, which goes through the whole dialogue in
        // one call.
        server.On(c.step, c.action);
        const Result r = SendPlain(server.Port());
        EXPECT_EQ(r.status, c.status) << "case " << i << ": " << r.reason;
        EXPECT_EQ(r.kind, c.kind) << "case " << i << ": " << r.reason;
        EXPECT_THAT(r.reason, HasSubstr(c.reason)) << "case " << i;
        // Compares two truths: whether the text alone leads to the expected status, and whether
        // the row says it does. For the greeting "554 5.7.1 client certificate required" the send
        // gives TESSALINE_E_CONNECT, but the words must lead to some other status, so false equals
        // false and the row passes. A row marked false therefore also fails when the words begin
        // to give the right status.
        EXPECT_EQ(tessaline_reason_status(r.reason.c_str()) == c.status, c.wordsTell) << "case " << i;
    }
}

TEST(CapiFailures, TlsAndLoginFailuresAreTheirOwnSteps)
{
    {
        // Every block has an environment and a server of its own, so stored settings and the
        // connection count start afresh.
        ScopedTestEnv env;
        ScriptedSmtpServer server(std::chrono::seconds(10));
        // The greeting succeeds but offers no STARTTLS, while the mail asks for it. The send has
        // to stop there with the TLS status instead of going on unencrypted.
        server.On(Step::Helo, S::Reply("250-x.test\n250 SIZE 1000000"));
        const Result r = SendPlain(server.Port(), "starttls");
        EXPECT_EQ(r.status, TESSALINE_E_TLS) << r.reason;
        EXPECT_EQ(r.kind, kRefused);
        EXPECT_THAT(r.reason, HasSubstr("STARTTLS"));
    }
    {
        ScopedTestEnv env;
        ScriptedSmtpServer server(std::chrono::seconds(10));
        // The user and the password are both given here, so the failure is not the missing
        // password of the next block.
        server.On(Step::Helo, S::Reply("250-x.test\n250 AUTH PLAIN LOGIN"));
        const Result r = SendPlain(server.Port(), "none", "me", "secret");
        EXPECT_EQ(r.status, TESSALINE_E_LOGIN) << r.reason;
        EXPECT_EQ(r.kind, kRefused);   // no mechanism both sides have: the settings, not the password
        EXPECT_THAT(r.reason, HasSubstr("login as me failed"));
        // The reason names the user, but it is text that a host may show or log, so the password
        // must not appear in it.
        EXPECT_THAT(r.reason, ::testing::Not(HasSubstr("secret")));
    }
    {
        // No password: nothing is sent at all.
        ScopedTestEnv env;
        ScriptedSmtpServer server(std::chrono::seconds(10));
        // The password is left at its default, the empty text. The status is the same as for a
        // failed login, and the kind kSettings tells the host that something has to be entered.
        const Result r = SendPlain(server.Port(), "none", "me");
        EXPECT_EQ(r.status, TESSALINE_E_LOGIN) << r.reason;
        EXPECT_EQ(r.kind, kSettings);
        // Proves that the cause was found before the server was contacted, not after a login it
        // turned down.
        EXPECT_EQ(server.Connections(), 0u);
    }
}

// The causes found before any connection, each in a fresh tree and outbox.
TEST(CapiFailures, LocalCausesHaveTheirStatusAndReason)
{
    // One local cause: `run` brings it about and returns the outcome of the call that meets it.
    // The remaining fields say what must come back.
    struct Case {
        const char* name;
        // The table is built before any environment exists, so handles and files may only be made
        // inside `run`, when the loop has set up the row's own tree and passes it in.
        std::function<Result(ScopedTestEnv&)> run;
        tessaline_status status;
        tessaline_failure_kind kind;
        const char* reason;
    };
    // Takes over the mail and sends it with a server stored on port 9. The expected cause has to
    // be met before a connection is tried, so nothing needs to listen there.
    auto sendWith = [](Mail mail) {
        Servers servers = StoredServers(9);
        return Of(tessaline_mail_send(mail.get(), servers.get()), mail.get());
    };
    const std::vector<Case> cases = {
        {"recipient without its >", [&](ScopedTestEnv&) { return sendWith(PlainMail("Ann <ann@x.test")); },
         TESSALINE_E_ADDRESS, kMessage, "\"<\" without its \">\""},
        {"no charset", [&](ScopedTestEnv&) {
             // The value is stored before sendWith makes its handles, and the failure is looked
             // for on the send.
             Settings s = NewSettings();
             tessaline_settings_set_text(s.get(), "", "Text charset", "not a charset!");
             return sendWith(PlainMail());
         }, TESSALINE_E_SETTINGS, kSettings, "Text charset"},
        {"unknown security word", [&](ScopedTestEnv&) {
             // A valid server is stored first, then its security word is overwritten directly in
             // the settings. tessaline_servers_set would refuse "ssl" by itself, as a later row
             // checks.
             Servers servers = StoredServers(9);
             Settings s = NewSettings();
             tessaline_settings_set_text(s.get(), "Mail SMTP server", "SMTP security", "ssl");
             // A second handle is opened after the change so that the send works with the word now
             // stored.
             Servers again = NewServers();
             Mail mail = PlainMail();
             return Of(tessaline_mail_send(mail.get(), again.get()), mail.get());
         }, TESSALINE_E_SETTINGS, kSettings, "unknown SMTP security 'ssl'"},
        {"no server stored", [&](ScopedTestEnv&) {
             Servers servers = NewServers();
             Mail mail = PlainMail();
             return Of(tessaline_mail_send(mail.get(), servers.get()), mail.get());
         }, TESSALINE_E_NO_SERVER, kNoServer, "no server address"},
        {"finding with none stored", [&](ScopedTestEnv&) {
             // Same status as the row above but another kind: a send without a server is
             // kNoServer, a search among no stored servers is kSettings.
             Servers servers = NewServers();
             return Of(tessaline_servers_find(servers.get()), servers.get());
         }, TESSALINE_E_NO_SERVER, kSettings, "no SMTP server is stored"},
        {"finding one that does not answer", [&](ScopedTestEnv&) {
             Servers servers = StoredServers(1);
             return Of(tessaline_servers_find(servers.get()), servers.get());
         }, TESSALINE_E_NO_SERVER, kNoServer, "connection to 127.0.0.1:1 failed"},
        {"probing one that does not answer", [&](ScopedTestEnv&) {
             // Same port and same reason as the row above, but a probe reports TESSALINE_E_CONNECT
             // where the search reports TESSALINE_E_NO_SERVER.
             Servers servers = StoredServers(1);
             return Of(tessaline_servers_probe(servers.get()), servers.get());
         }, TESSALINE_E_CONNECT, kNoServer, "connection to 127.0.0.1:1 failed"},
        {"storing an unknown security word", [&](ScopedTestEnv&) {
             Servers servers = NewServers();
             return Of(tessaline_servers_set(servers.get(), "h.test", 25, 1, "ssl", "", ""), servers.get());
         }, TESSALINE_E_SETTINGS, kSettings, "unknown SMTP security 'ssl'"},
        {"an unreadable tree", [&](ScopedTestEnv& env) {
             // Overwriting the store with 4096 letters leaves a file that exists but cannot be
             // read as a tree.
             WriteFile(env.PrefsFile(), std::string(4096, 'x'));
             tessaline_servers* servers = nullptr;
             const tessaline_status status = tessaline_servers_new(&servers);
             // A failed call must leave no handle behind, which is also why the reason is read
             // with a null handle.
             EXPECT_EQ(servers, nullptr);
             return Of(status, nullptr);
         }, TESSALINE_E_SETTINGS, kSettings, "preference store"},
        {"a setting of an unreadable tree", [&](ScopedTestEnv& env) {
             // The handle is made while the tree is still readable, because this row is about
             // reading a setting and not about opening. The refresh follows the damage so that the
             // number is looked up in the spoiled file.
             Settings s = NewSettings();
             WriteFile(env.PrefsFile(), std::string(4096, 'x'));
             tessaline_settings_refresh(s.get());
             uint32_t height = 0;
             return Of(tessaline_settings_number(s.get(), TESSALINE_SETTING_PLACEHOLDER_HEIGHT, &height), s.get());
         }, TESSALINE_E_SETTINGS, kSettings, "preference store"},
        {"scrambling with an unreadable tree", [&](ScopedTestEnv& env) {
             // Scrambling takes no handle at all, so its reason too is read with a null one.
             WriteFile(env.PrefsFile(), std::string(4096, 'x'));
             char* out = nullptr;
             const tessaline_status status = tessaline_scramble("x", 1, 0, &out);
             EXPECT_EQ(out, nullptr);
             return Of(status, nullptr);
         }, TESSALINE_E_SETTINGS, kSettings, "preference store"},
        {"template not installed", [&](ScopedTestEnv&) {
             // A fresh tree has no template 1, so the choice itself fails, with kFile. The next
             // two rows choose none and get the same status with kMessage.
             Mail mail = NewMail(TESSALINE_MAIL_PHOTO);
             return Of(tessaline_mail_set_template_id(mail.get(), 1, 1), mail.get());
         }, TESSALINE_E_TEMPLATE, kFile, "template 1 is not installed"},
        {"sending without a template", [&](ScopedTestEnv&) {
             Mail mail = NewMail(TESSALINE_MAIL_HTML);
             // The recipient is filled in so that a missing address cannot be the cause.
             tessaline_mail_set_to(mail.get(), "a@x.test");
             return sendWith(std::move(mail));
         }, TESSALINE_E_TEMPLATE, kMessage, "no template was chosen"},
        {"editing without a template", [&](ScopedTestEnv&) {
             Mail mail = NewMail(TESSALINE_MAIL_HTML);
             return Of(tessaline_mail_start_body(mail.get()), mail.get());
         }, TESSALINE_E_TEMPLATE, kMessage, "User-text marker"},
        {"a missing photo", [&](ScopedTestEnv& env) {
             Mail mail = NewMail(TESSALINE_MAIL_PHOTO);
             return Of(tessaline_mail_insert_default_photo(mail.get(), (env.Dir() + "/none.jpg").c_str()), mail.get());
         }, TESSALINE_E_PHOTO, kFile, "does not exist"},
        {"a photo that is no JPEG", [&](ScopedTestEnv& env) {
             WriteFile(env.Dir() + "/text.txt", "just text");
             Mail mail = NewMail(TESSALINE_MAIL_PHOTO);
             return Of(tessaline_mail_insert_photo(mail.get(), (env.Dir() + "/text.txt").c_str()), mail.get());
         }, TESSALINE_E_PHOTO, kMessage, "is not a JPEG file"},
        {"a photo that is no image", [&](ScopedTestEnv& env) {
             // The same bytes as in the row above, now under a .jpg name and through the other
             // insert call. The reason changes from "is not a JPEG file" to one about preparing
             // the photo.
             WriteFile(env.Dir() + "/text.jpg", "just text");
             Mail mail = NewMail(TESSALINE_MAIL_PHOTO);
             return Of(tessaline_mail_insert_default_photo(mail.get(), (env.Dir() + "/text.jpg").c_str()), mail.get());
         }, TESSALINE_E_PHOTO, kMessage, "cannot be prepared for mail"},
        {"the size of no image", [&](ScopedTestEnv& env) {
             WriteFile(env.Dir() + "/text.jpg", "just text");
             Mail mail = NewMail(TESSALINE_MAIL_PHOTO);
             uint32_t w = 0, h = 0;
             return Of(tessaline_mail_photo_display_size(mail.get(), (env.Dir() + "/text.jpg").c_str(), &w, &h),
                       mail.get());
         }, TESSALINE_E_PHOTO, kMessage, "the size of"},
        {"a message file in no directory", [&](ScopedTestEnv& env) {
             Mail mail = PlainMail();
             return Of(tessaline_mail_write(mail.get(), (env.Dir() + "/none/m.eml").c_str()), mail.get());
         }, TESSALINE_E_FILE, kFile, "cannot write"},
        {"a template call on a plain mail", [&](ScopedTestEnv&) {
             Mail mail = PlainMail();
             // Template 1 is not installed here either. That TESSALINE_E_ARGUMENT comes back and
             // not TESSALINE_E_TEMPLATE shows that the kind of mail is checked first.
             return Of(tessaline_mail_set_template_id(mail.get(), 1, 1), mail.get());
         }, TESSALINE_E_ARGUMENT, kInternal, "this is a plain mail, not an HTML or photo mail"},
        {"a photo call on an HTML mail", [&](ScopedTestEnv&) {
             Mail mail = NewMail(TESSALINE_MAIL_HTML);
             return Of(tessaline_mail_insert_photo(mail.get(), "x.jpg"), mail.get());
         }, TESSALINE_E_ARGUMENT, kInternal, "this is an HTML mail, not a photo mail"},
        {"no handle", [&](ScopedTestEnv&) { return Of(tessaline_mail_set_to(nullptr, "a@x.test"), nullptr); },
         TESSALINE_E_ARGUMENT, kInternal, "no handle was given"},
        {"no out pointer", [&](ScopedTestEnv&) {
             Mail mail = PlainMail();
             return Of(tessaline_mail_build(mail.get(), nullptr, nullptr), mail.get());
         }, TESSALINE_E_ARGUMENT, kInternal, "no place for the message text"},
        {"a kind that is none", [&](ScopedTestEnv&) {
             // The cast passes a number that is no mail kind. The reason must repeat it, and as no
             // mail comes into being it is read with a null handle.
             tessaline_mail* mail = nullptr;
             return Of(tessaline_mail_new(static_cast<tessaline_mail_kind>(7), &mail), nullptr);
         }, TESSALINE_E_ARGUMENT, kInternal, "the mail kind 7"},
        {"an empty section name", [&](ScopedTestEnv&) {
             Settings s = NewSettings();
             // Section names are separated by a slash, so the doubled slash leaves an empty name
             // between "Files and directories" and "1".
             return Of(tessaline_settings_set_text(s.get(), "Files and directories//1", "k", "v"), s.get());
         }, TESSALINE_E_ARGUMENT, kInternal, "empty name"},
    };
    for (const Case& c : cases) {
        // A new tree for each row, since several rows spoil the store or leave settings and files
        // behind.
        ScopedTestEnv env;
        const Result r = c.run(env);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << tessaline_status_name(r.status) << " " << r.reason;
        EXPECT_EQ(r.kind, c.kind) << c.name << ": " << r.reason;
        EXPECT_THAT(r.reason, HasSubstr(c.reason)) << c.name;
    }
}

// Reasons that need a peer this suite has no scripted form of, classified as the
// functions classify them.
TEST(CapiFailures, ReasonTextsNameTheirStep)
{
    // Here the status is worked out from the text alone. The beginning is not enough: "connection
    // to ... failed:" means TESSALINE_E_TLS when a certificate or the TLS handshake follows, and
    // TESSALINE_E_CONNECT when the name cannot be resolved. Likewise the hint to choose the
    // template again makes a "cannot write" text a template failure, and failures of two servers
    // joined by a semicolon give TESSALINE_E_NO_SERVER.
    const std::vector<std::pair<const char*, tessaline_status>> cases = {
        {"", TESSALINE_OK},
        {"cancelled", TESSALINE_E_CANCELLED},
        {"connection to mail.x.test:465 failed: certificate rejected: unable to get local issuer",
         TESSALINE_E_TLS},
        {"connection to mail.x.test:465 failed: time-out during the TLS handshake", TESSALINE_E_TLS},
        {"connection to mail.x.test:25 failed: cannot resolve mail.x.test", TESSALINE_E_CONNECT},
        {"EHLO inside TLS failed: no reply", TESSALINE_E_GREETING},
        {"mail.x.test:587: cannot connect: Connection refused; backup.x.test:25: time-out while connecting",
         TESSALINE_E_NO_SERVER},
        {"cannot write /full/email.htm: No space left on device; choose the template again to start over",
         TESSALINE_E_TEMPLATE},
        {"cannot create a working folder in /outbox: Permission denied", TESSALINE_E_FILE},
        {"the message is 40 MB; this server takes at most 35 MB; nothing was sent", TESSALINE_E_DATA},
        {"delivery failed: something unforeseen", TESSALINE_E_FAILED},
    };
    for (const auto& [reason, status] : cases)
        EXPECT_EQ(tessaline_reason_status(reason), status) << reason;
    // A null reason counts as no failure, just like the empty text in the table.
    EXPECT_EQ(tessaline_reason_status(nullptr), TESSALINE_OK);
    EXPECT_STREQ(tessaline_status_name(TESSALINE_E_RECIPIENT), "TESSALINE_E_RECIPIENT");
    // A number outside the list still gets a printable name, so a host can log any status without
    // checking it first.
    EXPECT_STREQ(tessaline_status_name(static_cast<tessaline_status>(99)), "TESSALINE_E_UNKNOWN");
}

}  // namespace
}  // namespace test
}  // namespace tessaline
