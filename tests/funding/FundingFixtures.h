/*
 * Builds valid inputs for the funding tests, so that a test changes just the field it is about. A
 * CCTP intent starts in IntentInputs, whose make pairs the configuration with a fee quote dated by
 * the caller's clock and passes both to the intent's factory. The helpers at the end write JSON to
 * a temporary file, run a node script on it and parse its output, which lets a test compare
 * results with ethers.
 */
#pragma once

// Shared values of the funding tests: a configuration with every CCTP address set (the shipped file
// leaves the forwarder and the deposit contract unset), a fee quote, and intents made from them.

#include "VeltraneCore/funding/CCTPDepositIntent.h"
#include "VeltraneCore/funding/CCTPFeeQuote.h"
#include "VeltraneCore/funding/FundingConfiguration.h"
#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/support/Error.h"
#include "tests/support/ErrorText.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "tests/support/TestPaths.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>

#include <memory>
#include <optional>
#include <string>

namespace veltrane::test {

// Lower case on purpose: tests pass the same address with capitals and expect the intent to return
// exactly this text.
inline constexpr const char* kOwner = "0x52908400098527886e0f7030069857d2e4169ee7";
inline constexpr const char* kForwarder = "0x1111111111111111111111111111111111111117";
inline constexpr const char* kDepositContract = "0x2222222222222222222222222222222222222229";

// The text of the Error a call throws, or "" when it returns.
inline std::string failureText(const std::function<void()>& call) { return failure<Error>(call); }

inline const FundingToken& usdc() {
    static const FundingToken token(0, "USDC", "0x6d1e7cde53ba9467b783cb7c530ce054", 8);
    return token;
}

// Works on a copy, so the shipped configuration stays unchanged, and both environments get the
// same two addresses.
inline std::shared_ptr<const FundingConfiguration> configuredFunding() {
    FundingConfiguration configuration = *FundingConfiguration::shipped();
    for (auto* environment : {&configuration.mainnet, &configuration.testnet}) {
        environment->cctp.forwarder = kForwarder;
        environment->cctp.depositContract = kDepositContract;
    }
    return std::make_shared<const FundingConfiguration>(std::move(configuration));
}

// startedAt is a reading in monotonic seconds, not wall time. bps must be valid decimal text,
// because the parse result is dereferenced unchecked.
inline CCTPFeeQuote feeQuote(USDCSourceNetwork network = USDCSourceNetwork::arbitrum,
                             NetworkEnvironment environment = NetworkEnvironment::mainnet, double startedAt = 100,
                             std::string bps = "1.3", std::uint64_t units = 20'000) {
    return CCTPFeeQuote{environment, units, network, *Decimal::parse(bps), startedAt};
}

inline CCTPRoute configuredRoute(NetworkEnvironment environment, USDCSourceNetwork network) {
    return CCTPRoute(environment, network, configuredFunding());
}

// Without a quote of its own, a changed network or environment also changes the quote; to test a
// quote for another pair or an old one, set quote explicitly.
struct IntentInputs {
    std::string owner = kOwner;
    std::string amount = "10";
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    FundingSource source = FundingSource::perp;
    USDCSourceNetwork network = USDCSourceNetwork::arbitrum;
    CCTPAuthorization authorization = CCTPAuthorization::allowance;
    std::optional<CCTPFeeQuote> quote;  // a fresh quote for the pair at the clock's reading when absent
    std::optional<Bytes> nonce = Bytes(32, 0x42);
    std::shared_ptr<const FundingConfiguration> configuration = configuredFunding();

    CCTPDepositIntent make(const Clock& clock) const {
        const auto q = quote ? *quote : feeQuote(network, environment, clock.monotonicSeconds());
        return CCTPDepositIntent::make(owner, amount, environment, source, network, authorization, q, nonce, clock,
                                       configuration);
    }
};

inline std::filesystem::path browserDirectory() {
    return std::filesystem::path(fixturePath("")).parent_path().parent_path() / "browser";
}

inline bool ethersInstalled() { return std::filesystem::exists(browserDirectory() / "node_modules" / "ethers"); }

// Runs an oracle script of tests/browser under node over `input` and reads what it printed as JSON.
inline JSONValue nodeOracle(const std::string& script, const JSONValue& input) {
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's input.
    const auto file = std::filesystem::temp_directory_path() /
                      ("funding-oracle-" + std::to_string(::getpid()) + "-" + script + ".json");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before node opens it.
    std::ofstream(file) << input.write();
    const std::string command = "node '" + (browserDirectory() / script).string() + "' '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    if (pipe) {
        char buffer[4096];
        while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    return JSONValue::parse(output);
}

} // namespace veltrane::test
