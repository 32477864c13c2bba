#pragma once

// A reviewed USDC deposit over CCTP v2, immutable once made and the one source of every byte the
// wallet is asked to sign or send: on the allowance route an ERC-20 approval of exactly the amount to
// TokenMessengerV2 and the `depositForBurnWithHook` burn; on the signature route (Arbitrum only) the
// EIP-3009 `ReceiveWithAuthorization` typed data and the `batchDepositForBurnWithAuth` call to the
// venue's deposit contract. Every burn mints to the CCTP forwarder on the venue's EVM with the
// forwarding hook of the owner and balance.
//
// Two clocks: `reviewedAt` is the receipt clock's reading at creation and ages the review (a wall
// clock set back cannot make an old review young); `createdAt` is the wall clock and only sets
// `validBefore`, which the token contract judges.

#include "VeltraneCore/funding/CCTPFeeQuote.h"
#include "VeltraneCore/funding/CCTPRoute.h"
#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WalletTransaction.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"

#include <boost/uuid/uuid.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

class Clock;

enum class CCTPAuthorization {
    signature,  // EIP-3009 authorisation and one deposit-contract call (Arbitrum only)
    allowance,  // ERC-20 approval when the allowance is short, then the burn
};

class CCTPDepositIntent {
public:
    using Nonce = std::array<std::uint8_t, 32>;

    static constexpr std::uint64_t kMinimumUnits = 5'000'000;  // 5 USDC
    static constexpr std::uint64_t kValiditySeconds = 300;

    // Creates the intent, checking in this order: the owner is "0x" and 40 hex digits ("Connect the
    // depositing wallet first"); the quote is valid for the environment and network at the clock's
    // receipt reading; the signature route only on Arbitrum ("This source network requires a USDC
    // allowance and burn transaction"); the route's CCTP addresses it calls are configured (the
    // "not configured" text); the amount (FundingIntent::normalize with 6 decimals, then
    // ReviewDecimal) is at least 5 USDC, whole in base units within 64 bits and above the quoted total
    // fee ("Enter at least 5 USDC, exceeding the quoted CCTP fee."); the nonce, given or drawn from the
    // secure random source, is 32 bytes; the wall clock is not before 1970 ("Invalid deposit
    // authorization date"); then the hook. Every refusal is WalletError::invalid unless passed through.
    static CCTPDepositIntent make(std::string_view owner, std::string_view amount, NetworkEnvironment environment,
                                  FundingSource source, USDCSourceNetwork sourceNetwork,
                                  CCTPAuthorization authorization, const CCTPFeeQuote& quote,
                                  std::optional<Bytes> nonce, const Clock& clock,
                                  std::shared_ptr<const FundingConfiguration> configuration =
                                      FundingConfiguration::shipped());

    const boost::uuids::uuid& id() const noexcept { return id_; }
    const std::string& owner() const noexcept { return owner_; }
    const std::string& amount() const noexcept { return amount_; }  // canonical decimal text
    std::uint64_t units() const noexcept { return units_; }
    const CCTPRoute& route() const noexcept { return route_; }
    FundingSource source() const noexcept { return source_; }
    CCTPAuthorization authorization() const noexcept { return authorization_; }
    std::uint64_t feeUnits() const noexcept { return feeUnits_; }
    const Nonce& authorizationNonce() const noexcept { return nonce_; }
    std::uint64_t validBefore() const noexcept { return validBefore_; }   // Unix seconds
    std::int64_t createdAt() const noexcept { return createdAt_; }       // wall-clock milliseconds
    double reviewedAt() const noexcept { return reviewedAt_; }           // receipt-clock seconds
    const Bytes& hook() const noexcept { return hook_; }

    Decimal fee() const;       // feeUnits in USDC
    Decimal received() const;  // (units - feeUnits) in USDC: the least credited

    // approve(TokenMessengerV2, units) sent to the USDC contract (68 bytes of call data). Allowance
    // route only, else "This deposit review does not authorize an ERC-20 approval".
    WalletTransaction approvalTransaction() const;
    // depositForBurnWithHook to TokenMessengerV2 (356 bytes). Allowance route only, else "This deposit
    // review requires its USDC authorization signature".
    WalletTransaction burnTransaction() const;
    // The EIP-712 typed data of the ReceiveWithAuthorization message for the wallet.
    JSONValue typedData() const;
    // Its 32-byte digest.
    EthereumSigning::Word digest() const;
    // batchDepositForBurnWithAuth to the deposit contract (580 bytes). Signature route only, else "This
    // deposit uses an ERC-20 allowance, not a USDC signature"; a signature by anyone but the owner, or
    // with r or s not hex, fails with "Deposit authorization does not match the sending wallet".
    WalletTransaction transaction(const WalletSignature& signature) const;

    // Throws "Deposit account, chain or preview changed. Prepare a fresh CCTP review." unless the
    // connection is the owner's on the route's chain, the review's age on the receipt clock is at least
    // 0 and below `maximumAge` seconds, and the wall clock is still before `validBefore`.
    void validate(const WalletConnection& connection, double maximumAge, const Clock& clock) const;

private:
    CCTPDepositIntent(CCTPRoute route) : route_(std::move(route)) {}

    std::uint64_t finalityThreshold() const;

    boost::uuids::uuid id_{};
    std::string owner_;
    std::string amount_;
    std::uint64_t units_ = 0;
    CCTPRoute route_;
    FundingSource source_ = FundingSource::perp;
    CCTPAuthorization authorization_ = CCTPAuthorization::allowance;
    std::uint64_t feeUnits_ = 0;
    Nonce nonce_{};
    std::uint64_t validBefore_ = 0;
    std::int64_t createdAt_ = 0;
    double reviewedAt_ = 0;
    Bytes hook_;
};

} // namespace veltrane
