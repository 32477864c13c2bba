/*
 * Turns a deposit asset and a wallet address into either a bridge deposit address or a source
 * balance. The two public calls copy the client into a static coroutine, so a task does not depend
 * on the lifetime of the object that started it. Arguments and configured entries are checked
 * first, then the request is sent and its reply goes to a verifier or balance reader. A balance
 * request branches by chain into the Solana, Bitcoin or EVM coroutine; Solana and EVM share one
 * JSON-RPC helper, while Bitcoin and the bridge use plain GETs.
 */
#include "VeltraneCore/funding/UnitDepositClient.h"

#include "VeltraneCore/funding/DepositSourceBalance.h"
#include "VeltraneCore/funding/EVMJSONRPC.h"
#include "VeltraneCore/funding/EthereumQuantity.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Base58.h"
#include "VeltraneCore/support/JSONUniqueKeys.h"
#include "VeltraneCore/text/l10n/FundingCore.h"

#include <set>

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

// Trailing slashes are stripped so a configured base may end with or without them: "host//" and
// "address/x" give "host/address/x". The path must come without a leading slash.
std::string joined(std::string base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + std::string(path);
}

// True for empty text as well, so a caller has to bound the length itself.
bool allOf(std::string_view text, std::string_view alphabet) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return alphabet.find(c) != std::string_view::npos; });
}

// 10^18, built by repeated multiplication of Decimals, so no floating-point value is involved.
const Decimal kWeiPerEther = [] {
    Decimal value(1);
    for (int i = 0; i < 18; ++i) value *= Decimal(10);
    return value;
}();

// An empty list gives an empty JSON array, which is how eth_chainId is sent without parameters.
JSONValue array(std::initializer_list<JSONValue> values) { return JSONValue(JSONValue::Array(values)); }

} // namespace

UnitDepositClient::UnitDepositClient(NetworkEnvironment environment, HTTPTransport transport,
                                     std::shared_ptr<const FundingConfiguration> configuration)
    : environment_(environment), transport_(std::move(transport)), configuration_(std::move(configuration)) {}

std::string UnitDepositClient::unavailable(DepositAsset asset) const {
    return L10n::FundingCore::sourceBalancesForAreUnavailableInThisBuild(DepositAssets::networkName(asset, environment_));
}

// Despite the EVM name of the helper, the Solana reads pass through here too, since both speak
// JSON-RPC.
Task<JSONValue> UnitDepositClient::read(std::string url, std::string method, JSONValue params) const {
    return EVMJSONRPC::call(transport_, std::move(url), std::move(method), std::move(params),
                            std::string(EVMJSONRPC::kBridgeFallback), EVMJSONRPC::IDRule::integerView);
}

// Tests form only: prefix, length and alphabet, with no checksum computed.
bool UnitDepositClient::isBitcoinSource(std::string_view owner, NetworkEnvironment environment) {
    const bool mainnet = environment == NetworkEnvironment::mainnet;
    // The whole text is tested, prefix included, so '1' and 'b' are added to the 32 bech32 data
    // characters; without them "bc1" itself would fail. Upper-case forms are refused.
    const bool segwit = owner.starts_with(mainnet ? "bc1" : "tb1") && owner.size() >= 14 && owner.size() <= 90 &&
                        allOf(owner, "023456789acdefghjklmnpqrstuvwxyz1b");
    // The empty test must come before owner[0]. Mainnet forms start with '1' or '3', testnet forms
    // with 'm', 'n' or '2'.
    const bool legacy = !owner.empty() && std::string_view(mainnet ? "13" : "mn2").find(owner[0]) != std::string_view::npos &&
                        owner.size() >= 26 && owner.size() <= 35 && Base58::isAlphabetText(owner);
    return segwit || legacy;
}

// ---- Deposit addresses ----

Task<UnitDepositAddress> UnitDepositClient::depositAddress(DepositAsset asset, std::string owner) const {
    // Passing *this by value puts a copy of the client in the coroutine frame, where it stays
    // across suspension.
    return addressTask(*this, asset, std::move(owner));
}

Task<UnitDepositAddress> UnitDepositClient::addressTask(UnitDepositClient self, DepositAsset asset, std::string owner) {
    if (!Address::isValid(owner) || asset == DepositAsset::usdc || !DepositAssets::isAvailable(asset, self.environment_)) {
        throw WalletError::invalid("Select an available deposit token and connect your wallet.");
    }
    // This stays usable after the co_await below because self holds a shared pointer to the
    // configuration.
    const auto& settings = self.configuration_->environment(self.environment_);
    // The set counts distinct keys: two guardians listed with the same key give a size of 1 and
    // the request is refused.
    std::set<std::string> keys;
    for (const auto& guardian : settings.unitGuardians) keys.insert(guardian.publicKey);
    if (!settings.unitAPI || keys.size() < 2) {
        throw WalletError::invalid(L10n::FundingCore::depositAddressesForAreUnavailableInThisBuild(
            DepositAssets::networkName(asset, self.environment_)));
    }
    const std::string url = joined(*settings.unitAPI, "gen/" + std::string(DepositAssets::chain(asset)) + "/veltrane/" +
                                                          std::string(DepositAssets::unitSymbol(asset)) + "/" +
                                                          asciiLowercased(owner));
    auto fetching = self.transport_.get(url, "application/json");
    const std::string body = co_await std::move(fetching);
    // The reply is checked against the owner as the caller wrote it, although the URL carried the
    // lower-case form.
    co_return UnitDepositAddress::verified(parseJSONWithUniqueKeys(body), asset, owner, self.environment_, settings.unitGuardians);
}

// ---- Source balances ----

Task<Decimal> UnitDepositClient::balance(DepositAsset asset, std::string owner) const {
    return balanceTask(*this, asset, std::move(owner));
}

// Availability is settled here once; the three chain coroutines do not test it again. Each branch
// moves self and owner away, so neither may be used after its task is made.
Task<Decimal> UnitDepositClient::balanceTask(UnitDepositClient self, DepositAsset asset, std::string owner) {
    if (!DepositAssets::isAvailable(asset, self.environment_)) {
        throw WalletError::invalid("This token is unavailable on the selected network.");
    }
    if (DepositAssets::chain(asset) == "solana") {
        auto reading = solanaTask(std::move(self), asset, std::move(owner));
        co_return co_await std::move(reading);
    }
    if (asset == DepositAsset::btc) {
        auto reading = bitcoinTask(std::move(self), std::move(owner));
        co_return co_await std::move(reading);
    }
    auto reading = evmTask(std::move(self), asset, std::move(owner));
    co_return co_await std::move(reading);
}

Task<Decimal> UnitDepositClient::solanaTask(UnitDepositClient self, DepositAsset asset, std::string owner) {
    // A 32-byte key takes 32 to 44 Base58 characters.
    if (owner.size() < 32 || owner.size() > 44 || !Base58::isAlphabetText(owner)) {
        throw WalletError::invalid("Enter a valid Solana source wallet address.");
    }
    const auto& endpoint = self.configuration_->environment(self.environment_).solanaRPC;
    if (!endpoint) throw WalletError::invalid(self.unavailable(asset));
    // An asset with a Solana decimals entry is an SPL token and is read through its mint; one
    // without is native SOL.
    if (DepositAssets::solanaDecimals(asset)) {
        const auto& mints = self.configuration_->splMints;
        const auto mint = mints.find(std::string(rawValue(asset)));
        if (mint == mints.end()) throw WalletError::invalid(self.unavailable(asset));
        // The mint filter limits the reply to this token's accounts. The same mint and owner go to
        // the reader with the result.
        auto reading = self.read(*endpoint, "getTokenAccountsByOwner",
                                 array({JSONValue(owner), JSONValue(JSONValue::Object{{"mint", mint->second}}),
                                        JSONValue(JSONValue::Object{{"encoding", "jsonParsed"}, {"commitment", "confirmed"}})}));
        const JSONValue result = co_await std::move(reading);
        co_return DepositSourceBalance::solanaTokens(result, asset, mint->second, owner);
    }
    auto reading = self.read(*endpoint, "getBalance", array({JSONValue(owner), JSONValue(JSONValue::Object{{"commitment", "confirmed"}})}));
    const JSONValue result = co_await std::move(reading);
    const auto lamports = result["value"].int64();
    // A missing, non-integer or negative amount is an error, not a zero balance, so a bad reply
    // cannot pass for an empty wallet.
    if (result.kind() != JSONValue::Kind::object || !lamports || *lamports < 0) {
        throw APIError::malformed("Invalid SOL balance");
    }
    // One SOL is 10^9 lamports: 1500000000 gives 1.5.
    co_return Decimal(*lamports) / Decimal(1'000'000'000);
}

Task<Decimal> UnitDepositClient::bitcoinTask(UnitDepositClient self, std::string owner) {
    if (!isBitcoinSource(owner, self.environment_)) {
        throw WalletError::invalid("Enter a Bitcoin source address for the selected network.");
    }
    const auto& explorer = self.configuration_->environment(self.environment_).bitcoinExplorer;
    if (!explorer) throw WalletError::invalid(self.unavailable(DepositAsset::btc));
    // The owner goes into the path unescaped, which works because the check above admits letters
    // and digits alone. Its case is kept, since Base58 is case-sensitive.
    auto fetching = self.transport_.get(joined(*explorer, "address/" + owner), "application/json");
    const std::string body = co_await std::move(fetching);
    co_return DepositSourceBalance::bitcoin(parseJSONWithUniqueKeys(body), owner);
}

Task<Decimal> UnitDepositClient::evmTask(UnitDepositClient self, DepositAsset asset, std::string owner) {
    if (!Address::isValid(owner)) throw WalletError::invalid("Invalid source wallet.");
    const DepositEVMNetwork network(asset, self.environment_, *self.configuration_);
    // The chain id is read before the balance: an endpoint for another chain would answer the
    // second request just as readily, with a balance that means nothing for this asset.
    auto checking = self.read(network.rpcURL, "eth_chainId", array({}));
    const JSONValue chain = co_await std::move(checking);
    if (EthereumQuantity::parse(chain.string()) != Decimal(network.chainID)) {
        throw APIError::malformed("RPC chain does not match the selected deposit token");
    }
    const std::string lowerOwner = asciiLowercased(owner);
    JSONValue params;
    std::string method;
    // A configured contract means an ERC-20 token, read by calling balanceOf; without one the
    // asset is the network's native coin.
    if (network.contract) {
        method = "eth_call";
        params = EVMJSONRPC::latestCall(*network.contract, EVMJSONRPC::balanceOfData(lowerOwner));
    } else {
        method = "eth_getBalance";
        params = array({JSONValue(lowerOwner), JSONValue("latest")});
    }
    auto reading = self.read(network.rpcURL, std::move(method), std::move(params));
    const JSONValue balance = co_await std::move(reading);
    // Both branches share this divisor, so a token read here must have 18 decimals. For example,
    // 0x14d1120d7b160000 is 1.5 × 10^18 and gives 1.5.
    co_return EthereumQuantity::parse(balance.string()) / kWeiPerEther;
}

} // namespace veltrane
