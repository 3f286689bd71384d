// The kept logins through the C interface: the password in the keychain, the OAuth
// settings, and a sign-in's first steps (what it shows, how it is cancelled, what
// it refuses before anything is asked of a provider).
#include "CapiSupport.h"
#include "PrivateKeychain.h"
#include "TestEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tessaline {
namespace test {
namespace {

using ::testing::HasSubstr;

// The test hands its address to the sign-in as the context, and CancelAtOnce fills it. The
// starting values differ from what the test expects after a call, so a callback that never ran
// cannot pass for one that did.
struct Shown {
    std::string url;
    // Starts true because the test expects false: only a call with a null code clears it.
    bool code = true;
    int calls = 0;
};

// Records what it is shown first, and cancels.
int CancelAtOnce(void* context, const char* url, const char* code)
{
    Shown* shown = static_cast<Shown*>(context);
    // Counts each call but stores only the first, so a second call would leave url and code alone
    // and still fail the check for one call.
    if (shown->calls++ == 0) {
        // A null address becomes an empty string, since a std::string must not be assigned from a
        // null pointer.
        shown->url = url ? url : "";
        shown->code = code != nullptr;
    }
    // Zero asks the sign-in to stop; the test sees it come back as TESSALINE_E_CANCELLED.
    return 0;
}

// Copies the reason, so a later call on the same list cannot change the text being matched.
std::string Reason(tessaline_servers* servers)
{
    return tessaline_last_error(servers);
}

}  // namespace

TEST(CapiSignIn, SettingsAndASignInCancelledWhenShown)
{
    ScopedTestEnv env;   // no keychain on its bus
    tessaline_servers* servers = nullptr;
    ASSERT_EQ(tessaline_servers_new(&servers), TESSALINE_OK);
    ASSERT_EQ(tessaline_servers_set(servers, "smtp.example.test", 587, 1, "starttls", "ann", ""), TESSALINE_OK);
    // The server is written through one list and read back by a new one, so the steps below work
    // on what was stored, not on what the first handle still held.
    tessaline_servers_free(servers);
    ASSERT_EQ(tessaline_servers_new(&servers), TESSALINE_OK);

#ifndef _WIN32
    // The Credential Manager is always there on Windows.
    EXPECT_EQ(tessaline_servers_remember_password(servers, "secret"), TESSALINE_E_SETTINGS);
    EXPECT_THAT(Reason(servers), HasSubstr("the system keychain"));
    EXPECT_EQ(tessaline_servers_has_stored_login(servers), 0);
#endif

    // The plain http address is refused when it is set, before any sign-in is tried.
    EXPECT_EQ(tessaline_servers_set_oauth(servers, "http://id.example.test/auth", "", "", "app", ""),
              TESSALINE_E_SETTINGS);
    EXPECT_THAT(Reason(servers), HasSubstr("must be an https:// address"));
    // Both addresses are right now but the client ID is null, so the next sign-in has just that
    // one gap to report.
    ASSERT_EQ(tessaline_servers_set_oauth(servers, "https://id.example.test/auth", "https://id.example.test/token",
                                          nullptr, nullptr, "mail"),
              TESSALINE_OK);
    Shown shown;
    EXPECT_EQ(tessaline_servers_sign_in(servers, 0, CancelAtOnce, &shown, 5), TESSALINE_E_SETTINGS);
    EXPECT_THAT(Reason(servers), HasSubstr("the OAuth client ID is not set"));
    // The missing ID is found before anything is shown. The same Shown is used again below, so its
    // count must still be 0 here.
    EXPECT_EQ(shown.calls, 0);

    ASSERT_EQ(tessaline_servers_set_oauth(servers, "https://id.example.test/auth", "https://id.example.test/token",
                                          nullptr, "app-1", "mail"),
              TESSALINE_OK);
    // A second argument of 0 takes the way through a browser address with a redirect; 1, further
    // down, takes the one that needs a device authorization URL.
    EXPECT_EQ(tessaline_servers_sign_in(servers, 0, CancelAtOnce, &shown, 5), TESSALINE_E_CANCELLED);
    EXPECT_EQ(shown.calls, 1);
    EXPECT_FALSE(shown.code);
    EXPECT_THAT(shown.url, HasSubstr("https://id.example.test/auth?response_type=code&client_id=app-1"));
    EXPECT_THAT(shown.url, HasSubstr("&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
    // The hint is the user stored with the server at the top of the test.
    EXPECT_THAT(shown.url, HasSubstr("&scope=mail&login_hint=ann"));
    // No device endpoint stored, and none known for this host.
    EXPECT_EQ(tessaline_servers_sign_in(servers, 1, CancelAtOnce, &shown, 5), TESSALINE_E_SETTINGS);
    EXPECT_THAT(Reason(servers), HasSubstr("the OAuth device authorization URL is not set"));
    tessaline_servers_free(servers);
}

TEST(CapiSignIn, APasswordKeptAndForgotten)
{
    ScopedTestEnv env;
#ifndef _WIN32
    // Declared after env, so it is destroyed before it.
    PrivateKeychain keychain;
#endif
    tessaline_servers* servers = nullptr;
    ASSERT_EQ(tessaline_servers_new(&servers), TESSALINE_OK);
    ASSERT_EQ(tessaline_servers_set(servers, "smtp.example.test", 587, 1, "starttls", "ann", ""), TESSALINE_OK);
    tessaline_servers_free(servers);
    ASSERT_EQ(tessaline_servers_new(&servers), TESSALINE_OK);
    ASSERT_EQ(tessaline_servers_remember_password(servers, "secret"), TESSALINE_OK) << Reason(servers);
    EXPECT_EQ(tessaline_servers_has_stored_login(servers), 1);
#ifndef _WIN32
    // Asks the keychain itself, not the library, so the attributes the entry is filed under are
    // checked too; the port is kept as text.
    EXPECT_EQ(keychain.Lookup({{"server", "smtp.example.test"}, {"port", "587"}, {"user", "ann"}, {"kind", "password"}}),
              "secret");
#endif
    ASSERT_EQ(tessaline_servers_forget_login(servers), TESSALINE_OK);
    // Together with the 1 seen before, this shows that forgetting changed the answer.
    EXPECT_EQ(tessaline_servers_has_stored_login(servers), 0);
    tessaline_servers_free(servers);
}

}  // namespace test
}  // namespace tessaline
