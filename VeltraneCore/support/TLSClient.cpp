#include "VeltraneCore/support/TLSClient.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/system_error.hpp>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <variant>
#include <vector>


namespace veltrane {
namespace {

// The certificates and revocation lists of the system's roots file. OpenSSL reads and decodes the whole
// file for every context it sets up with the default paths, about 50 ms for Debian's 144 roots; every
// client with an extra anchor makes a context of its own, so the file is read once per version of it
// (its path, as SSL_CERT_FILE may name another, and its identity, size and change time) and its
// objects added to each new context's store.
class SystemRootsFile {
public:
    ~SystemRootsFile() {
        for (X509* certificate : certificates_) X509_free(certificate);
        for (X509_CRL* list : revocations_) X509_CRL_free(list);
    }

    static std::shared_ptr<const SystemRootsFile> current() {
        const std::string path = systemRootsFilePath();
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) return std::make_shared<SystemRootsFile>();
        static std::mutex lock;
        static std::shared_ptr<const SystemRootsFile> kept;
        const std::lock_guard<std::mutex> guard(lock);
        if (kept && kept->path_ == path && kept->device_ == status.st_dev && kept->inode_ == status.st_ino &&
            kept->size_ == status.st_size && kept->changed_.tv_sec == status.st_ctim.tv_sec &&
            kept->changed_.tv_nsec == status.st_ctim.tv_nsec) {
            return kept;
        }
        auto read = std::make_shared<SystemRootsFile>();
        read->path_ = path;
        read->device_ = status.st_dev;
        read->inode_ = status.st_ino;
        read->size_ = status.st_size;
        read->changed_ = status.st_ctim;
        read->load();
        kept = read;
        return kept;
    }

    // Adds the file's objects, then the lazy directory and store lookups the default paths set up.
    void addTo(X509_STORE* store) const {
        for (X509* certificate : certificates_) X509_STORE_add_cert(store, certificate);
        for (X509_CRL* list : revocations_) X509_STORE_add_crl(store, list);
        if (X509_LOOKUP* directory = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir())) {
            X509_LOOKUP_add_dir(directory, nullptr, X509_FILETYPE_DEFAULT);
        }
        if (X509_LOOKUP* named = X509_STORE_add_lookup(store, X509_LOOKUP_store())) {
            X509_LOOKUP_add_store(named, nullptr);
        }
        // A missing directory or store is no error here, as with the default paths.
        ERR_clear_error();
    }

private:
    // All or nothing, as OpenSSL's own reading of the file: a damaged file adds no root.
    void load() {
        BIO* file = BIO_new_file(path_.c_str(), "r");
        if (!file) {
            ERR_clear_error();
            return;
        }
        STACK_OF(X509_INFO)* items = PEM_X509_INFO_read_bio(file, nullptr, nullptr, nullptr);
        BIO_free(file);
        if (!items) {
            ERR_clear_error();
            return;
        }
        for (int index = 0; index < sk_X509_INFO_num(items); ++index) {
            X509_INFO* item = sk_X509_INFO_value(items, index);
            if (item->x509 && X509_up_ref(item->x509) == 1) certificates_.push_back(item->x509);
            if (item->crl && X509_CRL_up_ref(item->crl) == 1) revocations_.push_back(item->crl);
        }
        sk_X509_INFO_pop_free(items, X509_INFO_free);
    }

    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t size_ = 0;
    timespec changed_{};
    std::vector<X509*> certificates_;
    std::vector<X509_CRL*> revocations_;
};

} // namespace

std::string systemRootsFilePath() {
    if (const char* named = ::secure_getenv(X509_get_default_cert_file_env())) return named;
    const char* builtIn = X509_get_default_cert_file();
    return builtIn ? builtIn : "";
}

std::shared_ptr<boost::asio::ssl::context> makeClientTLSContext(const std::optional<std::string>& extraTrustAnchorPEM) {
    namespace ssl = boost::asio::ssl;
    std::shared_ptr<ssl::context> context;
    try {
        // The constructor reports OpenSSL's refusal only as a Boost exception.
        context = std::make_shared<ssl::context>(ssl::context::tls_client);
    } catch (const boost::system::system_error&) {
        throw TLSClientError(TLSClientError::Case::contextUnavailable);
    }
    boost::system::error_code ec;
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                         ec);
    if (!ec) {
        context->set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert, ec);
    }
    if (ec) {
        throw TLSClientError(TLSClientError::Case::contextUnavailable);
    }
    // Without readable system roots only the extra anchor (if any) is trusted; every other peer fails
    // verification, so this is not an error here.
    SystemRootsFile::current()->addTo(SSL_CTX_get_cert_store(context->native_handle()));
    if (extraTrustAnchorPEM) {
        ec.clear();
        context->add_certificate_authority(boost::asio::buffer(*extraTrustAnchorPEM), ec);
        if (ec) {
            throw TLSClientError(TLSClientError::Case::unreadableTrustAnchor);
        }
    }
    return context;
}

std::shared_ptr<boost::asio::ssl::context> systemTLSContext() {
    static const std::variant<std::shared_ptr<boost::asio::ssl::context>, std::exception_ptr> made =
        []() -> std::variant<std::shared_ptr<boost::asio::ssl::context>, std::exception_ptr> {
        try {
            return makeClientTLSContext();
        } catch (...) {
            return std::current_exception();
        }
    }();
    if (const auto* error = std::get_if<std::exception_ptr>(&made)) std::rethrow_exception(*error);
    return std::get<std::shared_ptr<boost::asio::ssl::context>>(made);
}

bool prepareClientTLS(ssl_st* ssl, const std::string& host) {
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(host, ec);
    if (!ec) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        return X509_VERIFY_PARAM_set1_ip_asc(param, address.to_string().c_str()) == 1;
    }
    if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
        return false;
    }
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set1_host(ssl, host.c_str()) == 1;
}

} // namespace veltrane
