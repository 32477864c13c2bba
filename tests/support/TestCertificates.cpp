/*
 * Makes X.509 certificates in memory with OpenSSL, so that TLS tests need no certificate files.
 * The constructor creates a P-256 key and a self-signed authority certificate; issue() makes a new
 * key and a leaf certificate signed with the authority's key, and makeServerTLSContext() loads the
 * resulting PEM texts into an Asio context. The helpers return raw OpenSSL objects that their
 * caller must free: Key does so for the authority, issue() for each leaf.
 */
#include "tests/support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>

namespace veltrane::test {

namespace {

// OpenSSL reports failure through return values; this turns a failed one into an exception naming
// the step.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation");
    return key;
}

std::string toPEM(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_X509(bio, cert) == 1, "write certificate");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    // The data pointer refers to the BIO's own buffer, which has no terminating NUL: copy by size,
    // and before BIO_free.
    std::string out(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return out;
}

std::string toPEM(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // With no cipher given the key is written unencrypted, so it loads without a passphrase.
    check(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return out;
}

// `value` uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context names both
// certificates because some values are computed from them: "hash" from the subject's public key,
// which must be set already, and "keyid:always" from the issuer's key identifier. X509_add_ext
// stores a copy, so the extension is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* newCertificate(EVP_PKEY* subjectKey, const std::string& commonName) {
    X509* cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit, so 0xff becomes 0x7f and the serial number fits 16 bytes as a positive
    // integer.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, subjectKey);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return cert;
}

} // namespace

struct TestCertificateAuthority::Key {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // Both free functions accept null, so a Key left half filled by an exception in the
    // authority's constructor is still released.
    ~Key() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

TestCertificateAuthority::TestCertificateAuthority() : key_(std::make_unique<Key>()) {
    key_->key = newKey();
    key_->cert = newCertificate(key_->key, "VeltraneX Test CA");
    X509_set_issuer_name(key_->cert, X509_get_subject_name(key_->cert));
    addExtension(key_->cert, key_->cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(key_->cert, key_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(key_->cert, key_->cert, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the issuer and the extensions; X509_sign
    // returns 0 on failure.
    check(X509_sign(key_->cert, key_->key, EVP_sha256()) > 0, "sign CA");
    certificatePEM_ = toPEM(key_->cert);
}

// Defined here, where Key is complete, as the unique_ptr's deleter requires.
TestCertificateAuthority::~TestCertificateAuthority() = default;

TestCertificate TestCertificateAuthority::issue(const std::vector<std::string>& dnsNames,
                                                const std::vector<std::string>& ipAddresses) const {
    EVP_PKEY* key = newKey();
    X509* cert = newCertificate(key, dnsNames.empty() ? "test server" : dnsNames.front());
    X509_set_issuer_name(cert, X509_get_subject_name(key_->cert));
    // Collects the names as one comma-separated value, such as "DNS:a.test,DNS:b.test"; with both
    // lists empty the extension is left out.
    std::string san;
    auto addName = [&san](std::string_view kind, const std::string& value) {
        if (!san.empty()) {
            san += ',';
        }
        san.append(kind).append(value);
    };
    for (const auto& dns : dnsNames) {
        addName("DNS:", dns);
    }
    for (const auto& ip : ipAddresses) {
        addName("IP:", ip);
    }
    addExtension(cert, key_->cert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, key_->cert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert, key_->cert, NID_ext_key_usage, "serverAuth");
    addExtension(cert, key_->cert, NID_authority_key_identifier, "keyid:always");
    if (!san.empty()) {
        addExtension(cert, key_->cert, NID_subject_alt_name, san);
    }
    check(X509_sign(cert, key_->key, EVP_sha256()) > 0, "sign leaf");
    TestCertificate out{toPEM(cert), toPEM(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

const TestCertificateAuthority& TestCertificateAuthority::shared() {
    // Initialized on the first call, even when several threads arrive together; if the constructor
    // throws, the next call tries again.
    static const TestCertificateAuthority authority;
    return authority;
}

std::shared_ptr<boost::asio::ssl::context> makeServerTLSContext(const TestCertificate& certificate) {
    namespace ssl = boost::asio::ssl;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->use_certificate_chain(boost::asio::buffer(certificate.certificatePEM));
    context->use_private_key(boost::asio::buffer(certificate.privateKeyPEM), ssl::context::pem);
    return context;
}

} // namespace veltrane::test
