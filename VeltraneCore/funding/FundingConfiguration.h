#pragma once

// The funding side's fixed addresses: the CCTP contracts and Circle's API base per environment, and
// for the Unit, Solana, Bitcoin and venue-EVM reads their endpoints, the Unit guardians' public keys,
// the SPL mints and the VIRTUAL token contract. They come from a JSON file shipped with the
// application (resources/funding-configuration.json, compiled in and reviewed like code), never from
// user settings: a writable override could redirect deposits.
//
// Every entry is checked when the file is read: an address must be "0x" and 40 hex digits (kept in
// lower case), an endpoint an absolute https URL without user information, a guardian key a valid
// P-256 point in uncompressed form (130 hex digits), a mint a Solana base58 key. An entry that fails
// its check is dropped and named in `problems`; an entry that is absent stays absent. Either way only
// the features that need that entry refuse, each naming it. Tests build the value directly.

#include "VeltraneCore/support/NetworkEnvironment.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct FundingConfiguration {
    struct CCTPContracts {
        std::optional<std::string> tokenMessenger;   // Circle's TokenMessengerV2 on every source chain
        std::optional<std::string> forwarder;        // the CCTP forwarder on the venue's EVM
        std::optional<std::string> depositContract;  // the venue's CCTP deposit contract on Arbitrum
        std::optional<std::string> circleAPI;        // base URL of Circle's fee and attestation API

        bool operator==(const CCTPContracts&) const = default;
    };

    struct UnitGuardian {
        std::string name;       // as the guardian signs ("unit-node")
        std::string publicKey;  // 130 lower-case hex digits: 04, X, Y

        bool operator==(const UnitGuardian&) const = default;
    };

    struct Environment {
        CCTPContracts cctp;
        std::optional<std::string> unitAPI;
        std::vector<UnitGuardian> unitGuardians;  // in the file's order
        std::optional<std::string> venueEVMRPC;
        std::optional<std::uint64_t> venueEVMChainID;   // the chain id the venue EVM endpoint must report
        std::optional<std::string> venueUSDCContract;   // the venue EVM's USDC contract with a venue account
        std::optional<std::string> solanaRPC;
        std::optional<std::string> bitcoinExplorer;
        std::map<std::string, std::string> depositRPC;  // EVM JSON-RPC endpoint by deposit asset ticker

        bool operator==(const Environment&) const = default;
    };

    Environment mainnet;
    Environment testnet;
    std::optional<std::string> virtualToken;     // the VIRTUAL token's contract on Base
    std::optional<std::string> usdcSystemAddress;  // the venue's system address of the USDC spot token
    std::map<std::string, std::string> splMints;  // SPL mint by deposit asset ticker
    // One line per entry of the file that was dropped ("mainnet.cctp.forwarder: not an address"), and
    // per member the reader does not know. Empty for a clean file.
    std::vector<std::string> problems;

    const Environment& environment(NetworkEnvironment environment) const noexcept {
        return environment == NetworkEnvironment::mainnet ? mainnet : testnet;
    }

    // Reads the file's text. Never throws: a text that is not a JSON object leaves every entry absent
    // and says so in `problems`.
    static FundingConfiguration parse(std::string_view text);

    // The configuration shipped with the application, read once.
    static std::shared_ptr<const FundingConfiguration> shipped();

    // The entry checks, shared with the code that builds a configuration by hand.
    static bool isAddress(std::string_view text) noexcept;
    static bool isHTTPSURL(std::string_view text) noexcept;
    static bool isP256PublicKey(std::string_view hexText) noexcept;
    static bool isSolanaKey(std::string_view text) noexcept;

    bool operator==(const FundingConfiguration&) const = default;
};

} // namespace veltrane
