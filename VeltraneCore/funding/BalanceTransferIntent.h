#pragma once

// A reviewed move of USDC between the account's spot and perpetual balances, the user-signed venue
// action "usdClassTransfer". A plain value: it checks the typed amount against what the source side can
// pay, and turns itself into the action, the EIP-712 document the wallet signs, its digest and the
// exchange request body. The review's age is measured on the receipt clock (monotonic); only the nonce,
// which the venue judges, comes from the wall clock, and the caller passes it.

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/venue/AccountState.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane {

class Clock;

class BalanceTransferIntent {
public:
    // Refusals (WalletError::invalid): "Invalid transfer account or chain" for an owner that is not
    // "0x" and 40 hex digits or a chain id outside 1...2^63-1; "Enter a positive USDC amount within the
    // available balance, with at most six decimals" for an amount that is not plain digits with at most
    // six decimals, zero, or above `available`. Stamped with the clock's receipt reading.
    BalanceTransferIntent(std::string_view owner, std::string_view amount, bool toPerp, NetworkEnvironment environment,
                          std::uint64_t chainID, const Decimal& available, const Clock& clock);

    const boost::uuids::uuid& id() const noexcept { return id_; }
    const std::string& owner() const noexcept { return owner_; }
    const std::string& amount() const noexcept { return amount_; }  // canonical decimal text
    bool toPerp() const noexcept { return toPerp_; }
    NetworkEnvironment environment() const noexcept { return environment_; }
    std::uint64_t chainID() const noexcept { return chainID_; }
    double reviewedAt() const noexcept { return reviewedAt_; }  // receipt-clock seconds

    // "Transfer preview expired. Create a new preview." unless 0 <= age < maximumAge on the receipt
    // clock; then "Available balance changed. Create a new preview." when `available` is below the amount.
    void validate(const Decimal& available, const Clock& clock, double maximumAge) const;

    // {"type": "usdClassTransfer", "veltraneChain", "signatureChainId", "amount", "toPerp", "nonce"}.
    WireValue action(std::uint64_t nonce) const;
    // The EIP-712 document for the wallet; "Invalid transfer nonce" above 2^63 - 1.
    JSONValue typedData(std::uint64_t nonce) const;
    EthereumSigning::Word digest(std::uint64_t nonce) const;
    // {"action", "nonce", "signature"} as JSON text once the signature recovers to the owner; else
    // "Transfer signature does not match the connected wallet".
    std::string request(const WalletSignature& signature, std::uint64_t nonce) const;

    // What can leave the source side. Perpetual to spot: the account's "withdrawable" (>= 0, else
    // APIError::malformed("Invalid withdrawable balance")). Spot to perpetual: total less hold of the
    // first "balances" entry with token 0 and coin "USDC" (0 without one, and when hold exceeds total);
    // "Missing spot balances" without a "balances" array, "Invalid available USDC balance" for a total or
    // hold that is not a decimal text >= 0.
    static Decimal available(bool toPerp, const JSONValue& spot, const AccountState& account);

private:
    boost::uuids::uuid id_{};
    std::string owner_;
    std::string amount_;
    bool toPerp_;
    NetworkEnvironment environment_;
    std::uint64_t chainID_;
    double reviewedAt_ = 0;
};

} // namespace veltrane
