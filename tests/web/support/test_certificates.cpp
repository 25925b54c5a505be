/*
 * Creates short-lived X.509 certificates in memory for TLS tests: a self-signed authority, and
 * server certificates signed by it. Both follow the same path: a fresh key, a bare certificate,
 * the issuer name, the extensions and, last, the signature, which covers all that was set before
 * it. The authority keeps its certificate and key only as PEM text, and issuing parses them again
 * on each call, so no OpenSSL object outlives a call. Steps that go through the common check throw
 * a runtime_error on failure.
 */
#include "web/support/test_certificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace Corvane::Testing {

namespace {

// Deleters let the unique pointers release OpenSSL objects even when a later check throws.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation failed");
    return key;
}

std::string KeyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and can be read back without a
    // password.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own memory, so the text must be copied before the BIO is freed.
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

std::string CertPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return pem;
}

Key ReadKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    // Freed before the check, so a throw doesn't leak it.
    BIO_free(bio);
    Check(key != nullptr, "key cannot be read");
    return key;
}

Cert ReadCert(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    Check(cert != nullptr, "certificate cannot be read");
    return cert;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives access to both certificates, which computed values need: "hash" is derived
    // from the subject's key, and "keyid" is looked up in the issuer.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "extension cannot be made");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate without issuer or extensions; the caller adds those. Both times
// are offsets in seconds from now, and negative ones lie in the past.
Cert NewCertificate(EVP_PKEY* key, const std::string& commonName, long fromSeconds,
                    long untilSeconds) {
    Cert cert(X509_new());
    // The field counts from zero, so 2 means version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit, such as 0xFF to 0x7F, keeps the encoded serial within 16 bytes;
    // otherwise a leading zero byte would be added to mark it as positive.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), untilSeconds);
    X509_set_pubkey(cert.get(), key);
    // This name belongs to the certificate, so the entry is added in place and nothing is freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return cert;
}

bool IsIp(const std::string& host) {
    // 16 bytes hold an IPv6 address, the larger of the two forms.
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

TestAuthority::TestAuthority(const std::string& commonName) {
    Key key = NewKey();
    Cert cert = NewCertificate(key.get(), commonName, -3600, 7 * 24 * 3600);
    // Issuer and subject are the same name, as a self-signed certificate requires.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Issue depends on this identifier: its "keyid" extension takes the value from the authority's
    // certificate.
    AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing failed");
    _identity = {CertPem(cert.get()), KeyPem(key.get())};
}

void TestAuthority::WriteCertificate(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << _identity.certificatePem;
    // A file that didn't open also leaves the stream in a failed state, so one check covers
    // opening and writing.
    Check(static_cast<bool>(out), "the CA file cannot be written");
}

// The offsets allow certificates outside their validity: from -7200 s until -3600 s gives one that
// expired an hour ago.
TlsIdentity TestAuthority::Issue(const std::vector<std::string>& hosts, std::chrono::seconds from,
                                 std::chrono::seconds until) const {
    Cert caCert = ReadCert(_identity.certificatePem);
    Key caKey = ReadKey(_identity.keyPem);
    Key key = NewKey();
    Cert cert = NewCertificate(key.get(), hosts.empty() ? "leaf" : hosts.front(),
                               static_cast<long>(from.count()), static_cast<long>(until.count()));
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    std::string names;
    for (const auto& host : hosts) {
        if (!names.empty()) names += ",";
        names += (IsIp(host) ? "IP:" : "DNS:") + host;
    }
    AddExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid");
    // An empty host list gives the common name "leaf" and no alternative names.
    if (!names.empty()) AddExtension(cert.get(), caCert.get(), NID_subject_alt_name, names);
    // Signed with the authority's key, not the new one; X509_sign returns the signature's size, or
    // 0 on failure.
    Check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "signing failed");
    return {CertPem(cert.get()), KeyPem(key.get())};
}

}  // namespace Corvane::Testing
