#pragma once

// The source chain at one moment, as a reviewed deposit depends on it: the wallet's USDC and native
// balances, the gas price, the gas estimate of the transaction about to be sent, the allowance granted
// to TokenMessengerV2 and a fee quote. Read and validated by the deposit client, and validated again
// before each wallet request: nothing is sent once the reads are 15 seconds old or no longer match.

#include "VeltraneCore/funding/CCTPDepositIntent.h"
#include "VeltraneCore/funding/CCTPFeeQuote.h"
#include "VeltraneCore/signing/WalletTransaction.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <optional>
#include <string>

namespace veltrane {

struct CCTPDepositSnapshot {
    static constexpr double kLifetimeSeconds = 15;

    std::string owner;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    Decimal availableUSDC;                       // in USDC
    Decimal nativeWei;                           // in the native coin's smallest unit
    Decimal gasPrice;                            // smallest unit per gas
    std::optional<Decimal> gasLimit;             // the estimate of `transaction`
    std::optional<WalletTransaction> transaction;
    CCTPFeeQuote quote;
    double startedAt = 0;                        // receipt-clock seconds when the reads began
    std::optional<Decimal> allowance;            // in USDC; read on the allowance route

    // Whether the allowance route must first send the approval: allowance (-1 when absent) below the
    // deposit amount. Never on the signature route.
    bool needsApproval(const CCTPDepositIntent& intent) const;

    // The checks before a wallet request, in order: the quote; gas estimate and transaction together;
    // on the allowance route the allowance (and, before the burn, at least the amount); owner,
    // environment, fee, age (startedAt <= now < startedAt + 15), balances, gas price and transaction
    // unchanged; then the gas covered by the native balance (with the amount too where gas is USDC).
    // Throws WalletError::invalid with the texts of each step, or what the quote and the burn throw.
    void validate(const CCTPDepositIntent& intent, const std::optional<WalletTransaction>& transaction,
                  double now) const;
};

} // namespace veltrane
