#include "TestCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tessaline {
namespace test {

namespace {

void Run(const std::string& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("openssl failed: " + command);
}

// Elliptic-curve keys: made in milliseconds, where RSA keys would slow every test.
const char kNewKey[] = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

void MakeCa(const std::string& dir, const std::string& name, const std::string& subject)
{
    Run(std::string(kNewKey) + " -x509 -days 2 -subj '/CN=" + subject + "' -keyout '" + dir + "/" + name +
        ".key' -out '" + dir + "/" + name + ".pem' -addext 'basicConstraints=critical,CA:TRUE'" +
        " -addext 'keyUsage=critical,keyCertSign,cRLSign'");
}

void MakeServer(const std::string& dir, const std::string& name, const std::string& subject,
                const std::string& altNames)
{
    const std::string base = dir + "/" + name;
    {
        std::ofstream ext(base + ".ext");
        ext << "subjectAltName=" << altNames << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    }
    Run(std::string(kNewKey) + " -subj '/CN=" + subject + "' -keyout '" + base + ".key' -out '" + base + ".csr'");
    Run("openssl x509 -req -days 2 -in '" + base + ".csr' -CA '" + dir + "/ca.pem' -CAkey '" + dir +
        "/ca.key' -CAcreateserial -extfile '" + base + ".ext' -out '" + base + ".pem'");
}

}  // namespace

TestCertificates::TestCertificates()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaline-certs-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a directory for the certificates");
    itsDir = pattern;
    MakeCa(itsDir, "ca", "Tessaline Test CA");
    MakeCa(itsDir, "other-ca", "Another Test CA");
    MakeServer(itsDir, "server", "localhost", "DNS:localhost,IP:127.0.0.1");
    MakeServer(itsDir, "elsewhere", "elsewhere.test", "DNS:elsewhere.test");
}

TestCertificates::~TestCertificates()
{
    std::error_code ec;
    std::filesystem::remove_all(itsDir, ec);
}

}  // namespace test
}  // namespace tessaline
