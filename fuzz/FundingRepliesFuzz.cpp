// The readers of what withdrawals, sends and Unit deposits hear from outside: the venue's spot
// metadata and balances, a Bitcoin explorer's address document, a Solana node's token accounts, a
// Unit bridge reply with its guardian signatures (and the TEX conversion of its address), a chain's
// receipt of a bridge deposit, and the JSON-RPC reply check of the source-balance reads. The input is
// one reply's bytes. Each reader may refuse only with its documented errors, and what it accepts keeps
// its stated bounds.

#include "VeltraneCore/funding/ArbitrumBridge.h"
#include "VeltraneCore/funding/BalanceTransferIntent.h"
#include "VeltraneCore/funding/DepositSourceBalance.h"
#include "VeltraneCore/funding/EVMJSONRPC.h"
#include "VeltraneCore/funding/FundingAccountSnapshot.h"
#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/funding/UnitDepositAddress.h"
#include "VeltraneCore/funding/ZcashDepositEncoding.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Decimal.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <string>

namespace {

using namespace veltrane;

// One fixed account stands as the owner for the snapshot, the Unit check and the bridge intent, so
// replies meet the same expectation on every run.
const std::string kOwner = "0x52908400098527886e0f7030069857d2e4169ee7";
// The group's generator: a valid key whose signatures no reply can forge.
const std::string kKey =
    "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";

// One reply is read as token metadata, then as balances, then as a transferable amount. The tokens
// it yields feed the snapshot, so a single input can reach the later reader only by holding both
// shapes at once.
void readVenue(const JSONValue& reply) {
    std::optional<std::vector<FundingToken>> tokens;
    fuzz::refusedOnlyByDocumentedErrors([&] { tokens = FundingToken::parse(reply); });
    if (tokens) {
        for (const auto& token : *tokens) {
            fuzz::check(token.index() >= 0 && token.decimals() >= 0 && token.decimals() <= 18, "a token out of bounds");
        }
    }
    // The snapshot is emplaced inside the guarded step, so a constructor that throws leaves it
    // empty. Refused metadata does not skip this read: an empty token list takes its place.
    std::optional<FundingAccountSnapshot> snapshot;
    fuzz::refusedOnlyByDocumentedErrors([&] {
        snapshot.emplace(kOwner, NetworkEnvironment::mainnet, tokens ? *tokens : std::vector<FundingToken>{}, reply,
                         Decimal(1), 10, "default");
    });
    if (snapshot && tokens) {
        ManualClock clock(0, 11);
        // The guard sits around each single call, so a refusal for one token and source leaves
        // that amount empty and the next pair is still tried. Zero passes the check.
        for (const auto& token : *tokens) {
            for (const auto source : {FundingSource::perp, FundingSource::spot}) {
                std::optional<Decimal> available;
                fuzz::refusedOnlyByDocumentedErrors([&] { available = snapshot->available(source, token, clock); });
                if (available) fuzz::check(!available->isNaN() && available->sign() >= 0, "a negative available amount");
            }
        }
    }
    // This runs even when the tokens or the snapshot were refused. The account state is a default
    // one, so nothing from an earlier input enters the result.
    std::optional<Decimal> usdc;
    fuzz::refusedOnlyByDocumentedErrors([&] { usdc = BalanceTransferIntent::available(true, reply, AccountState{}); });
    if (usdc) fuzz::check(!usdc->isNaN() && usdc->sign() >= 0, "a negative transferable amount");
}

void readSources(const JSONValue& reply) {
    // The owner is the one the reply itself names, so an input need not spell a fixed address to
    // agree with it. Without a text there, the readers get an empty owner.
    const auto owner = reply["address"].string();
    std::optional<Decimal> btc;
    fuzz::refusedOnlyByDocumentedErrors([&] { btc = DepositSourceBalance::bitcoin(reply, owner.value_or("")); });
    if (btc) fuzz::check(!btc->isNaN() && btc->sign() >= 0, "a negative Bitcoin balance");
    std::optional<Decimal> tokens;
    fuzz::refusedOnlyByDocumentedErrors([&] {
        tokens = DepositSourceBalance::solanaTokens(reply, DepositAsset::bonk, "MintAddress1111111111111111111111111111111",
                                                    owner.value_or(""));
    });
    if (tokens) fuzz::check(!tokens->isNaN() && tokens->sign() >= 0, "a negative token balance");
    // The result is dropped because only the manner of refusal is tested here.
    fuzz::refusedOnlyByDocumentedErrors([&] { (void)EVMJSONRPC::result(reply, EVMJSONRPC::kBridgeFallback, EVMJSONRPC::IDRule::integerView); });
}

void readUnit(const JSONValue& reply) {
    const std::vector<FundingConfiguration::UnitGuardian> guardians{{"unit-node", kKey}, {"vt-node", kKey}, {"field-node", kKey}};
    for (const auto asset : {DepositAsset::btc, DepositAsset::zec, DepositAsset::eth, DepositAsset::sol}) {
        // The flag is set after the call, so it stays false when the reader throws.
        bool verified = false;
        fuzz::refusedOnlyByDocumentedErrors([&] {
            (void)UnitDepositAddress::verified(reply, asset, kOwner, NetworkEnvironment::mainnet, guardians);
            verified = true;
        });
        // Here acceptance is the fault: all three guardian names share one key, and no reply may
        // pass on that.
        fuzz::check(!verified, "an address verified by one key");
    }
    if (const auto address = reply["address"].string()) {
        // The address may suit either network, so both are tried and each refusal stands alone.
        for (const auto environment : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
            std::optional<std::string> transparent;
            fuzz::refusedOnlyByDocumentedErrors([&] { transparent = ZcashDepositEncoding::transparentAddress(*address, environment); });
            if (transparent) fuzz::check(transparent->size() == 35, "a transparent address of another length");
        }
    }
}

// The clock and intent are built once, at the first call, and the clock comes first because the
// intent is built from it. The hash to look for is the reply's own, or empty when it has none.
void readReceipt(const JSONValue& reply) {
    static const ManualClock clock;
    static const BridgeDepositIntent intent(kOwner, "12.5", NetworkEnvironment::mainnet, clock);
    fuzz::refusedOnlyByDocumentedErrors(
        [&] { (void)BridgeDepositReceipt::parse(reply, reply["transactionHash"].string().value_or(""), intent); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    // An empty optional means the text was refused, which differs from a text that parsed to a
    // JSON null. Only the latter goes on to the readers.
    std::optional<JSONValue> reply;
    fuzz::refusedOnlyByDocumentedErrors([&] { reply = JSONValue::parse(fuzz::text(data, size)); });
    if (!reply) return 0;
    // The four readers share the tree but no results, and each catches its own refusals, so one
    // refusing does not keep the next from running.
    readVenue(*reply);
    readSources(*reply);
    readUnit(*reply);
    readReceipt(*reply);
    return 0;
}
