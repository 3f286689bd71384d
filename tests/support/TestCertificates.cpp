#include "TestCertificates.h"

#include "RealSmtpPeer.h"
#include "TestEnv.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace tessaline {
namespace test {

namespace {

// openssl is started directly, without a shell, so that a Windows test program
// under wine reaches it on the Linux side as well.
void Run(const std::vector<std::string>& args)
{
    int rc = -1;
    const std::string said = RunLinuxProgram(TESSALINE_TEST_OPENSSL, args, std::string(), &rc, true);
    if (rc != 0) {
        std::string command = "openssl";
        for (const std::string& a : args)
            command += " " + a;
        throw std::runtime_error("openssl failed: " + command + "\n" + said);
    }
}

// Elliptic-curve keys: made in milliseconds, where RSA keys would slow every test.
std::vector<std::string> NewKey(std::vector<std::string> more)
{
    std::vector<std::string> args = {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void MakeCa(const std::string& dir, const std::string& name, const std::string& subject)
{
    Run(NewKey({"-x509", "-days", "2", "-subj", "/CN=" + subject, "-keyout", dir + "/" + name + ".key", "-out",
                dir + "/" + name + ".pem", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"}));
}

void MakeServer(const std::string& dir, const std::string& name, const std::string& subject,
                const std::string& altNames, const char* days = "2")
{
    const std::string base = dir + "/" + name;
    {
        std::ofstream ext(base + ".ext");
        ext << "subjectAltName=" << altNames << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    }
    Run(NewKey({"-subj", "/CN=" + subject, "-keyout", base + ".key", "-out", base + ".csr"}));
    Run({"x509", "-req", "-days", days, "-in", base + ".csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
         "-CAcreateserial", "-extfile", base + ".ext", "-out", base + ".pem"});
}

}  // namespace

TestCertificates::TestCertificates()
{
    itsDir = MakeTemporaryDirectory("tessaline-certs-");
    try {
        MakeCa(itsDir, "ca", "Tessaline Test CA");
        MakeCa(itsDir, "other-ca", "Another Test CA");
        MakeServer(itsDir, "server", "localhost", "DNS:localhost,IP:127.0.0.1");
        MakeServer(itsDir, "elsewhere", "elsewhere.test", "DNS:elsewhere.test");
        MakeServer(itsDir, "expired", "localhost", "DNS:localhost,IP:127.0.0.1", "-1");   // ended yesterday
    } catch (...) {
        // No destructor runs for an object that was never made.
        std::error_code ec;
        std::filesystem::remove_all(itsDir, ec);
        throw;
    }
}

TestCertificates::~TestCertificates()
{
    std::error_code ec;
    std::filesystem::remove_all(itsDir, ec);
}

}  // namespace test
}  // namespace tessaline
