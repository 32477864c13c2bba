#pragma once

// The Arbitrum reads of the direct bridge deposit over the chain's JSON-RPC endpoint: a wallet's USDC
// balance, the review snapshot of a deposit and the receipt of the mined deposit. The funding core's
// JSON-RPC rules (EVMJSONRPC) with the fallback "Invalid chain RPC response"; a node's own error
// message arrives bounded as outside text. Each call is a cancellable task, 20 s per request.

#include "VeltraneCore/funding/ArbitrumBridge.h"
#include "VeltraneCore/funding/DepositBalanceReadClient.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/HTTPTransport.h"

#include <memory>
#include <optional>
#include <string>

namespace veltrane {

class Clock;

class BridgeRPC final : public BridgeDepositReadClient, public DepositBalanceReadClient {
public:
    struct Options {
        HTTPTransport transport;  // the process-wide client unless given
        std::shared_ptr<Clock> clock;  // the receipt clock (null: the system clock)
        std::optional<std::string> rpcURL;  // another endpoint for the route's chain than the registry's
    };

    explicit BridgeRPC(NetworkEnvironment environment);
    BridgeRPC(NetworkEnvironment environment, Options options);

    const ArbitrumBridge& route() const noexcept { return route_; }

    // One call: the reply's "result", any JSON value.
    Task<JSONValue> read(std::string method, JSONValue params) const;

    // "Invalid depositing wallet or USDC token." unless the owner is an address and the token the
    // bridge's USDC or the CCTP registry's Arbitrum USDC (any letter case); then the chain check ("RPC
    // chain does not match the deposit network") and balanceOf, in USDC.
    Task<Decimal> usdcBalance(std::string owner, std::string token) const override;
    // "Deposit network mismatch." for an intent of another environment; the chain check, then the
    // owner's USDC and ETH, the gas estimate of the transfer and the gas price read together, validated
    // at once (a read of 15 s or more is refused).
    Task<BridgeDepositSnapshot> snapshot(BridgeDepositIntent intent) const override;
    // "Deposit receipt network mismatch." for an intent of another environment; the hash check; then
    // BridgeDepositReceipt::parse of the receipt.
    Task<std::optional<bool>> receipt(std::string hash, BridgeDepositIntent intent) const override;

private:
    static Task<void> requireChain(BridgeRPC self);
    static Task<Decimal> usdcBalanceTask(BridgeRPC self, std::string owner, std::string token);
    static Task<BridgeDepositSnapshot> snapshotTask(BridgeRPC self, BridgeDepositIntent intent);
    static Task<std::optional<bool>> receiptTask(BridgeRPC self, std::string hash, BridgeDepositIntent intent);

    ArbitrumBridge route_;
    Options options_;
};

} // namespace veltrane
