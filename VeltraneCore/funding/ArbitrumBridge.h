#pragma once

// The direct USDC deposit: a plain ERC-20 transfer of Arbitrum USDC from the user's wallet to the
// venue's bridge contract. The route's constants, the reviewed intent, the chain state behind its
// review and the check that a mined transaction is exactly the reviewed deposit. Pure values; the
// reads are BridgeRPC's. The review's age is measured on the receipt clock (monotonic), so a wall
// clock set back cannot make an old review young.

#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletTransaction.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

class Clock;

struct ArbitrumBridge {
    NetworkEnvironment environment = NetworkEnvironment::mainnet;

    std::uint64_t chainID() const noexcept;  // 42161 or 421614
    std::string name() const;                // "Arbitrum One" or "Arbitrum Sepolia"
    std::string token() const;               // the USDC the bridge accepts
    std::string bridge() const;              // the venue's bridge contract
    std::string rpcURL() const;              // the CCTP registry's Arbitrum endpoint
    std::string explorerURL() const;
    // The add-network object for wallets, with Ether as the native currency.
    JSONValue walletConfiguration() const;

    bool operator==(const ArbitrumBridge&) const = default;
};

class BridgeDepositSnapshot;

class BridgeDepositIntent {
public:
    // "Connect the depositing wallet first." for an owner that is no address; the amount checker's
    // refusal (6 decimals); "This bridge requires a deposit of at least 5 USDC within the supported
    // exact amount range." below 5 USDC or beyond 64-bit base units. Stamped with the receipt reading.
    BridgeDepositIntent(std::string_view owner, std::string_view amount, NetworkEnvironment environment,
                        const Clock& clock);

    const boost::uuids::uuid& id() const noexcept { return id_; }
    const std::string& owner() const noexcept { return owner_; }
    const std::string& amount() const noexcept { return amount_; }
    const ArbitrumBridge& route() const noexcept { return route_; }
    double reviewedAt() const noexcept { return reviewedAt_; }  // receipt-clock seconds
    std::uint64_t units() const noexcept { return units_; }

    // transfer(bridge, units) on the route's USDC.
    WalletTransaction transaction() const;

    // Just before the wallet is asked: "Deposit wallet, network or preview changed. Create a fresh
    // preview." unless 0 <= age < maximumAge on the receipt clock and the connection is the owner's on
    // the route's chain; then the snapshot's own check at the receipt reading.
    void validate(const BridgeDepositSnapshot& snapshot, const WalletConnection& connection, const Clock& clock,
                  double maximumAge) const;

private:
    boost::uuids::uuid id_{};
    std::string owner_;
    std::string amount_;
    ArbitrumBridge route_;
    double reviewedAt_ = 0;
    std::uint64_t units_ = 0;
};

class BridgeDepositSnapshot {
public:
    static constexpr double kValiditySeconds = 15;

    std::string owner;
    ArbitrumBridge route;
    WalletTransaction transaction;
    Decimal availableUSDC;
    Decimal nativeWei;
    Decimal gasLimit;
    Decimal gasPrice;
    double startedAt = 0;  // receipt-clock seconds when the reads began

    Decimal estimatedGasWei() const { return gasLimit * gasPrice; }
    Decimal estimatedGasETH() const;

    // "Refresh the deposit balance and gas estimate. Check USDC and ETH on the selected Arbitrum
    // network." unless read less than 15 s before `now` for the intent's owner and environment, for its
    // exact transaction, with enough USDC and enough ETH for a positive gas estimate.
    void validate(const BridgeDepositIntent& intent, double now) const;
};

namespace BridgeDepositReceipt {

// The "eth_getTransactionReceipt" result of the reviewed deposit: nothing while not mined (null),
// false when reverted, true when it carries exactly one Transfer of `units` from the owner to the
// bridge on the route's USDC. APIError::malformed: "Chain receipt does not match this deposit",
// "Unknown chain receipt status", "Missing USDC transfer log", "USDC receipt does not contain the
// exact reviewed deposit"; the hash check's and the quantity parser's refusals pass on.
std::optional<bool> parse(const JSONValue& result, std::string_view hash, const BridgeDepositIntent& intent);

} // namespace BridgeDepositReceipt

// The reads the bridge route needs.
class BridgeDepositReadClient {
public:
    virtual ~BridgeDepositReadClient() = default;
    virtual Task<BridgeDepositSnapshot> snapshot(BridgeDepositIntent intent) const = 0;
    virtual Task<std::optional<bool>> receipt(std::string hash, BridgeDepositIntent intent) const = 0;
};

} // namespace veltrane
