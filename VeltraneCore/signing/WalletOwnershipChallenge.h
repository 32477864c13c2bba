#pragma once

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace veltrane {

// Proof that the connected wallet controls its address, valid until ten minutes after the challenge was
// issued.
struct WalletOwnershipProof {
    WalletConnection connection;
    NetworkEnvironment environment;
    std::uint64_t validUntil;

    bool operator==(const WalletOwnershipProof&) const = default;
};

// Typed data with a fresh 32-byte random nonce and a two-minute window that the connected wallet signs
// to prove it controls its address; nothing is sent to the venue. Times are milliseconds on the
// caller's clock.
class WalletOwnershipChallenge {
public:
    // The application's web domain, written into every challenge and hashed into its digest.
    static constexpr std::string_view appDomain = "veltranex.app";

    // Throws WalletError::invalid "Invalid authentication clock" (now above 2^64 - 1 - 600000) or
    // "Unable to create a wallet ownership challenge" (the random source failed).
    WalletOwnershipChallenge(WalletConnection connection, NetworkEnvironment environment, std::uint64_t now);

    // A challenge with a given nonce, for known-answer checks.
    static WalletOwnershipChallenge withNonce(WalletConnection connection, NetworkEnvironment environment,
                                              std::uint64_t now, const std::array<std::uint8_t, 32>& nonce);

    const WalletConnection& connection() const noexcept { return connection_; }
    NetworkEnvironment environment() const noexcept { return environment_; }
    const std::array<std::uint8_t, 32>& nonce() const noexcept { return nonce_; }
    std::uint64_t issuedAt() const noexcept { return issuedAt_; }
    std::uint64_t expiresAt() const noexcept { return expiresAt_; }

    // The "eth_signTypedData_v4" document: every leaf a JSON string.
    JSONValue typedData() const;
    // Its EIP-712 digest.
    EthereumSigning::Word digest() const;

    // Checks the connection (unchanged), the window (issuedAt <= now < expiresAt) and the signer, in
    // that order, and gives the proof. Throws WalletError::invalid with the fixed texts; recovery
    // failures pass through.
    WalletOwnershipProof verify(const WalletSignature& signature, const std::optional<WalletConnection>& current,
                                std::uint64_t now) const;

private:
    WalletOwnershipChallenge(WalletConnection connection, NetworkEnvironment environment, std::uint64_t now,
                             const std::array<std::uint8_t, 32>* nonce);

    WalletConnection connection_;
    NetworkEnvironment environment_;
    std::array<std::uint8_t, 32> nonce_{};
    std::uint64_t issuedAt_;
    std::uint64_t expiresAt_;
};

} // namespace veltrane
