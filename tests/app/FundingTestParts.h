/*
 * Supplies a funding test with its fixed inputs and with the far side of its calls.
 * postedFundingDigest() works back from an action a client posted to the hash its wallet signed,
 * while ScriptedCCTP stands behind both CCTP reading interfaces at once. A test sets the clock of
 * ScriptedCCTP first and then changes its plain fields between calls; each coroutine answers from
 * the fields as they stand when its body runs. quote() and snapshot() both go through quoteNow(),
 * so their fees agree.
 */
#pragma once

// Pieces of the funding tests that need no execution world: the venue's token list, the funding
// configuration with every CCTP address set, the digest of a posted wallet-signed withdrawal or send
// (so that a loopback venue can recover its signer), and a CCTP route that answers as the test sets it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/funding/CCTPDepositClient.h"
#include "VeltraneCore/funding/CCTPDepositCreditVerifier.h"
#include "VeltraneCore/funding/FundingConfiguration.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane::test {


inline const std::string kFundingMeta =
    R"({"tokens":[{"index":0,"name":"USDC","tokenId":"0x6d1e7cde53ba9467b783cb7c530ce054","weiDecimals":8},)"
    R"({"index":1,"name":"PURR","tokenId":"0xc1fb593aeffbeb02f85e0308e9956a90","weiDecimals":5}]})";
inline const std::string kReceiver = "0x1234567890abcdef1234567890abcdef12345678";
inline const std::string kSecondOwner = "0x52908400098527886e0f7030069857d2e4169ee7";
// Prefix plus 64 hex digits, 66 characters in all: the text form of a 32-byte hash.
inline const std::string kFundingHash = "0x" + std::string(64, 'a');
inline const char* const kFundingForwarder = "0x1111111111111111111111111111111111111117";
inline const char* const kFundingDepositContract = "0x2222222222222222222222222222222222222229";

inline std::shared_ptr<const FundingConfiguration> fundingConfiguration() {
    // Works on a copy, so the addresses set below never reach the shipped configuration.
    FundingConfiguration configuration = *FundingConfiguration::shipped();
    // Loops over pointers so that the edits land in the copy; both environments get the same
    // values.
    for (auto* environment : {&configuration.mainnet, &configuration.testnet}) {
        environment->cctp.forwarder = kFundingForwarder;
        environment->cctp.depositContract = kFundingDepositContract;
        // A build that configures the Unit bridge; the tests' own Unit clients stand in for it.
        environment->unitAPI = "https://unit.invalid";
        environment->unitGuardians = {{"unit-node", "04" + std::string(128, '1')},
                                      {"vt-node", "04" + std::string(128, '2')}};
    }
    return std::make_shared<const FundingConfiguration>(std::move(configuration));
}

// The digest of a posted wallet-signed withdrawal or send, rebuilt from the action's own members.
inline EthereumSigning::Word postedFundingDigest(const JSONValue& action) {
    // EIP-712 encodes a string member as the Keccak-256 hash of its bytes. A missing member is
    // hashed as empty text instead of failing here, so it shows up as a different digest.
    const auto text = [&](std::string_view key) {
        const auto value = action[key].string().value_or("");
        return Keccak256::hash({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
    };
    const std::string type(action["type"].string().value_or(""));
    const bool spot = type == "spotSend";
    // The spelling and member order of this text are part of the hash. A spotSend gives
    // "SpotSend(string veltraneChain,string destination,string token,string amount,uint64 time)"
    // after the prefix; a type that is neither withdraw3 nor spotSend is taken as UsdSend.
    const std::string typeString = std::string("VeltraneTransaction:") +
                                   (type == "withdraw3" ? "Withdraw" : spot ? "SpotSend" : "UsdSend") +
                                   "(string veltraneChain,string destination," + (spot ? "string token," : "") +
                                   "string amount,uint64 time)";
    // Must follow the order of the type string above, which is why the token goes in between
    // destination and amount.
    std::vector<EthereumSigning::Word> members{text("veltraneChain"), text("destination")};
    if (spot) members.push_back(text("token"));
    members.push_back(text("amount"));
    members.push_back(EthereumSigning::word(static_cast<std::uint64_t>(action["time"].int64().value_or(0))));
    std::vector<std::uint8_t> encoded;
    const auto typeHash = Keccak256::hash({reinterpret_cast<const std::uint8_t*>(typeString.data()), typeString.size()});
    // The type hash comes first, then one 32-byte word per member: 160 bytes for a withdrawal, 192
    // for a spotSend with its extra token.
    encoded.insert(encoded.end(), typeHash.begin(), typeHash.end());
    for (const auto& m : members) encoded.insert(encoded.end(), m.begin(), m.end());
    // Drops the "0x" and reads the rest as hex: "0xa4b1" gives 42161. A missing member falls back
    // to chain 0.
    const auto chain = std::stoull(std::string(action["signatureChainId"].string().value_or("0x0").substr(2)), nullptr, 16);
    return EthereumSigning::typedDataDigest(EthereumSigning::domain("VeltraneSignTransaction", chain),
                                            Keccak256::hash(encoded));
}

// One CCTP route as the test sets it: the wallet's route, a quote and a snapshot read now on the
// fixture's clock, the status answers. Counts its calls.
struct ScriptedCCTP final : CCTPDepositReadClient, CCTPDepositCreditReading {
    // Must be set before a quote or snapshot is asked for, since both read the time through it.
    std::shared_ptr<ManualClock> clock;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    USDCSourceNetwork network = USDCSourceNetwork::arbitrum;
    CCTPAuthorization route = CCTPAuthorization::allowance;
    // Reported only while the route is allowance; see snapshot().
    std::optional<Decimal> allowance = Decimal(1000);
    std::string progressText = "Deposit pending on Arbitrum.";
    // Handed back unchanged by approvalReceipt(), so an empty value, true and false are three
    // distinct answers.
    std::optional<bool> approved;
    bool burnFailed = false;
    std::optional<Decimal> credited;
    // Takes precedence over credited: while it is set, creditedAmount() throws whatever amount is
    // there.
    bool creditThrows = false;
    // Mutable because the interface methods that count are const.
    mutable int snapshots = 0;
    mutable int checks = 0;

    Task<CCTPAuthorization> authorization(std::string) const override { co_return route; }
    Task<CCTPFeeQuote> quote() const override { co_return quoteNow(); }
    CCTPFeeQuote quoteNow() const {
        return CCTPFeeQuote{environment, 20'000, network, *Decimal::parse("1.3"), clock->monotonicSeconds()};
    }
    Task<CCTPDepositSnapshot> snapshot(CCTPDepositIntent intent, std::optional<WalletTransaction> transaction) const override {
        ++snapshots;
        CCTPDepositSnapshot s;
        s.owner = intent.owner();
        s.environment = environment;
        s.availableUSDC = Decimal(1000);
        s.nativeWei = *Decimal::parse("1000000000000000000");
        s.gasPrice = Decimal(1000);
        // The gas limit is filled in only for a given transaction. At the price above it costs
        // 1000 * 100,000 = 100,000,000 wei, far below the native balance.
        if (transaction) s.gasLimit = Decimal(100'000);
        s.transaction = transaction;
        s.quote = quoteNow();
        s.startedAt = clock->monotonicSeconds();
        // On another route the allowance stays unset, even if the test gave one.
        if (route == CCTPAuthorization::allowance) s.allowance = allowance;
        co_return s;
    }
    Task<std::string> progress(std::string, std::string, std::string) const override {
        // Shared with approvalReceipt(), so the count is the sum of both; the burn and credit
        // reads leave it alone.
        ++checks;
        co_return progressText;
    }
    Task<std::optional<bool>> approvalReceipt(std::string, std::string, std::string) const override {
        ++checks;
        co_return approved;
    }
    Task<bool> sourceTransactionFailed(std::string, std::string) const override { co_return burnFailed; }
    Task<std::optional<Decimal>> creditedAmount(std::string, std::string, std::string, FundingSource) const override {
        if (creditThrows) throw APIError::malformed("Deposit confirmation is unavailable. Checking again automatically.");
        co_return credited;
    }
};

} // namespace veltrane::test
