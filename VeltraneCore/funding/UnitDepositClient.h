#pragma once

// Deposits of the assets other than USDC: the source wallet's balance on the asset's own chain (EVM
// JSON-RPC, Solana JSON-RPC, an Esplora explorer for Bitcoin) and the Unit bridge's deposit address,
// verified by its guardians. Every endpoint, mint, contract and guardian key comes from the funding
// configuration; a missing entry refuses only the reads that need it, naming the network, before any
// request. Each call is a cancellable task; every request goes through the core HTTPS transport (20 s).

#include "VeltraneCore/funding/DepositAsset.h"
#include "VeltraneCore/funding/FundingConfiguration.h"
#include "VeltraneCore/funding/UnitDepositAddress.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/HTTPTransport.h"

#include <memory>
#include <string>

namespace veltrane {

// What the funding service asks of the Unit side; another implementation may stand in for the client.
class UnitDepositReadClient {
public:
    virtual ~UnitDepositReadClient() = default;
    virtual Task<UnitDepositAddress> depositAddress(DepositAsset asset, std::string owner) const = 0;
    virtual Task<Decimal> balance(DepositAsset asset, std::string owner) const = 0;
};

class UnitDepositClient final : public UnitDepositReadClient {
public:
    UnitDepositClient(NetworkEnvironment environment, HTTPTransport transport,
                      std::shared_ptr<const FundingConfiguration> configuration = FundingConfiguration::shipped());

    NetworkEnvironment environment() const noexcept { return environment_; }

    // "Select an available deposit token and connect your wallet." for a bad owner, USDC or an asset
    // not offered; the "unavailable in this build" text while the bridge's address or fewer than two
    // distinct guardian keys are configured; then GET and verify (UnitDepositAddress::verified).
    Task<UnitDepositAddress> depositAddress(DepositAsset asset, std::string owner) const override;

    // The source wallet's balance in whole units of the asset. "This token is unavailable on the
    // selected network." for an asset not offered; Solana assets: "Enter a valid Solana source wallet
    // address.", native SOL from "getBalance" ("Invalid SOL balance"), SPL tokens summed over the
    // owner's accounts; BTC: "Enter a Bitcoin source address for the selected network.", the explorer's
    // address document; every other asset from its EVM network: "Invalid source wallet.", the network's
    // chain id ("RPC chain does not match the selected deposit token"), then the native or ERC-20
    // balance / 10^18.
    Task<Decimal> balance(DepositAsset asset, std::string owner) const override;

    // Whether `owner` is a Bitcoin source address for the environment (segwit or legacy form).
    static bool isBitcoinSource(std::string_view owner, NetworkEnvironment environment);

private:
    static Task<UnitDepositAddress> addressTask(UnitDepositClient self, DepositAsset asset, std::string owner);
    static Task<Decimal> balanceTask(UnitDepositClient self, DepositAsset asset, std::string owner);
    static Task<Decimal> solanaTask(UnitDepositClient self, DepositAsset asset, std::string owner);
    static Task<Decimal> bitcoinTask(UnitDepositClient self, std::string owner);
    static Task<Decimal> evmTask(UnitDepositClient self, DepositAsset asset, std::string owner);

    Task<JSONValue> read(std::string url, std::string method, JSONValue params) const;
    std::string unavailable(DepositAsset asset) const;

    NetworkEnvironment environment_;
    HTTPTransport transport_;
    std::shared_ptr<const FundingConfiguration> configuration_;
};

} // namespace veltrane
