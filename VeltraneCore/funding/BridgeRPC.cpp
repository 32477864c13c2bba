/*
 * Reads a wallet's USDC balance, a deposit's review snapshot and a deposit's receipt from one
 * chain's JSON-RPC endpoint. Each public method hands a copy of the client and its arguments to a
 * static coroutine, so a running task does not depend on the object it was started from. The
 * requests go through read(), which picks the endpoint. The balance and the snapshot first confirm
 * with requireChain() that the endpoint serves the route's chain, since figures from another chain
 * would look just as valid.
 */
#include "VeltraneCore/funding/BridgeRPC.h"

#include "VeltraneCore/funding/CCTPNetworkRegistry.h"
#include "VeltraneCore/funding/EVMJSONRPC.h"
#include "VeltraneCore/funding/EthereumQuantity.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/TaskGroup.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

using EVMJSONRPC::balanceOfData;
using EVMJSONRPC::latestCall;

BridgeRPC::BridgeRPC(NetworkEnvironment environment) : BridgeRPC(environment, Options{}) {}

BridgeRPC::BridgeRPC(NetworkEnvironment environment, Options options)
    : route_{environment}, options_(std::move(options)) {
    // snapshotTask() dereferences the clock without a test, so a null one is replaced here.
    if (!options_.clock) options_.clock = Clock::system();
}

Task<JSONValue> BridgeRPC::read(std::string method, JSONValue params) const {
    // The override changes only where requests go; the chain id that requireChain() expects still
    // comes from the route.
    return EVMJSONRPC::call(options_.transport, options_.rpcURL ? *options_.rpcURL : route_.rpcURL(), std::move(method),
                            std::move(params), std::string(EVMJSONRPC::kBridgeFallback));
}

Task<void> BridgeRPC::requireChain(BridgeRPC self) {
    auto reading = self.read("eth_chainId", JSONValue(JSONValue::Array{}));
    const JSONValue chain = co_await std::move(reading);
    if (EthereumQuantity::parse(chain.string()) != Decimal(self.route_.chainID())) {
        throw APIError::malformed("RPC chain does not match the deposit network");
    }
}

Task<Decimal> BridgeRPC::usdcBalance(std::string owner, std::string token) const {
    return usdcBalanceTask(*this, std::move(owner), std::move(token));
}

Task<Decimal> BridgeRPC::usdcBalanceTask(BridgeRPC self, std::string owner, std::string token) {
    const auto definition = CCTPNetworkRegistry::definition(USDCSourceNetwork::arbitrum);
    // This reference points into the local copy above, which lives in the coroutine frame and so
    // stays valid across the awaits below.
    const std::string& registryUSDC =
        self.route_.environment == NetworkEnvironment::mainnet ? definition.mainnet.usdc : definition.testnet.usdc;
    const std::string lowerToken = asciiLowercased(token);
    // Only the caller's token is lowercased, so the route's and the registry's texts have to be
    // lowercase already for a match.
    if (!Address::isValid(owner) || (lowerToken != self.route_.token() && lowerToken != registryUSDC)) {
        throw WalletError::invalid("Invalid depositing wallet or USDC token.");
    }
    auto checking = requireChain(self);
    co_await std::move(checking);
    auto reading = self.read("eth_call", latestCall(lowerToken, balanceOfData(owner)));
    const JSONValue balance = co_await std::move(reading);
    co_return EthereumQuantity::parse(balance.string()) / kUnitsPerUSDC;
}

Task<BridgeDepositSnapshot> BridgeRPC::snapshot(BridgeDepositIntent intent) const {
    return snapshotTask(*this, std::move(intent));
}

Task<BridgeDepositSnapshot> BridgeRPC::snapshotTask(BridgeRPC self, BridgeDepositIntent intent) {
    if (intent.route().environment != self.route_.environment) throw WalletError::invalid("Deposit network mismatch.");
    // Taken before the chain check, so the age that validate() sees covers every request below and
    // not just the last batch.
    const double startedAt = self.options_.clock->monotonicSeconds();
    auto checking = requireChain(self);
    co_await std::move(checking);
    const WalletTransaction transaction = intent.transaction();
    const std::string owner = intent.owner();
    const std::string token = self.route_.token();
    // The results are unpacked by position, so the order of these lambdas has to stay in step with
    // the names in the binding below. Each lambda holds its own copies of what it needs.
    auto reads = whenAllInOrder(
        [self, token, owner] { return self.read("eth_call", latestCall(token, balanceOfData(owner))); },
        [self, owner] { return self.read("eth_getBalance", JSONValue(JSONValue::Array{JSONValue(owner), JSONValue("latest")})); },
        [self, transaction] { return self.read("eth_estimateGas", JSONValue(JSONValue::Array{transaction.json()})); },
        [self] { return self.read("eth_gasPrice", JSONValue(JSONValue::Array{})); });
    auto [usdc, native, gasLimit, gasPrice] = co_await std::move(reads);
    // Filled by position: the four empty values stand for the figures assigned just below, and
    // startedAt has to remain last.
    BridgeDepositSnapshot snapshot{owner, self.route_, transaction, {}, {}, {}, {}, startedAt};
    snapshot.availableUSDC = EthereumQuantity::parse(usdc.string()) / kUnitsPerUSDC;
    snapshot.nativeWei = EthereumQuantity::parse(native.string());
    snapshot.gasLimit = EthereumQuantity::parse(gasLimit.string());
    snapshot.gasPrice = EthereumQuantity::parse(gasPrice.string());
    // The clock is read again here, after the replies have arrived, so a slow read is judged by
    // its full duration.
    snapshot.validate(intent, self.options_.clock->monotonicSeconds());
    co_return snapshot;
}

Task<std::optional<bool>> BridgeRPC::receipt(std::string hash, BridgeDepositIntent intent) const {
    return receiptTask(*this, std::move(hash), std::move(intent));
}

Task<std::optional<bool>> BridgeRPC::receiptTask(BridgeRPC self, std::string hash, BridgeDepositIntent intent) {
    if (intent.route().environment != self.route_.environment) {
        throw WalletError::invalid("Deposit receipt network mismatch.");
    }
    // The checked form of the hash is used both in the request and in parse(), so the receipt is
    // compared with the same text that was asked for.
    const std::string checked = WalletTransaction::requireHash(hash);
    auto reading = self.read("eth_getTransactionReceipt", JSONValue(JSONValue::Array{JSONValue(checked)}));
    const JSONValue result = co_await std::move(reading);
    co_return BridgeDepositReceipt::parse(result, checked, intent);
}

} // namespace veltrane
