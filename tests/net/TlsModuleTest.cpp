// TLS as a module opened at the first handshake: the one the build makes serves,
// and a missing one is refused with a sentence that names where it was looked for.
#include "net/TlsModule.h"

#include <gtest/gtest.h>

#ifdef TESSALINE_TLS_ON_DEMAND

using tessaline::net::OpenTlsModule;

TEST(TlsModule, TheBuiltOneServesAndAMissingOneIsRefusedByItsPath)
{
    std::string why;
    const std::string file = std::string(tessaline::net::kTlsModuleDirectory) + "/" + tessaline::net::kTlsModule;
    const tessaline::net::TlsModule* layer = OpenTlsModule(file, why);
    ASSERT_NE(layer, nullptr) << why;
    EXPECT_EQ(std::string(layer->openSslVersion()).rfind("OpenSSL ", 0), 0u);
    EXPECT_EQ(tessaline::net::Tls(why), layer);

    EXPECT_EQ(OpenTlsModule("tessaline-modules/libtessaline-absent.so", why), nullptr);
    EXPECT_EQ(why.rfind("TLS is not available: the library's TLS module ", 0), 0u) << why;
    EXPECT_NE(why.find("/tessaline-modules/libtessaline-absent.so"), std::string::npos) << why;
}

#endif
