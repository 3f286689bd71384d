// The tessaline program as a user runs it: real processes, real peers.
#include "MailReaders.h"
#include "ProxyPeer.h"
#include "PlatformFiles.h"
#include "RealSmtpPeer.h"
#include "ScriptedSmtpServer.h"
#include "TestCertificates.h"
#include "TestEnv.h"
#include "ToolRun.h"
#include "mime/Message.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Exception.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// html with its numeric character references ("&#235;") written as the UTF-8 of
// the characters they name.
std::string WithReferencesRead(const std::string& html)
{
    std::string out;
    for (std::size_t i = 0; i < html.size(); ++i) {
        const std::size_t end = html.find(';', i);
        if (html.compare(i, 2, "&#") != 0 || end == std::string::npos || end == i + 2 ||
            html.find_first_not_of("0123456789", i + 2) != end) {
            out.push_back(html[i]);
            continue;
        }
        const unsigned long c = std::stoul(html.substr(i + 2, end - i - 2));
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        i = end;
    }
    return out;
}

using tessaline::test::AiosmtpdPeer;
using tessaline::test::Outcome;
using tessaline::test::Tessaline;
using tessaline::test::EnvironmentWith;
using tessaline::test::ReadFile;
#ifdef _WIN32
using tessaline::test::AnsiFromUtf8;
using tessaline::test::Recoded;
#endif
using tessaline::test::ScopedTestEnv;
using tessaline::test::ScriptedSmtpServer;
using tessaline::test::TestCertificates;
using Step = ScriptedSmtpServer::Step;
using ::testing::HasSubstr;
using ::testing::Not;

std::string SampleJpeg() { return std::string(TESSALINE_SOURCE_DIR) + "/samples/photo.jpg"; }

#ifdef TESSALINE_TLS_MODULE
// The library as an interrupted install leaves it: its TLS module missing, or cut
// short. The server answers; what cannot work is the install, which the reason
// names, with 78 (it once said "no stored SMTP server answers", 69, or the cut
// module killed the program with SIGBUS).
TEST(Tool, AMissingOrDamagedTlsModuleIsNamed)
{
    ScopedTestEnv env;
    ScriptedSmtpServer server;
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", std::to_string(server.Port()), "1", "--security", "tls"}).status,
              0);
    const std::string lib = env.Dir() + "/lib";
    std::filesystem::create_directories(lib + "/tessaline-modules");
    std::filesystem::copy_file(TESSALINE_LIBRARY, lib + "/" + TESSALINE_LIBRARY_SONAME);
    const std::string module = ReadFile(TESSALINE_TLS_MODULE);
    const std::string copy = lib + "/tessaline-modules/libtessaline-tls.so";
    struct Case { const char* what; std::size_t length; const char* says; };
    const Case cases[] = {
        {"missing", 0, ": cannot open shared object file"},
        {"cut in half", module.size() / 2, " is cut short: it has "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(copy);
        if (c.length != 0)
            tessaline::test::WriteFile(copy, module.substr(0, c.length));
        const Outcome r = Tessaline({"send", "--to", "a@x.test", "--from", "me@here.test", "--text", "x"}, "",
                                    {{"LD_LIBRARY_PATH", lib}});
        EXPECT_EQ(r.status, 78) << r.err;
        EXPECT_THAT(r.err, HasSubstr("TLS is not available: the library's TLS module " + copy + c.says));
        EXPECT_THAT(r.err, Not(HasSubstr("no stored SMTP server answers")));
    }
}
#endif

TEST(Tool, EveryCommandExplainsItself)
{
    ScopedTestEnv env;
    for (const char* command : {"send", "preview", "server", "prefs", "scramble", "unscramble"}) {
        Outcome r = Tessaline({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_THAT(r.out, HasSubstr("usage: tessaline " + std::string(command)));
    }
    // What a bug report needs: the program, the library file loaded, and what it runs with.
    Outcome version = Tessaline({"--version"});
    EXPECT_EQ(version.status, 0);
    for (const char* line : {"tessaline ", "\nlibrary Tessaline ", "\nPoco 1.", "\nOpenSSL ", "\nSQLite 3.",
                             "\nlibjpeg-turbo "})
        EXPECT_THAT(version.out, HasSubstr(line));
    struct Case { std::vector<std::string> args; std::string says; };
    const Case mistakes[] = {
        {{}, "usage: tessaline COMMAND"},
        {{"fly"}, "unknown command 'fly'"},
        {{"send", "--from", "a@b.example"}, "--to is required"},
        {{"send", "--to", "a@b.example", "--from", "c@d.example", "--template", "one"}, "--template must be a whole number"},
        {{"send", "--to"}, "--to needs a value"},
        {{"send", "--to", "a@b.example", "--from", "c@d.example", "--photo", "p.jpg", "--photo-as-is", "--keep-location"},
         "--photo-as-is sends the file unchanged"},
        {{"send", "--each", "--to", "a@b.example", "--cc", "c@b.example", "--from", "c@d.example"},
         "--each sends every --to recipient a mail of their own: it takes no --cc or --bcc"},
        {{"send", "--each", "--to", "a@b.example", "--from", "c@d.example", "--eml", "x.eml"}, "takes no --eml"},
        {{"send", "--each", "--to", "Ann <a@b.example", "--from", "c@d.example"}, "without its \">\""},
        {{"server", "set", "host", "99999", "1"}, "PORT must be between 1 and 65535"},
        {{"server", "set", "host", "25", "1", "--security", "ssl"}, "--security must be none, starttls or tls"},
        {{"server", "show", "--user", "ann"}, "--user goes with set"},
        {{"preview", "x.eml"}, "-o PAGE.html is required"},
        {{"unscramble", "xyz"}, "HEX must be pairs"},
        {{"send", "--to", "a@b.example", "--from", "c@d.example", "--photo", "a.jpg", "--photo", "b.jpg",
          "--template", "1", "--template", "2"},
         "--template is given twice; it takes one value"},
        {{"send", "--to", "a@b.example", "--from", "c@d.example", "--photo", "a.jpg", "--max-mail-size", "5G"},
         "--max-mail-size (bytes, or a number with K or M) must be a whole number, not '5G'"},
        {{"send", "--to", "a@b.example", "--from", "c@d.example", "--max-mail-size", "5M"},
         "--max-mail-size splits a photo album: it goes with --photo"},
        {{"send", "--to", "a@b.example", "--from", "c@d.example", "--estimate", "--queue"},
         "--estimate only measures the mail"},
        {{"send", "--message", "signed.eml", "--subject", "x"}, "--message sends a finished message as it is"},
        {{"send", "--message", "signed.eml", "--estimate"}, "it takes no --estimate"},
        // A slip gets the name meant, not the whole usage.
        {{"send", "--to", "a@b.example", "--phto", "p.jpg"}, "unknown option --phto; did you mean --photo?"},
        {{"send", "--to", "a@b.example", "--verbsoe"}, "unknown option --verbsoe; did you mean --verbose?"},
        {{"send", "--to", "a@b.example", "--xyzzy"}, "unknown option --xyzzy ('tessaline send --help'"},
        {{"sned"}, "unknown command 'sned'; did you mean 'send'?"},
    };
    for (const Case& c : mistakes) {
        Outcome r = Tessaline(c.args);
        EXPECT_EQ(r.status, 64) << c.says;
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_TRUE(r.out.empty()) << r.out;
        // One line (the bare command keeps its overview), never the usage again.
        if (!c.args.empty()) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

TEST(Tool, ServerAndPreferencesRoundTrip)
{
    ScopedTestEnv env;
    EXPECT_THAT(Tessaline({"server", "show"}).out, HasSubstr("no SMTP server is stored"));
    EXPECT_EQ(Tessaline({"server", "probe"}).status, 78);

    ScriptedSmtpServer smtp;
    const std::string port = std::to_string(smtp.Port());
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", port, "1.5"}).status, 0);
    Outcome shown = Tessaline({"server", "show"});
    EXPECT_THAT(shown.out, HasSubstr("address:  127.0.0.1"));
    EXPECT_THAT(shown.out, HasSubstr("port:     " + port));
    EXPECT_THAT(shown.out, HasSubstr("priority: 1.5"));
    // No word stored is not "none": the two greet differently. show only reads.
    EXPECT_THAT(shown.out, HasSubstr("security: not set\n"));
    EXPECT_THAT(shown.out, Not(HasSubstr("answers:")));
    EXPECT_THAT(Tessaline({"server", "probe"}).out, HasSubstr("answers:  yes"));
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", port, "1.5", "--security", "none"}).status, 0);
    EXPECT_THAT(Tessaline({"server", "show"}).out, HasSubstr("security: none\n"));

    Outcome got = Tessaline({"prefs", "get", "Tessaline/Mail SMTP server", "SMTP server port"});
    EXPECT_EQ(got.out, port + "\n");
    ASSERT_EQ(Tessaline({"prefs", "set", "Tessaline/Files and directories", "Outgoing image file", "me.jpg"}).status, 0);
    ASSERT_EQ(Tessaline({"prefs", "set", "Tessaline/Mail SMTP server", "SMTP timeout", "7", "--integer"}).status, 0);
    Outcome listed = Tessaline({"prefs", "list"});
    EXPECT_THAT(listed.out, HasSubstr("Outgoing image file = \"me.jpg\""));
    EXPECT_THAT(listed.out, HasSubstr("SMTP timeout = 7 (integer)"));
    EXPECT_EQ(Tessaline({"prefs", "get", "Tessaline", "nothing"}).status, 1);

    // A CA file named relative to here is stored as the file meant, for sends from
    // anywhere else.
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", port, "1", "--ca-file", "certs/../ca.pem"}).status, 0);
    EXPECT_THAT(Tessaline({"server", "show"}).out,
                HasSubstr("CA file:  " + (std::filesystem::current_path() / "ca.pem").string() + "\n"));

    ASSERT_EQ(Tessaline({"server", "clean"}).status, 0);
    EXPECT_THAT(Tessaline({"server", "show"}).out, HasSubstr("no SMTP server is stored"));
}

// A password outside ASCII, as the program's argv holds it: Latin-1 bytes here, the
// ANSI code page's on Windows.
TEST(Tool, ScrambleReadsBack)
{
#ifdef _WIN32
    const std::string password = AnsiFromUtf8("p\xc3\xa4ssw\xc3\xb6rd 42");
    if (password.empty())
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " has no \xc3\xa4 or \xc3\xb6";
#else
    const std::string password = "p\xe4ssw\xf6rd 42";
#endif
    ScopedTestEnv env;
    Outcome scrambled = Tessaline({"scramble", password});
    ASSERT_EQ(scrambled.status, 0);
    ASSERT_EQ(scrambled.out.size(), 2 * password.size() + 1);
    Outcome back = Tessaline({"unscramble", scrambled.out.substr(0, scrambled.out.size() - 1)});
    EXPECT_EQ(back.out, password + "\n");
}

TEST(Tool, SendsEachKindOfMessageToARealServer)
{
    ScopedTestEnv env(true);
    AiosmtpdPeer sink;
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", std::to_string(sink.Port()), "1"}).status, 0);
    const std::vector<std::string> common = {"--to", "Ann <ann@example.org>", "--from", "Me <me@example.org>",
                                             "--cc", "bob@example.org", "--bcc", "<eve@example.org>",
                                             "--subject", "Hi"};
    struct Case { std::vector<std::string> extra; std::string input; std::string contentType; std::string says; };
    const Case cases[] = {
        {{"--text", "plain words"}, "", "Content-Type: Text/Plain", "sent the plain message"},
        {{"--html"}, "Line one\n<two> & three", "Content-Type: Text/html", "sent the HTML mail"},
        {{"--photo", SampleJpeg(), "--text-file", SampleJpeg() + ".missing"}, "", "", "cannot read"},
        // The library's reason is shown, not a guess of the tool's.
        {{"--photo", SampleJpeg() + ".missing"}, "x", "",
         "the photo " + tessaline::platform::NativePath(SampleJpeg() + ".missing") + " does not exist"},
        {{"--photo", SampleJpeg()}, "With a photo", "Content-Type: Multipart/Related", "sent the photo mail"},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"send"};
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Outcome r = Tessaline(args, c.input);
        if (c.contentType.empty()) {
            EXPECT_EQ(r.status, 66) << r.err;
            EXPECT_THAT(r.err, HasSubstr(c.says));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.says));
        auto received = sink.Received();
        ASSERT_EQ(received.size(), ++expected);
        const auto& mail = received.back();
        EXPECT_EQ(mail.recipients, (std::vector<std::string>{"ann@example.org", "bob@example.org", "eve@example.org"}));
        EXPECT_THAT(mail.data, HasSubstr(c.contentType)) << mail.data.substr(0, 600);
        EXPECT_THAT(mail.data, Not(HasSubstr("Bcc")));
    }
    // The user's text is shown as text in an HTML mail: line breaks kept, markup escaped.
    EXPECT_THAT(sink.Received()[1].data, HasSubstr("Line one<br>"));
    EXPECT_THAT(sink.Received()[1].data, HasSubstr("&lt;two&gt; &amp; three"));
}

// A new user's way to a provider: the server with STARTTLS and a login, the
// password from the environment, a photo mail; and each way it goes wrong ends with
// a reason. The password shows nowhere: not in any output, not in the tree.
TEST(Tool, SendsAPhotoMailThroughStartTlsWithALogin)
{
    ScopedTestEnv env(true);
    TestCertificates certs;
    const std::string password = "s3cret-Pass";
    const std::vector<std::string> secrets = {password, "czNjcmV0LVBhc3M=", "AGFubgBzM2NyZXQtUGFzcw=="};
    AiosmtpdPeer sink({"--cert", certs.ServerCert(), "--key", certs.ServerKey(), "--require-starttls", "--auth",
                       "ann:" + password});
    const std::string port = std::to_string(sink.Port());
    auto store = [&](const std::string& caFile) {
        return Tessaline({"server", "set", "127.0.0.1", port, "1", "--security", "starttls", "--user", "ann",
                          "--ca-file", caFile}).status;
    };
    ASSERT_EQ(store(certs.CaFile()), 0);
    Outcome shown = Tessaline({"server", "probe"});
    EXPECT_THAT(shown.out, HasSubstr("security: starttls"));
    EXPECT_THAT(shown.out, HasSubstr("user:     ann"));
    EXPECT_THAT(shown.out, HasSubstr("answers:  yes"));

    const std::vector<std::string> send = {"send", "--to", "bob@example.org", "--from", "me@example.org",
                                           "--photo", SampleJpeg(), "--text", "From the lake"};
    std::vector<Outcome> outcomes;
    outcomes.push_back(Tessaline(send, "", {{"TESSALINE_SMTP_PASSWORD", password}}));
    ASSERT_EQ(outcomes.back().status, 0) << outcomes.back().err;
    EXPECT_THAT(outcomes.back().out, HasSubstr("sent the photo mail"));
    auto received = sink.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_THAT(received[0].data, HasSubstr("Content-Type: Multipart/Related"));
    EXPECT_EQ(sink.Logins(), std::vector<std::string>{"LOGIN ann ok"});

    struct Case { std::string caFile; Poco::Process::Env env; std::string says; int status; };
    const Case failures[] = {
        {certs.CaFile(), {{"TESSALINE_SMTP_PASSWORD", "wrong"}}, "login as ann failed: 535", 77},
        {certs.CaFile(), {}, "wants a password for ann: set TESSALINE_SMTP_PASSWORD", 78},
        // The probe checks the certificate as the send would: the send never starts.
        {certs.OtherCaFile(), {{"TESSALINE_SMTP_PASSWORD", password}}, "STARTTLS failed: certificate rejected", 78},
    };
    for (const Case& c : failures) {
        ASSERT_EQ(store(c.caFile), 0);
        outcomes.push_back(Tessaline(send, "", c.env));
        EXPECT_EQ(outcomes.back().status, c.status) << c.says;
        EXPECT_THAT(outcomes.back().err, HasSubstr(c.says));
    }
    EXPECT_EQ(sink.Received().size(), 1u);
    const std::string tree = ReadFile(env.PrefsFile());
    for (const std::string& secret : secrets) {
        EXPECT_THAT(tree, Not(HasSubstr(secret)));
        for (const Outcome& o : outcomes)
            EXPECT_THAT((o.out + o.err), Not(HasSubstr(secret))) << o.out << o.err;
    }
}

// A token login from the command line with the conversation shown: the commands
// and replies are on stderr, the token is nowhere.
TEST(Tool, TokenLoginWithTheConversationShown)
{
    ScopedTestEnv env(true);
    TestCertificates certs;
    const std::string token = "ya29.a0-Token";
    AiosmtpdPeer sink({"--cert", certs.ServerCert(), "--key", certs.ServerKey(), "--require-starttls", "--oauth",
                       "ann:" + token});
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", std::to_string(sink.Port()), "1", "--security", "starttls",
                         "--user", "ann", "--ca-file", certs.CaFile()}).status, 0);
    Outcome r = Tessaline({"send", "--to", "bob@example.org", "--from", "me@example.org", "--text", "hello",
                           "--verbose"}, "", {{"TESSALINE_SMTP_TOKEN", token}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sink.Logins(), std::vector<std::string>{"OAUTHBEARER ann ok"});
    EXPECT_EQ(sink.Received().size(), 1u);
    for (const char* line : {"\nC: STARTTLS\nS: 220", "\nC: AUTH OAUTHBEARER [hidden]\nS: 235",
                             "\nC: [message data: ", "\nS: 250 2.0.0 Message accepted\nC: QUIT\n"})
        EXPECT_THAT(r.err, HasSubstr(line)) << line << "\n" << r.err;
    EXPECT_THAT((r.out + r.err), Not(HasSubstr(token)));
}

TEST(Tool, RefusedRecipientFailsWithTheServersReply)
{
    ScopedTestEnv env;
    ScriptedSmtpServer smtp;
    smtp.On(Step::Rcpt, {ScriptedSmtpServer::Reply("250 2.1.5 ok"),
                         ScriptedSmtpServer::Reply("550 5.1.1 <nobody@example.org>: no such user")});
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", std::to_string(smtp.Port()), "1"}).status, 0);
    Outcome r = Tessaline({"send", "--to", "ann@example.org, nobody@example.org", "--from", "me@example.org",
                       "--text", "hello"});
    EXPECT_EQ(r.status, 69);
    EXPECT_THAT(r.err, HasSubstr("550 5.1.1 <nobody@example.org>: no such user"));
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// The server's words reach the terminal escaped, in the error line and in the
// --verbose trace: its escape sequences retitled and cleared the terminal. A
// recipient without "@" is refused before any connection.
TEST(Tool, WhatTheServerSaysCannotCommandTheTerminal)
{
    ScopedTestEnv env;
    ScriptedSmtpServer smtp;
    smtp.On(Step::Rcpt, ScriptedSmtpServer::Reply("550 5.1.1 \x1B]0;owned\x07\x1B[2J\x1B[31mno"));
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", std::to_string(smtp.Port()), "1"}).status, 0);
    Outcome r = Tessaline({"send", "--to", "ann@example.org", "--from", "me@example.org", "--text", "hello",
                           "--verbose"});
    EXPECT_EQ(r.status, 69);   // refused for good
    EXPECT_THAT(r.err, HasSubstr("S: 550 5.1.1 \\x1B]0;owned\\x07\\x1B[2J\\x1B[31mno\n"));
    EXPECT_THAT(r.err, HasSubstr("refused: 550 5.1.1 \\x1B]0;owned\\x07\\x1B[2J\\x1B[31mno\n"));
    EXPECT_EQ((r.out + r.err).find('\x1B'), std::string::npos) << r.err;

    const std::size_t connections = smtp.Connections();
    r = Tessaline({"send", "--to", "bob@example.org, alice", "--from", "me@example.org", "--text", "hello"});
    EXPECT_EQ(r.status, 65);   // the message cannot be made
    EXPECT_THAT(r.err, HasSubstr("recipient 'alice' in To is no mail address"));
    EXPECT_EQ(smtp.Connections(), connections);
}

// --to, --cc and --bcc add up when given again. With --each every recipient gets a
// mail of their own, naming only them, over one connection; each outcome has its
// line, and the status is 0 only when all were sent.
TEST(Tool, RepeatedRecipientsAndOneMailEach)
{
    ScopedTestEnv env;
    ScriptedSmtpServer smtp;
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", std::to_string(smtp.Port()), "1"}).status, 0);
    Outcome all = Tessaline({"send", "--to", "ann@example.org", "--to", "bob@example.org", "--cc", "cy@example.org",
                             "--bcc", "di@example.org", "--bcc", "ed@example.org", "--from", "me@example.org",
                             "--text", "one for all"});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<ScriptedSmtpServer::Session> first = smtp.Sessions(1);
    ASSERT_EQ(first.size(), 1u);
    const std::vector<std::string> together(first[0].commands.begin() + 2, first[0].commands.begin() + 7);
    EXPECT_EQ(together, (std::vector<std::string>{"RCPT TO:<ann@example.org>", "RCPT TO:<bob@example.org>",
                                                  "RCPT TO:<cy@example.org>", "RCPT TO:<di@example.org>",
                                                  "RCPT TO:<ed@example.org>"}));
    EXPECT_THAT(first[0].data, HasSubstr("To: ann@example.org, bob@example.org\r\n"));

    ScriptedSmtpServer refusing;
    refusing.On(Step::Rcpt, {ScriptedSmtpServer::Reply("550 5.1.1 <nobody@example.org>: no such user"),
                             ScriptedSmtpServer::Reply("250 2.1.5 ok")});
    refusing.On(Step::Other, ScriptedSmtpServer::Reply("250 2.0.0 ok"));   // RSET
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", std::to_string(refusing.Port()), "1"}).status, 0);

    Outcome each = Tessaline({"send", "--each", "--to", "\"Nobody, really\" <nobody@example.org>; Gil <gil@example.org>",
                              "--from", "me@example.org", "--subject", "for you", "--text", "one each"});
    EXPECT_EQ(each.status, 1) << each.err;
    EXPECT_EQ(each.out, "not sent to \"Nobody, really\" <nobody@example.org>: RCPT TO:<nobody@example.org> refused: "
                        "550 5.1.1 <nobody@example.org>: no such user\nsent to Gil <gil@example.org>\n");
    EXPECT_THAT(each.err, HasSubstr("1 of 2 mails not sent"));
    const std::vector<ScriptedSmtpServer::Session> sessions = refusing.Sessions(1);
    ASSERT_EQ(sessions.size(), 1u) << "one connection for every mail of --each";
    const std::vector<std::string>& c = sessions[0].commands;
    EXPECT_EQ(std::count(c.begin(), c.end(), "RSET"), 1);
    EXPECT_EQ(sessions[0].data.find("nobody"), std::string::npos);
    EXPECT_THAT(sessions[0].data, HasSubstr("To: Gil <gil@example.org>\r\n"));
}

// A photo that makes the mail larger than many providers take is announced before
// anything is sent or written.
TEST(Tool, APhotoMailOverTwentyMegabytesIsAnnounced)
{
    ScopedTestEnv env(true);
    const std::string photo = env.Dir() + "/large.jpg";
    std::string bytes = ReadFile(SampleJpeg());
    bytes.resize(16u << 20, '\x55');
    tessaline::test::WriteFile(photo, bytes);
    Outcome r = Tessaline({"send", "--to", "ann@example.org", "--from", "me@example.org", "--photo", photo,
                           "--photo-as-is", "--text", "large", "--eml", env.Dir() + "/large.eml"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("warning: the photo mail will be about 23.0 MB"));
}

TEST(Tool, EmlIsTheMessageWithoutAConnection)
{
    ScopedTestEnv env(true);
    ScriptedSmtpServer smtp;
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", std::to_string(smtp.Port()), "1"}).status, 0);
    const std::string eml = env.Dir() + "/look.eml";
    Outcome r = Tessaline({"send", "--to", "ann@example.org", "--from", "me@example.org", "--bcc", "eve@example.org",
                       "--photo", SampleJpeg(), "--text", "look first", "--eml", eml});
    ASSERT_EQ(r.status, 0) << r.err;
    // "-" is standard output, which then holds the message and nothing else.
    Outcome shown = Tessaline({"send", "--to", "ann@example.org", "--from", "me@example.org", "--text", "look first",
                               "--eml", "-"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out.rfind("Date: ", 0), 0u) << shown.out;
    EXPECT_THAT(shown.out, HasSubstr("\nlook first"));
    EXPECT_FALSE(std::filesystem::exists("-"));
    EXPECT_EQ(smtp.Connections(), 0u);
    const std::string text = ReadFile(eml);
    EXPECT_THAT(text, HasSubstr("Content-Type: Multipart/Related"));
    EXPECT_THAT(text, HasSubstr("look first"));
    EXPECT_THAT(text, Not(HasSubstr("Bcc")));
    // The bytes as they go on the wire: CR LF after every line, the body's included.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool bareLf = text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
        const bool bareCr = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
        EXPECT_FALSE(bareLf || bareCr) << "bare line end at " << i;
    }

    // The preview carries each picture from inside the message once, for every cid:
    // reference to it, and shows the mail with no note at all: its plain text
    // version is mentioned quietly.
    const std::string page = env.Dir() + "/look.html";
    ASSERT_EQ(Tessaline({"preview", eml, "-o", page}).status, 0);
    const std::string html = ReadFile(page);
    auto count = [&html](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("data:image/jpeg;base64,"), 1u);
    EXPECT_EQ(count("data:image/gif;base64,"), 3u);
    EXPECT_EQ(count("img[src="), 4u);
    EXPECT_EQ(count("class=\"note\""), 0u);
    EXPECT_THAT(html, HasSubstr("<p class=\"aside\">The message has a plain text version too"));
    EXPECT_THAT(html, HasSubstr("<iframe sandbox"));

    Outcome bad = Tessaline({"preview", env.Dir() + "/none.eml", "-o", page});
    EXPECT_EQ(bad.status, 66);
    EXPECT_THAT(bad.err, HasSubstr("cannot read"));
}

// A photo sent as is goes out byte for byte, even one no decoder would take, and the
// placeholder still takes its proportions from the frame header, wherever the
// segments before it put it; a frame-like run inside the scan data is no header.
TEST(Tool, PlaceholderFollowsTheFrameHeader)
{
    auto segment = [](unsigned char marker, std::size_t length) {
        std::string s = {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xFF)};
        return s + std::string(length - 2, '\x11');
    };
    // A baseline frame of 800 x 600: 350 wide gives 600 * 350 / 800 + 1 = 263 high.
    const std::string frame = std::string("\xFF\xC0\x00\x11\x08\x02\x58\x03\x20\x03", 10) + std::string(9, '\x01');
    const std::string scan = segment(0xDA, 12) + std::string(1000, '\x5A');
    struct Case { const char* name; std::string photo; bool scaled; };
    const Case cases[] = {
        {"frame behind large segments", "\xFF\xD8" + segment(0xE1, 65000) + segment(0xE2, 60000) + frame + scan, true},
        {"fill bytes before a marker", "\xFF\xD8\xFF\xFF\xFF" + segment(0xE0, 16).substr(1) + frame + scan, true},
        {"frame only inside the scan", "\xFF\xD8" + segment(0xE0, 16) + scan + frame, false},
        {"cut inside the frame", "\xFF\xD8" + segment(0xE0, 16) + frame.substr(0, 8), false},
    };
    for (const Case& c : cases) {
        ScopedTestEnv env(true);
        const std::string photo = env.Dir() + "/photo.jpg";
        tessaline::test::WriteFile(photo, c.photo);
        const std::string eml = env.Dir() + "/out.eml";
        Outcome r = Tessaline({"send", "--to", "ann@example.org", "--from", "me@example.org", "--photo", photo,
                               "--photo-as-is", "--text", "hi", "--eml", eml});
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const std::string text = ReadFile(eml);
        EXPECT_EQ(text.find("width=\"350\" height=\"263\"") != std::string::npos, c.scaled) << c.name;
        // As is: the photo part is the file's own bytes, not a decoded and encoded copy.
        EXPECT_NE(text.find(tessaline::mime::EncodeBase64(c.photo)), std::string::npos) << c.name;
    }
}

// The decoded photo part of a photo mail as it arrived ("" when there is none).
std::string PhotoOf(const std::string& data)
{
    std::size_t part = data.find("Content-Type: Image/jpeg");
    std::size_t start = part == std::string::npos ? part : data.find("\r\n\r\n", part);
    if (start == std::string::npos)
        return std::string();
    std::size_t end = data.find("\r\n--", start + 4);
    std::istringstream in(data.substr(start + 4, end - start - 4));
    Poco::Base64Decoder decoder(in);
    std::ostringstream out;
    out << decoder.rdbuf();
    return out.str();
}

// Senders running at once through one installation: each mail arrives once with
// the photo its own sender gave, and nothing of theirs stays in the outbox.
TEST(Tool, SendersAtTheSameTimeEachSendTheirOwnPhoto)
{
    ScopedTestEnv env(true);
    AiosmtpdPeer sink;
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", std::to_string(sink.Port()), "1"}).status, 0);
    constexpr int kSenders = 8;
    constexpr int kMails = 25;
    std::map<std::string, std::string> photos;   // subject -> photo bytes
    const std::string sample = ReadFile(SampleJpeg());
    for (int s = 0; s < kSenders; ++s)
        for (int m = 0; m < kMails; ++m) {
            const std::string subject = "photo " + std::to_string(s) + "-" + std::to_string(m);
            // The sample with a comment of its own right behind the start marker.
            const std::string comment = subject + std::string(97 * m, static_cast<char>('a' + s));
            const std::size_t length = comment.size() + 2;
            photos[subject] = sample.substr(0, 2) + "\xFF\xFE" + static_cast<char>(length >> 8) +
                              static_cast<char>(length & 0xFF) + comment + sample.substr(2);
            tessaline::test::WriteFile(env.Dir() + "/" + subject + ".jpg", photos[subject]);
        }
    std::vector<std::string> failures(kSenders);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int m = 0; m < kMails; ++m) {
                const std::string subject = "photo " + std::to_string(s) + "-" + std::to_string(m);
                // A start that fails is this sender's failure, with its reason, not the
                // end of the test program (an exception leaving the thread would be).
                try {
                    Outcome r = Tessaline({"send", "--to", "ann@example.org", "--from", "me@example.org", "--subject",
                                           subject, "--photo", env.Dir() + "/" + subject + ".jpg", "--text", subject});
                    if (r.status != 0)
                        failures[s] += subject + ": " + r.err;
                } catch (const Poco::Exception& e) {
                    failures[s] += subject + ": " + e.displayText() + "\n";
                }
            }
        });
    for (std::thread& t : senders)
        t.join();
    for (const std::string& f : failures)
        EXPECT_TRUE(f.empty()) << f;

    std::map<std::string, int> arrived;
    for (const auto& mail : sink.Received()) {
        std::size_t at = mail.data.find("Subject: ");
        ASSERT_NE(at, std::string::npos);
        const std::string subject = mail.data.substr(at + 9, mail.data.find("\r\n", at) - at - 9);
        ++arrived[subject];
        EXPECT_TRUE(PhotoOf(mail.data) == photos[subject]) << subject << " arrived with another photo";
    }
    EXPECT_EQ(arrived.size(), photos.size());
    for (const auto& [subject, count] : arrived)
        EXPECT_EQ(count, 1) << subject;
    EXPECT_TRUE(std::filesystem::is_empty(env.AppDir() + "/outbox"));
}

// German, French and Japanese in Subject, names and text, as a new user types them:
// the HTML mail (from the template made for it) and the plain message read right in
// both readers; the HTML refers to no file that does not travel.
TEST(Tool, InternationalMailReadsRightAndTheHtmlMailShowsOnlyWhatTravels)
{
    ScopedTestEnv env(true);
    struct Texts { std::string subject, ccName, text; } texts = {
        "Gr\xC3\xBC\xC3\x9F" "e \xC3\xA0 Paris \xE6\x9D\xB1\xE4\xBA\xAC", "\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E",
        "Liebe Zo\xC3\xAB, ch\xC3\xA8re amie,\n\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAF\xE6\x99\xB4\xE3\x82\x8C\xE3\x80\x82\n"};
    // The program's arguments are in the ANSI code page on Windows, as a host's
    // strings are; where that has no Japanese (1252 under wine), the case is German
    // and French, labelled with the code page's charset.
    const auto arg = tessaline::test::HostText;
    const bool withoutJapanese = arg(texts.subject + texts.ccName + texts.text).empty();
    if (withoutJapanese)
        texts = {"Gr\xC3\xBC\xC3\x9F" "e \xC3\xA0 Paris", "Ta\xC3\xAFs B\xC3\xA9rard",
                 "Liebe Zo\xC3\xAB, ch\xC3\xA8re amie,\n\xC3\xA0 bient\xC3\xB4t.\n"};
    if (arg(texts.subject + texts.ccName + texts.text).empty())
        GTEST_SKIP() << "the ANSI code page holds neither the Japanese nor the German and French of the case";
    const std::string& subject = texts.subject;
    const std::string& text = texts.text;
    const std::string to = "J\xC3\xB6rg M\xC3\xBCller <joerg@example.org>, \"Dupont, H\xC3\xA9l\xC3\xA8ne\" <helene@example.org>";
    const std::string cc = texts.ccName + " <taro@example.org>";
    const std::vector<tessaline::test::NameAndAddress> toRead = {
        {"J\xC3\xB6rg M\xC3\xBCller", "joerg@example.org"}, {"Dupont, H\xC3\xA9l\xC3\xA8ne", "helene@example.org"}};
    for (const bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML mail" : "plain message");
        const std::string eml = env.Dir() + (html ? "/html.eml" : "/plain.eml");
        std::vector<std::string> args = {"send", "--to", arg(to), "--cc", arg(cc), "--from", "me@example.org",
                                         "--subject", arg(subject), "--text", arg(text), "--eml", eml};
        if (html)
            args.push_back("--html");
        Outcome r = Tessaline(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const tessaline::test::ReadMail read = tessaline::test::ReadWithMailReaders(ReadFile(eml));
        EXPECT_EQ(read.defects, std::vector<std::string>());
        EXPECT_EQ(read.bareLineEnds, 0u);
        for (const tessaline::test::ReaderView* view : {&read.python, &read.gmime}) {
            EXPECT_EQ(view->subject, subject);
            EXPECT_EQ(view->to, toRead);
            EXPECT_EQ(view->cc, (std::vector<tessaline::test::NameAndAddress>{{texts.ccName, "taro@example.org"}}));
            // The HTML mail carries the text as typed too, as its first alternative.
            ASSERT_EQ(view->texts.size(), html ? 2u : 1u);
            EXPECT_EQ(view->texts[0].first, "text/plain");
            EXPECT_EQ(view->texts[0].second, text);
            if (!html)
                continue;
            EXPECT_EQ(view->texts[1].first, "text/html");
            // As a browser shows it: a text in another charset than the template's
            // (the ANSI code page's on Windows) goes in as character references.
            const std::string page = WithReferencesRead(view->texts[1].second);
            EXPECT_NE(page.find("Liebe Zo\xC3\xAB, ch\xC3\xA8re amie,<br>"), std::string::npos) << page;
            for (const char* reference : {"src=", "background=", "url(", "<link", "@import"})
                EXPECT_EQ(page.find(reference), std::string::npos) << reference;
            EXPECT_NE(page.find("overflow-wrap: anywhere"), std::string::npos);
        }
    }
    // --template still names the template to use.
    const std::string eml = env.Dir() + "/one.eml";
    ASSERT_EQ(Tessaline({"send", "--to", "a@example.org", "--from", "me@example.org", "--text", "x", "--html",
                         "--template", "1", "--eml", eml})
                  .status,
              0);
    EXPECT_NE(ReadFile(eml).find("image.jpg"), std::string::npos);
}

// A preference store that cannot be read, damaged or held locked by another
// program, is named at once; nothing runs on defaults as if it were empty.
TEST(Tool, AnUnreadablePreferenceStoreIsNamed)
{
    ScopedTestEnv env(true);
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", "2525", "1"}).status, 0);
    const std::vector<std::string> send = {"send", "--to", "a@x.test", "--from", "me@x.test", "--photo", SampleJpeg(),
                                           "--text", "hi", "--eml", env.Dir() + "/m.eml"};
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(env.PrefsFile().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The server's settings cannot be had (78); the photo mail cannot find where its
    // files go (66).
    const std::pair<std::vector<std::string>, int> runs[] = {{{"server", "show"}, 78}, {send, 66}};
    for (const auto& [args, status] : runs) {
        Outcome r = Tessaline(args);
        EXPECT_EQ(r.status, status) << r.out;
        EXPECT_NE(r.err.find("cannot read the preference store " + env.PrefsFile() + ": database is locked"),
                  std::string::npos) << r.err;
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    tessaline::test::WriteFile(env.PrefsFile(), std::string(4096, 'x'));
    for (const auto& [args, status] : runs) {
        Outcome r = Tessaline(args);
        EXPECT_EQ(r.status, status) << r.out;
        EXPECT_NE(r.err.find("cannot read the preference store " + env.PrefsFile() + ": file is not a database"),
                  std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(env.Dir() + "/m.eml"));
}

// A server that does not answer the probe is not tried again for the delivery: its
// time limit is paid once, and the command says which server did not answer and how.
TEST(Tool, AServerThatFailsTheProbeEndsTheSendWithItsReason)
{
    struct Case {
        const char* name;
        ScriptedSmtpServer::Action greeting;
        std::string reason;   // after "connection to 127.0.0.1:PORT "
    };
    const Case cases[] = {
        {"silent", ScriptedSmtpServer::Silent(), "failed: time-out waiting for a reply"},
        {"refusing", ScriptedSmtpServer::Reply("554 5.3.2 not today"), "refused: 554 5.3.2 not today"},
    };
    for (const Case& c : cases) {
        ScopedTestEnv env;
        ScriptedSmtpServer smtp;
        smtp.On(Step::Greeting, c.greeting);
        const std::string port = std::to_string(smtp.Port());
        ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", port, "1"}).status, 0);
        ASSERT_EQ(Tessaline({"prefs", "set", "Tessaline/Mail SMTP server", "SMTP timeout", "1", "--integer"}).status,
                  0);
        Outcome r = Tessaline({"send", "--to", "a@x.test", "--from", "me@x.test", "--text", "hi"});
        EXPECT_EQ(r.status, 69) << c.name;
        EXPECT_THAT(r.err, HasSubstr("no stored SMTP server answers: connection to 127.0.0.1:" + port + " " + c.reason))
            << c.name;
        EXPECT_THAT(r.err, HasSubstr("(with --queue the mail waits")) << c.name;
        EXPECT_EQ(smtp.Connections(), 1u) << c.name;
        Outcome probed = Tessaline({"server", "probe"});
        EXPECT_EQ(probed.status, 69) << c.name;
        EXPECT_THAT(probed.out, HasSubstr("answers:  no: connection to 127.0.0.1:" + port + " " + c.reason)) << c.name;
    }
}

// The exit status tells a script what to do next, as sendmail's and msmtp's do
// (sysexits.h): 75 is worth another try later; every other failure will fail again
// as it stands. Each case starts from its own tree; the server, when there is one,
// is probed and then sent to.
TEST(Tool, ExitStatusTellsAScriptWhetherToTryAgain)
{
    using S = ScriptedSmtpServer;
    const std::vector<std::string> send = {"send", "--to", "a@x.test", "--from", "me@x.test", "--text", "hi"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::pair<Step, S::Action>> script;
        std::vector<std::string> server;   // after "server set 127.0.0.1": "" for the scripted server's port
        std::vector<std::string> setting;  // a "prefs set" before sending
        int status;
    };
    const std::vector<std::string> scripted = {"", "1"};
    const Case cases[] = {
        {"usage", {"send", "--from", "me@x.test", "--text", "hi"}, {}, {}, {}, 64},
        {"a sender left open", {"send", "--to", "a@x.test", "--from", "Me <me@x.test", "--text", "hi"}, {},
         scripted, {}, 65},
        {"a recipient smuggling a field",
         {"send", "--to", "a@x.test\r\nBcc: evil@x.test", "--from", "me@x.test", "--text", "hi"}, {}, scripted, {},
         65},
        {"a text file that is not there",
         {"send", "--to", "a@x.test", "--from", "me@x.test", "--text-file", "/nonexistent/text"}, {}, scripted, {},
         66},
        {"nothing listens", send, {}, {"1", "1"}, {}, 69},
        {"a recipient refused for good", send, {{Step::Rcpt, S::Reply("550 5.1.1 no such user")}}, scripted, {},
         69},
        {"a recipient refused for now", send, {{Step::Rcpt, S::Reply("451 4.3.0 try later")}}, scripted, {}, 75},
        {"a server too busy to greet", send, {{Step::Greeting, S::Reply("421 4.3.2 busy")}}, scripted, {}, 75},
        {"the connection lost after the data", send, {{Step::EndOfData, S::Drop()}}, scripted, {}, 75},
        {"the login refused", send,
         {{Step::Helo, S::Reply("250-scripted.test\n250 AUTH CRAM-MD5")},
          {Step::Auth, S::Reply("334 PDEyMzQ1QHNjcmlwdGVkLnRlc3Q+")},
          {Step::Auth, S::Reply("535 5.7.8 authentication failed")}},
         {"", "1", "--user", "ann"}, {}, 77},
        {"no server stored", send, {}, {}, {}, 78},
        {"an unknown security word", send, {}, scripted, {"SMTP security", "ssl"}, 78},
        {"a client name no server may be greeted with", send, {}, scripted, {"SMTP client name", "bad_name.example"},
         78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestEnv env;
        S smtp;
        std::map<Step, std::vector<S::Action>> script;
        for (const auto& [step, action] : c.script)
            script[step].push_back(action);
        for (const auto& [step, actions] : script)
            smtp.On(step, actions);
        if (!c.server.empty()) {
            std::vector<std::string> set = {"server", "set", "127.0.0.1"};
            for (const std::string& arg : c.server)
                set.push_back(arg.empty() ? std::to_string(smtp.Port()) : arg);
            ASSERT_EQ(Tessaline(set).status, 0);
        }
        if (!c.setting.empty()) {
            ASSERT_EQ(Tessaline({"prefs", "set", "Tessaline/Mail SMTP server", c.setting[0], c.setting[1]}).status, 0);
        }
        Outcome r = Tessaline(c.args, "", {{"TESSALINE_SMTP_PASSWORD", "wrong"}});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(r.err.empty());
        // A setting that cannot work is the cause, not a silent server.
        if (c.status == 78) {
            EXPECT_THAT(r.err, Not(HasSubstr("no stored SMTP server answers")));
        }
    }
}

// Through a proxy as a user sets one up: stored with the server (its password
// from the environment only), or from ALL_PROXY; each refusal with its status.
TEST(Tool, SendsThroughAProxyAndNamesItsRefusalsWithTheirStatus)
{
    using tessaline::test::ProxyPeer;
    ScopedTestEnv env;
    AiosmtpdPeer sink;
    ProxyPeer socks({"microsocks", "--login", "anna:pr0xy"});
    ProxyPeer http({"tinyproxy"});
    ProxyPeer refuse({"refuse"});
    for (const ProxyPeer* p : {&socks, &http, &refuse})
        ASSERT_NE(p->port, 0) << p->why;
    const std::string port = std::to_string(sink.Port());
    const std::vector<std::string> send = {"send", "--to", "a@x.test", "--from", "me@x.test", "--text", "hi", "--verbose"};

    // A password in the stored URL is refused: it would be written in the clear.
    Outcome r = Tessaline({"server", "set", "127.0.0.1", port, "1", "--proxy", socks.Url("socks5h", "anna:pr0xy")});
    EXPECT_EQ(r.status, 64) << r.err;
    EXPECT_THAT(r.err, HasSubstr("never stored"));
    EXPECT_EQ(Tessaline({"server", "set", "127.0.0.1", port, "1", "--proxy", "ftp://127.0.0.1"}).status, 64);

    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", port, "1", "--proxy", socks.Url("socks5h", "anna")}).status, 0);
    r = Tessaline({"server", "show"});
    EXPECT_THAT(r.out, HasSubstr("proxy:    " + socks.Url("socks5h", "anna")));
    r = Tessaline(send, "", {{"TESSALINE_PROXY_PASSWORD", "pr0xy"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sink.Received().size(), 1u);
    EXPECT_THAT(r.err, HasSubstr("* proxy: SOCKS5 login as anna [password hidden]"));
    EXPECT_THAT(r.err + r.out + ReadFile(env.PrefsFile()), Not(HasSubstr("pr0xy")));
    r = Tessaline({"server", "probe"}, "", {{"TESSALINE_PROXY_PASSWORD", "pr0xy"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    r = Tessaline(send, "", {{"TESSALINE_PROXY_PASSWORD", "wrong"}});
    EXPECT_EQ(r.status, 77) << r.err;
    EXPECT_THAT(r.err, HasSubstr("the proxy refused the connection to 127.0.0.1:" + port + ": it refused the login of anna"));

    // Without a stored proxy, ALL_PROXY carries the connection.
    ASSERT_EQ(Tessaline({"server", "set", "127.0.0.1", port, "1"}).status, 0);
    r = Tessaline(send, "", {{"ALL_PROXY", http.Url("http")}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("* proxy: CONNECT 127.0.0.1:" + port + " HTTP/1.1"));
    EXPECT_EQ(sink.Received().size(), 2u);
    // NO_PROXY exempts the server (as curl reads it), so the refusing proxy is not asked.
    for (const char* exempt : {"127.0.0.1", "example.org, 127.0.0.1", "*"}) {
        r = Tessaline(send, "", {{"ALL_PROXY", refuse.Url("socks5")}, {"NO_PROXY", exempt}});
        EXPECT_EQ(r.status, 0) << exempt << ": " << r.err;
    }
    r = Tessaline(send, "", {{"ALL_PROXY", refuse.Url("socks5")}, {"NO_PROXY", "0.0.1,localhost"}});
    EXPECT_EQ(r.status, 69) << r.err;
    r = Tessaline(send, "", {{"ALL_PROXY", refuse.Url("socks5")}});
    EXPECT_EQ(r.status, 69) << r.err;
    EXPECT_THAT(r.err, HasSubstr("the proxy " + refuse.Url("socks5") + ": cannot connect"));
    r = Tessaline(send, "", {{"ALL_PROXY", "proxy.test:8080"}});
    EXPECT_EQ(r.status, 78) << r.err;
    EXPECT_THAT(r.err, HasSubstr("ALL_PROXY: the proxy cannot be used"));
    EXPECT_EQ(sink.Received().size(), 5u);
}

}  // namespace
