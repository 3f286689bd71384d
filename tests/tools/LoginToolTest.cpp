// The logins the tessaline program keeps in the system's keychain, as a user runs
// it: a remembered password that send and queue send use with nothing typed, and
// the clear refusal where there is no keychain. The secret is found in the
// keychain and nowhere else.
#include "PrivateKeychain.h"
#include "RealSmtpPeer.h"
#include "TestCertificates.h"
#include "TestEnv.h"
#include "ToolRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessaline::test;
using ::testing::HasSubstr;
using ::testing::Not;

#ifndef _WIN32

namespace {

const char* const kPassword = "kept-S3cret";

std::vector<std::string> SetServer(const AiosmtpdPeer& sink, const TestCertificates& certs)
{
    return {"server", "set", "127.0.0.1", std::to_string(sink.Port()), "1", "--security", "starttls", "--user",
            "ann", "--ca-file", certs.CaFile(), "--remember-password"};
}

const std::vector<std::string> kSend = {"send", "--to", "bob@example.org", "--from", "me@example.org", "--text",
                                        "From the lake"};

}  // namespace

TEST(LoginTool, ARememberedPasswordSendsAndEmptiesTheQueueWithNothingTyped)
{
    ScopedTestEnv env(true);
    PrivateKeychain keychain;
    TestCertificates certs;
    AiosmtpdPeer sink({"--cert", certs.ServerCert(), "--key", certs.ServerKey(), "--require-starttls", "--auth",
                       std::string("ann:") + kPassword});
    std::vector<Outcome> runs;
    runs.push_back(Tessaline(SetServer(sink, certs), std::string(kPassword) + "\n"));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    EXPECT_THAT(runs.back().out, HasSubstr("the password is kept in the system's keychain"));
    EXPECT_EQ(keychain.Lookup({{"server", "127.0.0.1"}, {"port", std::to_string(sink.Port())}, {"user", "ann"},
                               {"kind", "password"}}),
              kPassword);

    runs.push_back(Tessaline(kSend));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    std::vector<std::string> queued = kSend;
    queued.push_back("--queue");
    runs.push_back(Tessaline(queued));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    // Under the sanitizers, LeakSanitizer (GCC 12) crashes in its own tracer
    // ("Tracer caught signal 11") while scanning the thread-local storage at the
    // exit of a queue send started from here that went through STARTTLS, with or
    // without the keychain (every run here; not from a shell): no leak check for
    // this one run. Without the TLS scan (use_tls=0) GLib's per-thread data reads
    // as leaked instead.
    runs.push_back(Tessaline({"queue", "send"}, "", {{"LSAN_OPTIONS", "detect_leaks=0"}}));
    EXPECT_EQ(runs.back().status, 0) << runs.back().err;
    EXPECT_EQ(sink.Received().size(), 2u);
    EXPECT_EQ(sink.Logins(), (std::vector<std::string>{"LOGIN ann ok", "LOGIN ann ok"}));

    runs.push_back(Tessaline({"logout"}));
    EXPECT_EQ(runs.back().status, 0) << runs.back().err;
    EXPECT_THAT(runs.back().out, HasSubstr("removed the password and sign-in kept for ann at 127.0.0.1"));
    EXPECT_EQ(keychain.Everything().find(kPassword), std::string::npos);
    runs.push_back(Tessaline(kSend));
    EXPECT_EQ(runs.back().status, 78);
    EXPECT_THAT(runs.back().err, HasSubstr("wants a password for ann"));

    const std::string tree = ReadFile(env.PrefsFile());
    EXPECT_THAT(tree, Not(HasSubstr(kPassword)));
    for (const Outcome& o : runs)
        EXPECT_THAT(o.out + o.err, Not(HasSubstr(kPassword)));
}

// Without a Secret Service the password is refused with the reason, and nothing of
// it is written anywhere: the server itself is stored, its password is not.
TEST(LoginTool, WithoutAKeychainThePasswordIsKeptNowhere)
{
    ScopedTestEnv env(true);   // names a session bus that is not there
    TestCertificates certs;
    AiosmtpdPeer sink;
    const Outcome r = Tessaline(SetServer(sink, certs), std::string(kPassword) + "\n");
    EXPECT_EQ(r.status, 73);
    EXPECT_THAT(r.err, HasSubstr("the password cannot be kept: the system keychain (the Secret Service) cannot be "
                                 "used: "));
    EXPECT_THAT(ReadFile(env.PrefsFile()), Not(HasSubstr(kPassword)));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(kPassword)));
    EXPECT_EQ(Tessaline({"server", "set", "127.0.0.1", "25", "1", "--remember-password"}).status, 64);
}

#endif
