#include "signin/CredentialStore.h"

#include "Keychain.h"
#include "PrivateKeychain.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

using namespace tessaline::signin;

namespace {

const Account kAnna{"smtp.example.test", 587, "anna@example.test"};

}  // namespace

#ifndef _WIN32

// Each kind of secret, each account and each port is an item of its own; what is
// removed is gone for every kind; the tokens come back as they went.
TEST(CredentialStore, KeepsEachAccountsSecretsApartInTheSecretService)
{
    tessaline::test::PrivateKeychain keychain;
    std::string why;
    ASSERT_TRUE(StorePassword(kAnna, "pass word\xC3\xA9", why)) << why;
    Tokens tokens;
    tokens.access = "ya29.access";
    tokens.refresh = "1//refresh";
    tokens.expiresAt = 1900000000;
    ASSERT_TRUE(StoreTokens(kAnna, tokens, why)) << why;
    Account otherPort = kAnna;
    otherPort.port = 465;
    ASSERT_TRUE(StorePassword(otherPort, "other", why)) << why;

    std::string password;
    bool found = false;
    ASSERT_TRUE(FindPassword(kAnna, &password, &found, why)) << why;
    EXPECT_TRUE(found);
    EXPECT_EQ(password, "pass word\xC3\xA9");
    Tokens back;
    ASSERT_TRUE(FindTokens(kAnna, &back, &found, why)) << why;
    EXPECT_TRUE(found);
    EXPECT_EQ(back.access, "ya29.access");
    EXPECT_EQ(back.refresh, "1//refresh");
    EXPECT_EQ(back.expiresAt, 1900000000);
    // What the keychain's own tool sees: our schema, the attributes, the secret.
    EXPECT_EQ(keychain.Lookup({{"server", "smtp.example.test"}, {"port", "465"}, {"user", "anna@example.test"},
                               {"kind", "password"}}),
              "other");

    // Replacing keeps one item.
    ASSERT_TRUE(StorePassword(kAnna, "newer", why)) << why;
    ASSERT_TRUE(FindPassword(kAnna, &password, &found, why)) << why;
    EXPECT_EQ(password, "newer");

    bool removed = false;
    ASSERT_TRUE(Forget(kAnna, &removed, why)) << why;
    EXPECT_TRUE(removed);
    ASSERT_TRUE(FindPassword(kAnna, &password, &found, why)) << why;
    EXPECT_FALSE(found);
    ASSERT_TRUE(FindTokens(kAnna, &back, &found, why)) << why;
    EXPECT_FALSE(found);
    ASSERT_TRUE(Forget(kAnna, &removed, why)) << why;
    EXPECT_FALSE(removed);
    ASSERT_TRUE(FindPassword(otherPort, &password, &found, why)) << why;
    EXPECT_TRUE(found);

    // A token that would break the stored form is refused, not cut.
    tokens.refresh = "a\nb";
    EXPECT_FALSE(StoreTokens(kAnna, tokens, why));
    EXPECT_NE(why.find("line break"), std::string::npos) << why;
}

// A session without a Secret Service: every call says so, none pretends.
TEST(CredentialStore, RefusesClearlyWithoutASecretService)
{
    tessaline::test::ScopedTestEnv env;   // names a session bus that is not there
    std::string why;
    EXPECT_FALSE(StorePassword(kAnna, "secret", why));
    EXPECT_NE(why.find("the system keychain (the Secret Service) cannot be used"), std::string::npos) << why;
    std::string password;
    bool found = true;
    why.clear();
    EXPECT_FALSE(FindPassword(kAnna, &password, &found, why));
    EXPECT_FALSE(found);
    EXPECT_FALSE(why.empty());
}

TEST(CredentialStore, NamesTheLibraryAMachineLacks)
{
    std::string why;
    EXPECT_TRUE(tessaline::platform::SecretServiceUsable(tessaline::platform::kSecretServiceLibrary, why)) << why;
    EXPECT_FALSE(tessaline::platform::SecretServiceUsable("libsecret-absent.so.0", why));
    EXPECT_NE(why.find("libsecret (libsecret-absent.so.0) cannot be loaded here"), std::string::npos) << why;
    // A library that is there but is not libsecret.
    EXPECT_FALSE(tessaline::platform::SecretServiceUsable("libc.so.6", why));
    EXPECT_NE(why.find("has no secret_password_storev_sync"), std::string::npos) << why;
}

#else

TEST(CredentialStore, KeepsEachAccountsSecretsApartInTheCredentialManager)
{
    std::string why;
    Tokens tokens;
    // Longer than one credential holds (2,560 bytes): stored in parts.
    tokens.access = std::string(3000, 'a');
    tokens.refresh = std::string(2600, 'r');
    tokens.expiresAt = 1900000000;
    ASSERT_TRUE(StoreTokens(kAnna, tokens, why)) << why;
    ASSERT_TRUE(StorePassword(kAnna, "secret", why)) << why;
    Tokens back;
    bool found = false;
    ASSERT_TRUE(FindTokens(kAnna, &back, &found, why)) << why;
    ASSERT_TRUE(found);
    EXPECT_EQ(back.access, tokens.access);
    EXPECT_EQ(back.refresh, tokens.refresh);
    // A shorter one after it leaves no part of the longer behind.
    tokens.access = "short";
    tokens.refresh = "r";
    ASSERT_TRUE(StoreTokens(kAnna, tokens, why)) << why;
    ASSERT_TRUE(FindTokens(kAnna, &back, &found, why)) << why;
    EXPECT_EQ(back.access, "short");
    EXPECT_EQ(back.refresh, "r");
    bool removed = false;
    ASSERT_TRUE(Forget(kAnna, &removed, why)) << why;
    EXPECT_TRUE(removed);
    std::string password;
    ASSERT_TRUE(FindPassword(kAnna, &password, &found, why)) << why;
    EXPECT_FALSE(found);
}

#endif
