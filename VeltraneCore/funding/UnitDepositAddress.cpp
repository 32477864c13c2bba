/*
 * Checks a bridge reply that offers a deposit address and returns the address once enough
 * guardians vouch for it. The cheap tests of form and network come first, then the messages a
 * guardian may have signed are rebuilt locally and checked against the configured keys. Nothing in
 * the reply can name a key; it supplies signatures, looked up by guardian name.
 */
#include "VeltraneCore/funding/UnitDepositAddress.h"

#include "VeltraneCore/funding/ZcashDepositEncoding.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Base58.h"
#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/P256.h"

#include <algorithm>
#include <set>

namespace veltrane {

namespace {

// An empty text passes, so the callers test the length as well.
bool allOf(std::string_view text, std::string_view alphabet) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return alphabet.find(c) != std::string_view::npos; });
}

// The Bech32 data characters plus "1" and "b", which the prefixes "bc1" and "tb1" need because the
// whole address is tested. Upper case is refused.
constexpr std::string_view kSegwitCharacters = "023456789acdefghjklmnpqrstuvwxyz1b";
constexpr std::string_view kBech32Characters = "023456789acdefghjklmnpqrstuvwxyz";

} // namespace

bool UnitDepositAddress::validAddress(std::string_view address, DepositAsset asset, NetworkEnvironment environment) {
    const bool mainnet = environment == NetworkEnvironment::mainnet;
    if (DepositAssets::usesEVMWallet(asset)) return Address::isValid(address);
    const std::string_view chain = DepositAssets::chain(asset);
    if (chain == "bitcoin") {
        return address.starts_with(mainnet ? "bc1" : "tb1") && address.size() >= 14 && address.size() <= 90 &&
               allOf(address, kSegwitCharacters);
    }
    if (chain == "zcash") {
        const std::string_view tex = mainnet ? "tex1" : "textest1";
        // The TEX form is tested before the transparent one, since both begin with "t". A mainnet
        // TEX address has 4 + 38 = 42 characters and would fail the length of 35 below.
        if (address.starts_with(tex)) {
            return address.size() == tex.size() + 38 && allOf(address.substr(tex.size()), kBech32Characters);
        }
        return address.starts_with(mainnet ? "t" : "tm") && address.size() == 35 && Base58::isAlphabetText(address);
    }
    if (chain == "solana") return address.size() >= 32 && address.size() <= 44 && Base58::isAlphabetText(address);
    return false;
}

UnitDepositAddress UnitDepositAddress::verified(const JSONValue& response, DepositAsset asset, std::string_view owner,
                                                NetworkEnvironment environment,
                                                const std::vector<FundingConfiguration::UnitGuardian>& guardians) {
    const auto address = response["address"].string();
    // The test for a present address must stand before validAddress, which dereferences it.
    if (!Address::isValid(owner) || asset == DepositAsset::usdc || !DepositAssets::isAvailable(asset, environment) ||
        response.kind() != JSONValue::Kind::object ||
        response["status"].string() != std::optional<std::string_view>("OK") || !address ||
        !validAddress(*address, asset, environment)) {
        throw APIError::malformed("Invalid asset deposit address");
    }
    auto coinType = response["coinType"].string();
    // The second spelling is read when the first is missing or not a string. With neither, the
    // network check is skipped and both message forms below are tried.
    if (!coinType) coinType = response["coin_type"].string();
    const std::string_view chain = DepositAssets::chain(asset);
    const std::string_view expected = DepositAssets::usesEVMWallet(asset) ? std::string_view("ethereum") : chain;
    if (coinType && *coinType != expected) throw APIError::malformed("Deposit address signing network mismatch");

    const std::string lowerOwner = asciiLowercased(owner);
    // A guardian may have signed the owner in lower case or in checksummed case, so both are
    // candidates. An owner without letters reads the same in both and is listed once.
    std::vector<std::string> owners{lowerOwner};
    if (const auto checksummed = EthereumSigning::checksummedAddress(lowerOwner); checksummed != lowerOwner) {
        owners.push_back(checksummed);
    }
    std::vector<std::string> addresses{std::string(*address)};
    if (asset == DepositAsset::zec &&
        address->starts_with(environment == NetworkEnvironment::mainnet ? "tex1" : "textest1")) {
        // For a TEX address the signature may cover the equivalent transparent address, so that
        // becomes a second candidate.
        addresses.push_back(ZcashDepositEncoding::transparentAddress(*address, environment));
    }
    const bool userFormOnly = coinType && *coinType == "ethereum";
    const std::string symbol(DepositAssets::unitSymbol(asset));

    const auto& signatures = response["signatures"];
    // Collects keys and not names: two guardians listed with the same key text count once.
    std::set<std::string> verifiedKeys;
    for (const auto& guardian : guardians) {
        const auto text = signatures[guardian.name].string();
        // A missing or unreadable signature costs that guardian's vote and does not fail the
        // reply.
        if (signatures.kind() != JSONValue::Kind::object || !text) continue;
        const auto signature = bytesFromBase64(*text);
        if (!signature || signature->size() != 64) continue;
        const auto point = bytesFromHex(guardian.publicKey);
        const auto key = point ? P256PublicKey::fromX963(*point) : std::nullopt;
        if (!key) continue;
        // Tries each owner and address spelling in two message forms, at most 2 x 2 x 2 = 8 texts.
        // The user form carries the expected signing network, the deposit form the asset's symbol
        // and chain.
        const auto verifies = [&] {
            for (const auto& o : owners) {
                for (const auto& a : addresses) {
                    const std::string user = guardian.name + ":user-" + std::string(expected) + "-veltrane-" + o + "-" + a;
                    if (key->verifiesRaw(*signature, user)) return true;
                    // A reply that states "ethereum" is held to the user form.
                    if (userFormOnly) continue;
                    const std::string deposit =
                        guardian.name + ":" + o + "-veltrane-" + symbol + "-" + a + "-" + std::string(chain) + "-deposit";
                    if (key->verifiesRaw(*signature, deposit)) return true;
                }
            }
            return false;
        };
        if (verifies()) verifiedKeys.insert(guardian.publicKey);
    }
    // The threshold does not depend on how many guardians are configured, so a list of none or one
    // always ends here.
    if (verifiedKeys.size() < 2) {
        throw APIError::malformed("Deposit address could not be verified. Refresh to try again.");
    }
    // Returns the address as received, even when a signature matched its transparent form.
    return UnitDepositAddress{asset, lowerOwner, environment, std::string(*address)};
}

} // namespace veltrane
