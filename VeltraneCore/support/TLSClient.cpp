#include "VeltraneCore/support/TLSClient.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <variant>


namespace veltrane {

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
    context->set_default_verify_paths(ec);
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
