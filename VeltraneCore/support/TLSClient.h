#pragma once

// Client-side TLS shared by the HTTPS transport and the WebSocket connection. Peers are always
// verified against the system roots and the host name; shipped code has no way to turn that off. Tests
// pass one extra trust anchor (a CA made at run time) through the constructor of the transport under
// test, never through the environment.

#include <memory>
#include <optional>
#include <string>

#include "VeltraneCore/support/Error.h"

struct ssl_st;

namespace boost::asio::ssl {
class context;
}

namespace veltrane {

// A TLS client context could not be made.
class TLSClientError final : public Error {
public:
    enum class Case {
        contextUnavailable,     // OpenSSL refused to make or configure the context
        unreadableTrustAnchor,  // the extra trust anchor is not a readable PEM certificate
    };

    explicit TLSClientError(Case c)
        : Error(c == Case::contextUnavailable ? "The TLS client could not be set up"
                                              : "The extra TLS trust anchor could not be read"),
          case_(c) {}
    Case errorCase() const noexcept { return case_; }

private:
    Case case_;
};

// A TLS 1.2+ client context that verifies the peer against the system roots and, when given, the
// extra PEM certificate(s). Throws TLSClientError.
std::shared_ptr<boost::asio::ssl::context> makeClientTLSContext(
    const std::optional<std::string>& extraTrustAnchorPEM = std::nullopt);

// The process's one context that trusts the system roots only, made at the first call (reading the
// roots takes tens of milliseconds) and shared from then on; any thread may call it, a call during the
// making waits for it. Throws TLSClientError, at every call, when it could not be made.
std::shared_ptr<boost::asio::ssl::context> systemTLSContext();

// The system roots file as OpenSSL's default lookup chooses it: the file SSL_CERT_FILE names (read with
// secure_getenv, so a privileged process never trusts its caller's choice), else the built-in path.
std::string systemRootsFilePath();

// Prepares one connection for `host`: server name indication for host names, and verification of
// the certificate's name (or IP address for an IP literal). Returns false when OpenSSL refuses.
bool prepareClientTLS(ssl_st* ssl, const std::string& host);

} // namespace veltrane
