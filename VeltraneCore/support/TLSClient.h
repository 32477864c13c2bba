#pragma once

// Client-side TLS shared by the HTTPS transport and the WebSocket connection. Peers are always
// verified against the system roots and the host name; shipped code has no way to turn that off. Tests
// pass one extra trust anchor (a CA made at run time) through the constructor of the transport under
// test, never through the environment.

#include <memory>
#include <optional>
#include <string>

struct ssl_st;

namespace boost::asio::ssl {
class context;
}

namespace veltrane {

// A TLS 1.2+ client context that verifies the peer against the system roots and, when given, the
// extra PEM certificate(s). Throws veltrane::Error when the extra anchor cannot be read.
std::shared_ptr<boost::asio::ssl::context> makeClientTLSContext(
    const std::optional<std::string>& extraTrustAnchorPEM = std::nullopt);

// Prepares one connection for `host`: server name indication for host names, and verification of
// the certificate's name (or IP address for an IP literal). Returns false when OpenSSL refuses.
bool prepareClientTLS(ssl_st* ssl, const std::string& host);

} // namespace veltrane
