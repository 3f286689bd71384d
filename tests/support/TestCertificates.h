// Certificates made at test time with openssl, in a temporary directory of their
// own that goes with the object: a CA, a server certificate it signed for
// 127.0.0.1 and localhost (subjectAltName), the same one expired, one it signed
// for another name only, and a second CA that signed nothing the servers use. Throws std::runtime_error
// when openssl fails, so a test fails loudly.
#ifndef TESSALINE_TEST_TESTCERTIFICATES_H
#define TESSALINE_TEST_TESTCERTIFICATES_H

#include <string>

namespace tessaline {
namespace test {

class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::string CaFile() const { return itsDir + "/ca.pem"; }            // trust this one
    std::string OtherCaFile() const { return itsDir + "/other-ca.pem"; }
    std::string ServerCert() const { return itsDir + "/server.pem"; }    // 127.0.0.1, localhost
    std::string ServerKey() const { return itsDir + "/server.key"; }
    std::string ElsewhereCert() const { return itsDir + "/elsewhere.pem"; }   // elsewhere.test only
    std::string ElsewhereKey() const { return itsDir + "/elsewhere.key"; }
    std::string ExpiredCert() const { return itsDir + "/expired.pem"; }       // 127.0.0.1, localhost; ended
    std::string ExpiredKey() const { return itsDir + "/expired.key"; }

private:
    std::string itsDir;
};

}  // namespace test
}  // namespace tessaline

#endif
