#pragma once

// Where the order-by-order (L4) stream comes from: one outside market-data provider reached over gRPC
// with TLS on port 10000 of a host under the provider's domain, and the token that the provider wants
// in every call. Both are immutable values, checked once when they are made.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

// Why an endpoint, a token or the provider's domains cannot be used. No payload: the settings surface
// shows its own text per case, so the description is only a developer's label and never quotes input.
class ProviderL4ConfigurationError final : public Error {
public:
    enum class Case {
        invalidEndpoint,      // the endpoint text breaks a rule of its form
        environmentMismatch,  // a well-formed host outside the provider domain of the chosen network
        invalidCredential,    // the token breaks the token rule
        notConfigured,        // the provider domain of the chosen network has not been set
    };

    explicit ProviderL4ConfigurationError(Case c);
    Case errorCase() const noexcept { return case_; }
    bool operator==(const ProviderL4ConfigurationError& other) const noexcept { return case_ == other.case_; }

    static ProviderL4ConfigurationError invalidEndpoint() { return ProviderL4ConfigurationError(Case::invalidEndpoint); }
    static ProviderL4ConfigurationError environmentMismatch() {
        return ProviderL4ConfigurationError(Case::environmentMismatch);
    }
    static ProviderL4ConfigurationError invalidCredential() {
        return ProviderL4ConfigurationError(Case::invalidCredential);
    }
    static ProviderL4ConfigurationError notConfigured() { return ProviderL4ConfigurationError(Case::notConfigured); }

private:
    Case case_;
};

// The provider's domain per network, as settings: each a text that begins with a dot (".example.net"),
// which every accepted host must end with. No provider is built in; until a network's domain is set,
// endpoints of that network are refused with notConfigured.
struct ProviderL4Domains {
    std::string mainnet;
    std::string testnet;

    // The domain of `environment`, or empty when it is not set or is not a dot followed by host labels.
    std::string_view suffix(NetworkEnvironment environment) const noexcept;

    bool operator==(const ProviderL4Domains&) const = default;
};

// A validated provider endpoint: the network, the lower-cased host and the port (always 10000).
class ProviderL4Configuration {
public:
    static constexpr std::uint16_t kPort = 10000;
    static constexpr std::size_t kMaximumEndpointBytes = 300;

    // Reads the user's endpoint text (a host, optionally with "grpcs://" before it and ":10000" after
    // it; nothing is trimmed). Throws ProviderL4ConfigurationError: notConfigured when `domains` has no
    // usable domain for `environment`, invalidEndpoint for a text that is not such an endpoint,
    // environmentMismatch for a host outside that network's domain.
    ProviderL4Configuration(NetworkEnvironment environment, std::string_view endpoint, const ProviderL4Domains& domains);

    NetworkEnvironment environment() const noexcept { return environment_; }
    const std::string& host() const noexcept { return host_; }
    std::uint16_t port() const noexcept { return port_; }
    // The host, ":" and the port: the persisted endpoint text and the HTTP/2 authority.
    std::string authority() const;

    bool operator==(const ProviderL4Configuration&) const = default;

private:
    NetworkEnvironment environment_;
    std::string host_;
    std::uint16_t port_ = kPort;
};

// The provider token, sent as the "x-token" header of every stream call. It is a secret: no printed
// form of the credential shows it, nothing here logs it or puts it in an error, and every buffer that
// held it is overwritten with zeros when the credential lets it go (also when the token is refused).
class ProviderL4Credential {
public:
    static constexpr std::size_t kMaximumTokenBytes = 4096;
    static constexpr std::string_view kRedactedDescription = "ProviderL4Credential([redacted])";

    // 1 to 4096 bytes, each printable ASCII without the space (0x21 to 0x7E); kept exactly as given
    // (never trimmed). Throws ProviderL4ConfigurationError invalidCredential.
    explicit ProviderL4Credential(std::string token);
    ~ProviderL4Credential();
    ProviderL4Credential(const ProviderL4Credential& other) = default;
    ProviderL4Credential(ProviderL4Credential&& other) noexcept;
    ProviderL4Credential& operator=(const ProviderL4Credential& other);
    ProviderL4Credential& operator=(ProviderL4Credential&& other) noexcept;

    // Whether `token` would be accepted, without keeping it anywhere.
    static bool isValidToken(std::string_view token) noexcept;

    // The token as entered: for the call's request header only.
    const std::string& metadataValue() const noexcept { return token_; }

    // "ProviderL4Credential([redacted])", for logs and debugging.
    std::string description() const { return std::string(kRedactedDescription); }

    bool operator==(const ProviderL4Credential&) const = default;

private:
    std::string token_;
};

// Printing a credential prints only its redacted description.
std::ostream& operator<<(std::ostream& out, const ProviderL4Credential& credential);

} // namespace veltrane
