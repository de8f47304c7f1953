/*
 * Builds a small certificate hierarchy with OpenSSL and writes it as PEM files.
 * MakeTestCertificates makes the CA first, then walks a table of leaves, each with its own key and
 * signed by the CA or by itself. MakeCert fills in and signs one certificate, and WritePair stores
 * it next to its key. Smart pointers with OpenSSL's free functions release everything on an early
 * return. The first failure ends the run with false and may leave earlier files in the folder.
 */
#include "test_certificates.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace zep::testing {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr MakeKey() { return KeyPtr(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

// OpenSSL parses value in the syntax of its configuration files. The context tells it which
// certificates are subject and issuer, which a value such as "hash" needs to find the subject's
// key.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so ext is freed whether or not adding worked.
    X509_EXTENSION_free(ext);
    return ok;
}

// Validity in seconds from now; issuer NULL makes it self-signed.
CertPtr MakeCert(EVP_PKEY* key, const char* commonName, const char* altNames, bool isCa,
                 long notBefore, long notAfter, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    CertPtr cert(X509_new(), &X509_free);
    // The field counts from 0, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate is its own signer, so its subject name has to be filled in before
    // it is copied as the issuer name.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = true;
    if (isCa) {
        // A verifier accepts the CA as an issuer because of CA:TRUE together with keyCertSign.
        ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Clients match the host against the alternative names, so these decide which address a
        // leaf is good for. altNames is only read in this branch, which is why the CA passes
        // nullptr.
        ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        ok = ok && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        ok = ok && AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    }
    // Hashes the public key, so the key must have been set before.
    ok = ok && AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers all the fields above. X509_sign returns the
    // signature's size, hence the test for 0 or less.
    if (!ok || X509_sign(cert.get(), issuer ? issuerKey : key, EVP_sha256()) <= 0)
        return CertPtr(nullptr, &X509_free);
    return cert;
}

// The paths in out are filled in before anything is written, so they are set even when the result
// is false.
bool WritePair(const std::string& folder, const std::string& name, X509* cert, EVP_PKEY* key,
               CertificatePair* out) {
    out->certFile = folder + "/" + name + ".crt";
    out->keyFile = folder + "/" + name + ".key";
    FILE* c = std::fopen(out->certFile.c_str(), "wb");
    FILE* k = std::fopen(out->keyFile.c_str(), "wb");
    // The order of the checks keeps a file that failed to open away from the PEM writers. The key
    // is written without a passphrase, so a server can load it unattended.
    bool ok = c && k && PEM_write_X509(c, cert) == 1 &&
              PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    return ok;
}

}  // namespace

bool MakeTestCertificates(const std::string& folder, TestCertificates* out) {
    constexpr long kDay = 24 * 3600;
    KeyPtr caKey = MakeKey();
    CertPtr ca = MakeCert(caKey.get(), "zep test CA", nullptr, true, -kDay, 30 * kDay, nullptr,
                          nullptr, 1);
    if (!ca) return false;
    CertificatePair caPair;
    if (!WritePair(folder, "ca", ca.get(), caKey.get(), &caPair)) return false;
    out->caFile = caPair.certFile;

    // Apart from its name, each bad leaf differs from "trusted" in one respect: who signed it,
    // which host it names, or its dates. A refusal therefore points to one check. "expired" was
    // valid from three days ago until one day ago.
    struct Leaf {
        const char* name;
        const char* altNames;
        bool selfSigned;
        long notBefore, notAfter;
        CertificatePair* pair;
    } leaves[] = {
        {"trusted", "IP:127.0.0.1,DNS:localhost", false, -kDay, 30 * kDay, &out->trusted},
        {"untrusted", "IP:127.0.0.1,DNS:localhost", true, -kDay, 30 * kDay, &out->untrusted},
        {"wrongname", "DNS:wrong.example", false, -kDay, 30 * kDay, &out->wrongName},
        {"expired", "IP:127.0.0.1,DNS:localhost", false, -3 * kDay, -kDay, &out->expired},
    };
    // The CA has serial 1; counting on from 2 keeps issuer and serial unique for each certificate.
    long serial = 2;
    for (const auto& leaf : leaves) {
        KeyPtr key = MakeKey();
        CertPtr cert = leaf.selfSigned
                           ? MakeCert(key.get(), leaf.name, leaf.altNames, false, leaf.notBefore,
                                      leaf.notAfter, nullptr, nullptr, serial++)
                           : MakeCert(key.get(), leaf.name, leaf.altNames, false, leaf.notBefore,
                                      leaf.notAfter, ca.get(), caKey.get(), serial++);
        if (!cert || !WritePair(folder, leaf.name, cert.get(), key.get(), leaf.pair)) return false;
    }
    return true;
}

}  // namespace zep::testing
