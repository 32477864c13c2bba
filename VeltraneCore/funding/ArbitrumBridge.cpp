/*
 * Prepares a USDC deposit on Arbitrum, checks it again before signing and recognises it in a mined
 * receipt. The intent fixes the owner, route and base units; transaction() derives the ERC-20 call
 * from these, and a snapshot must hold an equal transaction to pass. The receipt check compares
 * against the same owner, route and units, so what was reviewed is what has to appear on chain.
 * Addresses are compared as lower-case text.
 */
#include "VeltraneCore/funding/ArbitrumBridge.h"

#include "VeltraneCore/funding/CCTPNetworkRegistry.h"
#include "VeltraneCore/funding/EthereumQuantity.h"
#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/UUIDText.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace veltrane {

namespace {

// Every environment other than mainnet gets the testnet deployment, as in the route's own
// constants below.
CCTPNetworkDeployment arbitrum(NetworkEnvironment environment) {
    const auto definition = CCTPNetworkRegistry::definition(USDCSourceNetwork::arbitrum);
    return environment == NetworkEnvironment::mainnet ? definition.mainnet : definition.testnet;
}

// The first topic of an ERC-20 Transfer log is the Keccak-256 hash of this signature, which must
// be spelled without spaces or parameter names.
std::string transferTopic() {
    static constexpr std::string_view signature = "Transfer(address,address,uint256)";
    return hex(Keccak256::hash({reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()}));
}

// An indexed address fills a 32-byte topic: 24 zero digits followed by the address's 40 digits,
// its "0x" dropped.
std::string addressTopic(std::string_view address) { return "0x" + std::string(24, '0') + std::string(address.substr(2)); }

constexpr std::string_view kMinimum =
    "This bridge requires a deposit of at least 5 USDC within the supported exact amount range.";

} // namespace

// ---- Route ----

std::uint64_t ArbitrumBridge::chainID() const noexcept {
    return environment == NetworkEnvironment::mainnet ? 42161 : 421614;
}

std::string ArbitrumBridge::name() const {
    return environment == NetworkEnvironment::mainnet ? "Arbitrum One" : "Arbitrum Sepolia";
}

std::string ArbitrumBridge::token() const {
    return environment == NetworkEnvironment::mainnet ? "0xaf88d065e77c8cc2239327c5edb3a432268e5831"
                                                      : "0x1baabb04529d43a73232b713c0fe471f7c7334d5";
}

std::string ArbitrumBridge::bridge() const {
    return environment == NetworkEnvironment::mainnet ? "0x2df1c51e09aecf9cacb7bc98cb1742757f163df7"
                                                      : "0x08cfc1b6b2dcf36a1480b99353a354aa8ac56f89";
}

std::string ArbitrumBridge::rpcURL() const { return arbitrum(environment).rpc; }
std::string ArbitrumBridge::explorerURL() const { return arbitrum(environment).explorer; }

JSONValue ArbitrumBridge::walletConfiguration() const {
    EVMDepositNetwork network;
    network.environment = environment;
    network.chainID = chainID();
    network.name = name();
    network.nativeCurrencyName = "Ether";
    network.nativeCurrencySymbol = "ETH";
    network.rpcURL = rpcURL();
    network.explorerURL = explorerURL();
    network.usdc = token();
    return network.walletConfiguration();
}

// ---- Intent ----

BridgeDepositIntent::BridgeDepositIntent(std::string_view owner, std::string_view amount, NetworkEnvironment environment,
                                         const Clock& clock)
    : route_{environment} {
    id_ = randomUUID();
    if (!Address::isValid(owner)) throw WalletError::invalid("Connect the depositing wallet first.");
    // The normalized text is what gets stored, and the units are derived from it, so the amount
    // shown and the amount sent agree.
    amount_ = FundingIntent::normalize(amount, 6);
    const Decimal value = ReviewDecimal::parse(amount_);
    const Decimal units = value * kUnitsPerUSDC;
    // The upper bound comes before the digit loop, which relies on it: a value within 64 bits
    // cannot overflow the accumulation.
    if (value < Decimal(5) || units > Decimal(std::numeric_limits<std::uint64_t>::max())) {
        throw WalletError::invalid(std::string(kMinimum));
    }
    // At most 20 integer digits and 6 decimals: a whole number of units below 2^64 read exactly.
    const std::string text = units.canonicalText();
    std::uint64_t whole = 0;
    for (const char c : text) {
        // Also refuses a sign, a decimal point or an exponent, so a fraction of a base unit is
        // never silently dropped.
        if (c < '0' || c > '9') throw WalletError::invalid(std::string(kMinimum));
        whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
    }
    units_ = whole;
    // Later comparisons with the connection, the snapshot and the receipt are plain string
    // comparisons against this lower-case form.
    owner_ = asciiLowercased(owner);
    reviewedAt_ = clock.monotonicSeconds();
}

WalletTransaction BridgeDepositIntent::transaction() const {
    // A 64-bit value needs at most 16 hex digits, plus the terminating null.
    char units[17];
    std::snprintf(units, sizeof units, "%llx", static_cast<unsigned long long>(units_));
    // The call data are the selector of transfer(address,uint256) and two 32-byte words, the
    // bridge address and the units, each left-padded with zeros. 5 USDC is 5000000 units, hex
    // 4c4b40, so 58 zeros precede its six digits.
    const std::string data = "0xa9059cbb" + std::string(24, '0') + route_.bridge().substr(2) +
                             std::string(64 - std::string_view(units).size(), '0') + units;
    // The transaction is addressed to the token contract; the bridge appears only as the recipient
    // inside the call data.
    return WalletTransaction::make(owner_, route_.token(), data, route_.chainID());
}

void BridgeDepositIntent::validate(const BridgeDepositSnapshot& snapshot, const WalletConnection& connection,
                                   const Clock& clock, double maximumAge) const {
    const double age = clock.monotonicSeconds() - reviewedAt_;
    // The comparison is written so that an age equal to the maximum fails, and a NaN or negative
    // age is refused as well.
    if (!std::isfinite(age) || age < 0 || !(age < maximumAge) || connection.address() != owner_ ||
        connection.chainID() != route_.chainID()) {
        throw WalletError::invalid("Deposit wallet, network or preview changed. Create a fresh preview.");
    }
    snapshot.validate(*this, clock.monotonicSeconds());
}

// ---- Snapshot ----

Decimal BridgeDepositSnapshot::estimatedGasETH() const {
    Decimal wei = estimatedGasWei();
    // Ether has 18 decimals. A gas limit of 100000 at 20000000 wei is 2000000000000 wei, or
    // 0.000002 ETH.
    for (int i = 0; i < 18; ++i) wei /= Decimal(10);
    return wei;
}

void BridgeDepositSnapshot::validate(const BridgeDepositIntent& intent, double now) const {
    const auto refresh = [] {
        return WalletError::invalid(
            "Refresh the deposit balance and gas estimate. Check USDC and ETH on the selected Arbitrum network.");
    };
    // The age counts from the start of the reads, so slow reads use up part of the validity
    // themselves.
    if (!std::isfinite(now) || !std::isfinite(startedAt) || now < startedAt || !(now - startedAt < kValiditySeconds)) {
        throw refresh();
    }
    if (owner != intent.owner() || route.environment != intent.route().environment) throw refresh();
    // The transaction is rebuilt from the intent and compared as a whole, which ties the gas
    // estimate to this exact call.
    if (!(intent.transaction() == transaction)) throw refresh();
    const Decimal amount = ReviewDecimal::parse(intent.amount());
    if (availableUSDC.isNaN() || availableUSDC < amount) throw refresh();
    const Decimal gas = estimatedGasWei();
    // Not-a-number values are refused explicitly, because an ordering test alone need not catch
    // them. A balance exactly equal to the gas estimate passes.
    if (nativeWei.isNaN() || gas.isNaN() || !(gasLimit > Decimal(0)) || !(gasPrice > Decimal(0)) || nativeWei < gas) {
        throw refresh();
    }
}

// ---- Receipt ----

std::optional<bool> BridgeDepositReceipt::parse(const JSONValue& result, std::string_view hash,
                                                const BridgeDepositIntent& intent) {
    // The hash is checked before the null test, so a malformed one is refused even while the
    // transaction is pending.
    const std::string checked = WalletTransaction::requireHash(hash);
    if (result.isNull()) return std::nullopt;
    const auto mismatch = [] { return APIError::malformed("Chain receipt does not match this deposit"); };
    if (result.kind() != JSONValue::Kind::object) throw mismatch();
    // A member that is not text yields nothing, which equals no expected string and so counts as a
    // mismatch.
    const auto lowered = [](const JSONValue& value) -> std::optional<std::string> {
        const auto text = value.string();
        if (!text) return std::nullopt;
        return asciiLowercased(*text);
    };
    const ArbitrumBridge& route = intent.route();
    if (lowered(result["transactionHash"]) != checked || lowered(result["from"]) != intent.owner() ||
        lowered(result["to"]) != route.token()) {
        throw mismatch();
    }
    if (!(EthereumQuantity::parse(result["blockNumber"].string()) > Decimal(0))) throw mismatch();
    const Decimal status = EthereumQuantity::parse(result["status"].string());
    // Returns before the logs are looked at, since a reverted transaction emits none.
    if (status == Decimal(0)) return false;
    if (status != Decimal(1)) throw APIError::malformed("Unknown chain receipt status");
    const auto& logs = result["logs"];
    if (logs.kind() != JSONValue::Kind::array) throw APIError::malformed("Missing USDC transfer log");
    // Transfer indexes its sender and recipient, so a matching log has three topics in this order:
    // signature, owner, bridge. The amount is in the data.
    const std::string expected[3] = {transferTopic(), addressTopic(intent.owner()), addressTopic(route.bridge())};
    std::size_t matching = 0;
    for (const auto& log : logs.array()) {
        // Any contract can emit a log of the same form, so the emitting address must be the
        // route's USDC. Unrelated logs are skipped, not treated as errors.
        if (log.kind() != JSONValue::Kind::object || lowered(log["address"]) != route.token()) continue;
        const auto& topics = log["topics"];
        if (topics.kind() != JSONValue::Kind::array || topics.array().size() != 3) continue;
        bool same = true;
        for (std::size_t i = 0; i < 3; ++i) same = same && lowered(topics.array()[i]) == expected[i];
        if (!same) continue;
        try {
            if (EthereumQuantity::parse(log["data"].string()) == Decimal(intent.units())) ++matching;
        } catch (const APIError&) {
            // A log whose data is no quantity is not the deposit's; it is no failure of the receipt.
        }
    }
    // No match means the deposit is not in the receipt; two equal transfers are refused as well,
    // because the review covered one.
    if (matching != 1) throw APIError::malformed("USDC receipt does not contain the exact reviewed deposit");
    return true;
}

} // namespace veltrane
