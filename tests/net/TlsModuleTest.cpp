// TLS as a module opened at the first handshake: the one the build makes serves,
// and a missing one is refused with a sentence that names where it was looked for.
#include "net/TlsModule.h"

#include <gtest/gtest.h>

#ifdef TESSALINE_TLS_ON_DEMAND

#include <dlfcn.h>
#include <elf.h>

#include <fstream>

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

#ifdef TESSALINE_TLS_ON_DEMAND

// A module opened while the program runs gets its thread-local storage allocated
// at each thread's first use (dynamic TLS), which GCC 12's leak checker can misread
// and crash on at exit, by luck of where the block lands. The module has none.
TEST(TlsModule, CarriesNoThreadLocalStorage)
{
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&OpenTlsModule), &info), 0);
    std::string file = info.dli_fname;
    file = file.substr(0, file.rfind('/') + 1) + tessaline::net::kTlsModuleDirectory + "/" + tessaline::net::kTlsModule;
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    Elf64_Ehdr header{};
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(&header), sizeof header)) << file;
    ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64) << file;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        in.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(&segment), sizeof segment)) << file;
        EXPECT_NE(segment.p_type, static_cast<Elf64_Word>(PT_TLS)) << file << ": a thread_local in the module";
    }
}

#endif
