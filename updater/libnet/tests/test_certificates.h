// Certificates made when a test starts: a test CA, and server certificates for 127.0.0.1 that it
// signed (valid, wrong name, expired) plus one it did not sign.
#pragma once

#include <string>

namespace zep::testing {

struct CertificatePair {
    std::string certFile;
    std::string keyFile;
};

struct TestCertificates {
    std::string caFile;        // to trust as the extra CA file
    CertificatePair trusted;   // 127.0.0.1, signed by the CA
    CertificatePair untrusted; // 127.0.0.1, self-signed
    CertificatePair wrongName; // wrong.example, signed by the CA
    CertificatePair expired;   // 127.0.0.1, signed by the CA, expired yesterday
};

// Writes the files into folder (which must exist); false when OpenSSL fails.
bool MakeTestCertificates(const std::string& folder, TestCertificates* out);

}  // namespace zep::testing
