// The funding core's plain values: wallet transactions and chain quantities, the CCTP registry and
// routes, the funding configuration, the forwarding hook, the fee quote and typed amounts.

#include "VeltraneCore/funding/CCTPFeeQuote.h"
#include "VeltraneCore/funding/CCTPNetworkRegistry.h"
#include "VeltraneCore/funding/CCTPRoute.h"
#include "VeltraneCore/funding/CCTPVeltCoreDestination.h"
#include "VeltraneCore/funding/EthereumQuantity.h"
#include "VeltraneCore/funding/FundingConfiguration.h"
#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/signing/WalletTransaction.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "tests/funding/FundingFixtures.h"
#include "tests/support/ErrorText.h"

#include <boost/url/parse.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace veltrane {
namespace {

using test::failure;

constexpr const char* kA = "0x52908400098527886E0F7030069857D2E4169EE7";
constexpr const char* kB = "0x8617e340b3d01fa5f11f306f4090fd50e238070d";
const std::string kInvalidTransaction = "Invalid reviewed wallet transaction.";

// ---- Wallet transactions ----

TEST(WalletTransaction, ChecksEveryFieldWithOneText) {
    const std::string longest = "0x" + std::string(65'536, 'a');
    struct Case {
        const char* name;
        std::string from, to, data;
        std::uint64_t chain;
        bool accepted;
    };
    const Case cases[] = {
        {"selector only", kA, kB, "0x095ea7b3", 1, true},
        {"three bytes", kA, kB, "0x095ea7", 1, false},
        {"odd digits", kA, kB, "0x095ea7b", 1, false},
        {"upper-case prefix", kA, kB, "0X095ea7b3", 1, false},
        {"no prefix", kA, kB, "095ea7b3", 1, false},
        {"not hex", kA, kB, "0x095ea7bz", 1, false},
        {"65,538 characters", kA, kB, longest, 1, true},
        {"65,539 characters", kA, kB, longest + "a", 1, false},
        {"chain 0", kA, kB, "0x095ea7b3", 0, false},
        {"chain 2^63 - 1", kA, kB, "0x095ea7b3", 9'223'372'036'854'775'807ULL, true},
        {"chain 2^63", kA, kB, "0x095ea7b3", 9'223'372'036'854'775'808ULL, false},
        {"sender without prefix", std::string(kA).substr(2), kB, "0x095ea7b3", 1, false},
        {"recipient of 39 digits", kA, std::string(kB).substr(0, 41), "0x095ea7b3", 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure<WalletError>([&] { WalletTransaction::make(c.from, c.to, c.data, c.chain); }),
                  c.accepted ? "" : kInvalidTransaction)
            << c.name;
    }
}

TEST(WalletTransaction, IsStoredLowerCasedAndSendsNoValue) {
    const auto mixed = WalletTransaction::make(kA, "0x8617E340B3D01FA5F11F306F4090FD50E238070D", "0x095EA7B3", 42161);
    const auto lower = WalletTransaction::make(asciiLowercased(kA), kB, "0x095ea7b3", 42161);
    EXPECT_EQ(mixed, lower);
    EXPECT_EQ(mixed.from(), asciiLowercased(kA));
    EXPECT_EQ(mixed.json(), JSONValue(JSONValue::Object{{"from", JSONValue(asciiLowercased(kA))},
                                                        {"to", kB},
                                                        {"data", "0x095ea7b3"},
                                                        {"value", "0x0"},
                                                        {"chainId", "0xa4b1"}}));
}

TEST(WalletTransaction, RequireHashAcceptsOnlyAWholeHash) {
    const std::string digits(64, 'A');
    EXPECT_EQ(WalletTransaction::requireHash("0x" + digits), "0x" + std::string(64, 'a'));
    for (const std::string& bad : {"0x" + digits.substr(1), "0x" + digits + "a", digits + "aa", " 0x" + digits,
                                   "0x" + digits + " ", "0X" + digits, std::string()}) {
        EXPECT_EQ(failure<WalletError>([&] { WalletTransaction::requireHash(bad); }),
                  "Wallet returned no verifiable transaction hash.")
            << bad;
    }
}

TEST(EthereumQuantity, ReadsHexQuantitiesExactly) {
    for (const std::optional<std::string>& bad :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("0x"),
          std::optional<std::string>("ff"), std::optional<std::string>("0X1"), std::optional<std::string>("0xg"),
          std::optional<std::string>(" 0x1"), std::optional<std::string>("0x" + std::string(65, '0'))}) {
        EXPECT_EQ(failure<APIError>([&] {
                      EthereumQuantity::parse(bad ? std::optional<std::string_view>(*bad) : std::nullopt);
                  }),
                  "Invalid chain quantity")
            << bad.value_or("(none)");
    }
    EXPECT_EQ(EthereumQuantity::parse("0x0"), Decimal(0));
    EXPECT_EQ(EthereumQuantity::parse("0x00"), Decimal(0));
    EXPECT_EQ(EthereumQuantity::parse("0xA"), Decimal(10));
    EXPECT_EQ(EthereumQuantity::parse("0xa"), Decimal(10));
    EXPECT_EQ(EthereumQuantity::parse("0x" + std::string(64, '0') .substr(0, 63) + "1"), Decimal(1));
    // 24 digits, just below 2^96.
    EXPECT_EQ(EthereumQuantity::parse("0xffffffffffffffffffffffff"), *Decimal::parse("79228162514264337593543950335"));
    EXPECT_EQ(failure<APIError>([] { EthereumQuantity::parse("0x" + std::string(64, 'f')); }),
              "Chain quantity exceeds exact decimal precision");
}

// ---- Registry and routes ----

TEST(CCTPNetworkRegistry, ListsTheNetworksInDeclarationOrder) {
    const auto& all = allCases(std::type_identity<USDCSourceNetwork>{});
    ASSERT_EQ(all.size(), 23u);
    EXPECT_EQ(all[0], USDCSourceNetwork::arbitrum);
    EXPECT_EQ(all[1], USDCSourceNetwork::ethereum);
    EXPECT_EQ(all[2], USDCSourceNetwork::avalanche);
    EXPECT_EQ(all[20], USDCSourceNetwork::xLayer);
    EXPECT_EQ(all[21], USDCSourceNetwork::morph);
    EXPECT_EQ(all[22], USDCSourceNetwork::pharos);
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::xLayer).domain, 37);
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::morph).domain, 30);

    std::set<std::int64_t> domains;
    for (const auto network : all) {
        EXPECT_EQ(parseUSDCSourceNetwork(rawValue(network)), network);
        domains.insert(CCTPNetworkRegistry::definition(network).domain);
    }
    EXPECT_EQ(domains.size(), 23u);
    for (std::int64_t gap : {4, 5, 8, 9, 17, 19, 20, 23, 24, 25, 27, 28, 34, 35, 36}) {
        EXPECT_EQ(domains.count(gap), 0u) << gap;
    }
}

TEST(CCTPNetworkRegistry, NamesDecodeExactly) {
    EXPECT_EQ(parseUSDCSourceNetwork("Polygon PoS"), USDCSourceNetwork::polygon);
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::polygon).mainnet.name, "Polygon");
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::polygon).testnet.name, "Polygon Amoy");
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::arbitrum).mainnet.name, "Arbitrum One");
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::xLayer).mainnet.name, "X Layer Mainnet");
    for (const char* none : {"polygon pos", "Arbitrum One", "X Layer Mainnet", "arbitrum", ""}) {
        EXPECT_EQ(parseUSDCSourceNetwork(none), std::nullopt) << none;
    }
    EXPECT_EQ(JSONValue("X Layer").decode<USDCSourceNetwork>(), USDCSourceNetwork::xLayer);
    EXPECT_THROW(JSONValue("x layer").decode<USDCSourceNetwork>(), JSONError);

    EXPECT_EQ(parseCCTPFinality(1000), CCTPFinality::fast);
    EXPECT_EQ(parseCCTPFinality(2000), CCTPFinality::standard);
    EXPECT_EQ(parseCCTPFinality(1500), std::nullopt);
    EXPECT_EQ(parseCCTPFinality(0), std::nullopt);
    EXPECT_EQ(rawValue(CCTPFinality::fast), 1000u);
}

TEST(CCTPNetworkRegistry, CurrenciesAndEndpointsFollowTheirRules) {
    const auto arc = CCTPNetworkRegistry::definition(USDCSourceNetwork::arc);
    EXPECT_EQ(arc.mainnet.usdc, arc.testnet.usdc);
    const auto cronos = CCTPNetworkRegistry::definition(USDCSourceNetwork::cronos).testnet;
    EXPECT_EQ(cronos.nativeCurrencyName, "CRO");
    EXPECT_EQ(cronos.nativeCurrencySymbol, "tCRO");
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::pharos).mainnet.nativeCurrencySymbol, "PROS");
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::pharos).testnet.nativeCurrencySymbol, "PHRS");
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::sonic).mainnet.nativeCurrencySymbol, "S");

    // Paths the documents name; every other endpoint is a bare origin.
    const std::set<std::string> paths = {"/rpc", "/ext/bc/C/rpc", "/public", "/", "/testnet", "/xlayer", "/xlayer-test"};
    for (const auto network : allCases(std::type_identity<USDCSourceNetwork>{})) {
        const auto definition = CCTPNetworkRegistry::definition(network);
        for (const auto& deployment : {definition.mainnet, definition.testnet}) {
            EXPECT_EQ(deployment.nativeCurrencySymbol == "USDC", network == USDCSourceNetwork::arc) << deployment.name;
            EXPECT_TRUE(FundingConfiguration::isAddress(deployment.usdc) && deployment.usdc == asciiLowercased(deployment.usdc))
                << deployment.name;
            for (const auto& url : {deployment.rpc, deployment.explorer}) {
                ASSERT_TRUE(FundingConfiguration::isHTTPSURL(url)) << url;
                const std::string path = boost::urls::parse_absolute_uri(url)->path();
                EXPECT_TRUE(path.empty() || paths.count(path)) << url;
            }
        }
    }
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::unichain).mainnet.rpc.back(), '/');
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::sei).mainnet.rpc.back(), '/');
    EXPECT_EQ(CCTPNetworkRegistry::definition(USDCSourceNetwork::ink).testnet.explorer.back(), '/');
}

TEST(CCTPRoute, AnswersFromTheRegistryAndTheConfiguration) {
    const auto configuration = test::configuredFunding();
    for (const auto environment : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
        const CCTPRoute first(environment, USDCSourceNetwork::arbitrum, configuration);
        for (const auto network : allCases(std::type_identity<USDCSourceNetwork>{})) {
            const CCTPRoute route(environment, network, configuration);
            const auto wallet = route.network();
            EXPECT_EQ(route.supportsSignatureDeposit(), network == USDCSourceNetwork::arbitrum);
            EXPECT_EQ(wallet.gasUsesUSDC(), network == USDCSourceNetwork::arc);
            EXPECT_EQ(route.tokenDomainName(), network == USDCSourceNetwork::ethereum && environment == NetworkEnvironment::testnet
                                                   ? "USDC"
                                                   : "USD Coin");
            EXPECT_EQ(wallet.chainID, route.chainID());
            EXPECT_EQ(wallet.usdc, route.token());
            EXPECT_EQ(wallet.rpcURL, route.rpcURL());
            EXPECT_EQ(route.tokenMessenger(), first.tokenMessenger());
            EXPECT_EQ(route.circleURL(), first.circleURL());
            EXPECT_EQ(route.forwarder(), test::kForwarder);
        }
    }
    const CCTPRoute mainnet(NetworkEnvironment::mainnet, USDCSourceNetwork::ethereum, configuration);
    const CCTPRoute testnet(NetworkEnvironment::testnet, USDCSourceNetwork::ethereum, configuration);
    EXPECT_NE(mainnet.tokenMessenger(), testnet.tokenMessenger());
    EXPECT_NE(mainnet.circleURL(), testnet.circleURL());
    EXPECT_NE(mainnet.domainSeparator(), testnet.domainSeparator());
}

TEST(CCTPRoute, WalletConfigurationKeepsTheRegistryText) {
    const auto sepolia = CCTPRoute(NetworkEnvironment::testnet, USDCSourceNetwork::arbitrum).network().walletConfiguration();
    EXPECT_EQ(sepolia, JSONValue(JSONValue::Object{
                           {"chainId", "0x66eee"},
                           {"chainName", "Arbitrum Sepolia"},
                           {"nativeCurrency", JSONValue(JSONValue::Object{
                                                  {"name", "Arbitrum Sepolia Ether"}, {"symbol", "ETH"}, {"decimals", 18}})},
                           {"rpcUrls", JSONValue(JSONValue::Array{"https://sepolia-rollup.arbitrum.io/rpc"})},
                           {"blockExplorerUrls", JSONValue(JSONValue::Array{"https://sepolia.arbiscan.io"})},
                       }));
    const auto unichain = CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::unichain).network().walletConfiguration();
    EXPECT_EQ(unichain["rpcUrls"], JSONValue(JSONValue::Array{"https://mainnet.unichain.org/"}));
    EXPECT_EQ(CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::arc).network().walletConfiguration()["nativeCurrency"]["decimals"],
              JSONValue(18));
}

TEST(CCTPRoute, AnAddressLeftUnconfiguredIsNamed) {
    const CCTPRoute mainnet(NetworkEnvironment::mainnet, USDCSourceNetwork::base);
    const CCTPRoute testnet(NetworkEnvironment::testnet, USDCSourceNetwork::arbitrum);
    EXPECT_EQ(failure<WalletError>([&] { (void)mainnet.forwarder(); }),
              "USDC deposits are unavailable: the CCTP forwarder address for Mainnet is not configured.");
    EXPECT_EQ(failure<WalletError>([&] { (void)testnet.depositContract(); }),
              "USDC deposits are unavailable: the CCTP deposit contract address for Testnet is not configured.");
    EXPECT_EQ(mainnet.tokenMessenger(), "0x28b5a0e9c621a5badaa536219b3a228c8168cf5d");
    // Routes to other contracts are other routes.
    EXPECT_FALSE(mainnet == CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::base, test::configuredFunding()));
    EXPECT_TRUE(test::configuredRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::base) ==
                test::configuredRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::base));
}

// ---- Configuration ----

// The generator of P-256, a valid public key.
const std::string kP256Generator =
    "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";

TEST(FundingConfiguration, TheShippedFileReadsCleanly) {
    const auto shipped = FundingConfiguration::shipped();
    EXPECT_TRUE(shipped->problems.empty());
    EXPECT_EQ(shipped->mainnet.cctp.circleAPI, "https://iris-api.circle.com");
    EXPECT_EQ(shipped->testnet.cctp.tokenMessenger, "0x8fe6b999dc680ccfdd5bf7eb0974218be2542daa");
    // Never guessed: the venue's forwarder and deposit contract wait for their confirmed addresses.
    EXPECT_EQ(shipped->mainnet.cctp.forwarder, std::nullopt);
    EXPECT_EQ(shipped->testnet.cctp.depositContract, std::nullopt);
}

TEST(FundingConfiguration, DropsAndNamesEachBadEntry) {
    const std::string text = R"({
      "mainnet": {
        "cctp": {"tokenMessenger": "0x28B5A0E9C621A5BADAA536219B3A228C8168CF5D", "forwarder": "0vi21d281uzur17or5o501z6er8256id38i4z45757",
                 "circleAPI": "http://iris-api.circle.com", "extra": 1},
        "unitAPI": "https://user:secret@unit.example",
        "unitGuardians": [{"name": "unit-node", "publicKey": ")" + kP256Generator + R"("},
                          {"name": "vt-node", "publicKey": ")" + kP256Generator.substr(0, 129) + R"(4"}],
        "venueEVMRPC": "https://rpc.example/evm",
        "depositRPC": {"ETH": "https://eth.example", "AVAX": "ftp://avax.example"}
      },
      "testnet": {"cctp": {"depositContract": 7}},
      "virtualToken": "0x0b3e328455c4059eeb9e3f84b5543f74e24e7e1b",
      "splMints": {"BONK": "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263", "SPX": "0OIl"},
      "future": {}
    })";
    const auto configuration = FundingConfiguration::parse(text);
    EXPECT_EQ(configuration.mainnet.cctp.tokenMessenger, "0x28b5a0e9c621a5badaa536219b3a228c8168cf5d");
    EXPECT_EQ(configuration.mainnet.cctp.forwarder, std::nullopt);
    EXPECT_EQ(configuration.mainnet.cctp.circleAPI, std::nullopt);
    EXPECT_EQ(configuration.mainnet.unitAPI, std::nullopt);
    ASSERT_EQ(configuration.mainnet.unitGuardians.size(), 1u);
    EXPECT_EQ(configuration.mainnet.unitGuardians[0].name, "unit-node");
    EXPECT_EQ(configuration.mainnet.venueEVMRPC, "https://rpc.example/evm");
    EXPECT_EQ(configuration.mainnet.depositRPC, (std::map<std::string, std::string>{{"ETH", "https://eth.example"}}));
    EXPECT_EQ(configuration.virtualToken, "0x0b3e328455c4059eeb9e3f84b5543f74e24e7e1b");
    EXPECT_EQ(configuration.splMints.size(), 1u);
    // Members are read in key order.
    EXPECT_EQ(configuration.problems, (std::vector<std::string>{
                                          "configuration.future: unknown entry",
                                          "mainnet.cctp.circleAPI: not an absolute https URL",
                                          "mainnet.cctp.extra: unknown entry",
                                          "mainnet.cctp.forwarder: not an address",
                                          "mainnet.depositRPC.AVAX: not an absolute https URL",
                                          "mainnet.unitAPI: not an absolute https URL",
                                          "mainnet.unitGuardians[1]: not a named P-256 public key",
                                          "splMints.SPX: not a Solana key",
                                          "testnet.cctp.depositContract: not an address",
                                      }));
    EXPECT_EQ(FundingConfiguration::parse("[]").problems, std::vector<std::string>{"configuration: not an object"});
    EXPECT_EQ(FundingConfiguration::parse("{").problems, std::vector<std::string>{"the configuration is not JSON"});
}

// ---- Forwarding hook ----

TEST(CCTPVeltCoreDestination, BuildsTheFiftySixByteHook) {
    const auto perp = CCTPVeltCoreDestination::hook(test::kOwner, FundingSource::perp);
    const auto spot = CCTPVeltCoreDestination::hook(asciiUppercased(test::kOwner).replace(0, 2, "0x"), FundingSource::spot);
    ASSERT_EQ(perp.size(), 56u);
    EXPECT_EQ(hex(std::span(perp).first(12)), hex(std::span(reinterpret_cast<const std::uint8_t*>("cctp-forward"), 12)));
    EXPECT_EQ(hex(std::span(perp).subspan(12, 12)), "0x" + std::string(24, '0'));
    EXPECT_EQ(hex(std::span(perp).subspan(24, 8)), "0x0000000000000018");
    EXPECT_EQ(hex(std::span(perp).subspan(32, 20)), test::kOwner);
    EXPECT_EQ(hex(std::span(perp).last(4)), "0x00000000");
    EXPECT_EQ(hex(std::span(spot).last(4)), "0xffffffff");
    EXPECT_EQ(hex(std::span(perp).first(52)), hex(std::span(spot).first(52)));
    EXPECT_EQ(CCTPVeltCoreDestination::hook(asciiUppercased(test::kOwner).replace(0, 2, "0x"), FundingSource::perp), perp);
    EXPECT_EQ(CCTPVeltCoreDestination::domain, 19u);
    for (const std::string& bad : {std::string(test::kOwner).substr(2), std::string(test::kOwner).substr(0, 41),
                                  std::string(test::kOwner) + "0", std::string(test::kOwner).replace(5, 1, "g")}) {
        EXPECT_EQ(failure<WalletError>([&] { CCTPVeltCoreDestination::hook(bad, FundingSource::perp); }),
                  "Invalid receiving VeltCore account")
            << bad;
    }
}

// ---- Fee quote ----

JSONValue feeReply(std::string_view text) { return JSONValue::parse(text); }

TEST(CCTPFeeQuote, ParsesTheElementOfTheNetworksThreshold) {
    const auto parse = [](std::string_view text, USDCSourceNetwork network = USDCSourceNetwork::arbitrum) {
        return CCTPFeeQuote::parse(feeReply(text), NetworkEnvironment::mainnet, 7, network);
    };
    const std::string changed = "CCTP fees changed or are unavailable. Refresh before authorizing.";
    const std::string both = R"([{"finalityThreshold": 1000, "minimumFee": 1, "forwardFee": {"low": 1, "high": 20000}},
                                 {"finalityThreshold": 2000, "minimumFee": 0, "forwardFee": {"high": 30000}}])";
    const auto fast = parse(both);
    EXPECT_EQ(fast.units, 20'000u);
    EXPECT_EQ(fast.minimumFeeBPS, Decimal(1));
    EXPECT_EQ(fast.startedAt, 7);
    EXPECT_EQ(parse(both, USDCSourceNetwork::avalanche).units, 30'000u);
    EXPECT_EQ(parse(both, USDCSourceNetwork::polygon).minimumFeeBPS, Decimal(0));

    struct Case {
        const char* name;
        std::string reply;
        std::string error;  // empty: accepted
        std::string rate = "";
    };
    const Case cases[] = {
        {"object", R"({"finalityThreshold": 1000})", "CCTP fee quote is unavailable"},
        {"text", R"("fees")", "CCTP fee quote is unavailable"},
        {"null", "null", "CCTP fee quote is unavailable"},
        {"empty", "[]", changed},
        {"two for the threshold",
         R"([{"finalityThreshold": 1000, "minimumFee": 1, "forwardFee": {"high": 1}},
             {"finalityThreshold": 1000, "minimumFee": 1, "forwardFee": {"high": 1}}])", changed},
        {"only the other threshold", R"([{"finalityThreshold": 2000, "minimumFee": 1, "forwardFee": {"high": 1}}])", changed},
        {"whole number threshold", R"([{"finalityThreshold": 1000.0, "minimumFee": 1, "forwardFee": {"high": 1}}])", "", "1"},
        {"text threshold", R"(["x", {"finalityThreshold": "1000", "minimumFee": 1, "forwardFee": {"high": 1}}])", "", "1"},
        {"fractional threshold", R"([{"finalityThreshold": 1000.5, "minimumFee": 1, "forwardFee": {"high": 1}}])", changed},
        {"rate 1.3", R"([{"finalityThreshold": 1000, "minimumFee": 1.3, "forwardFee": {"high": 1}}])", "", "1.3"},
        {"rate as text", R"([{"finalityThreshold": 1000, "minimumFee": "1.3", "forwardFee": {"high": 1}}])", "", "1.3"},
        {"rate just below the limit", R"([{"finalityThreshold": 1000, "minimumFee": 9999.995, "forwardFee": {"high": 1}}])",
         "", "9999.995"},
        {"negative rate", R"([{"finalityThreshold": 1000, "minimumFee": -0.1, "forwardFee": {"high": 1}}])", changed},
        {"rate 10000", R"([{"finalityThreshold": 1000, "minimumFee": 10000, "forwardFee": {"high": 1}}])", changed},
        {"rate not a number", R"([{"finalityThreshold": 1000, "minimumFee": "abc", "forwardFee": {"high": 1}}])", changed},
        {"rate missing", R"([{"finalityThreshold": 1000, "forwardFee": {"high": 1}}])", changed},
        {"rate true", R"([{"finalityThreshold": 1000, "minimumFee": true, "forwardFee": {"high": 1}}])", changed},
        {"forwarding fee 0", R"([{"finalityThreshold": 1000, "minimumFee": 1, "forwardFee": {"high": 0}}])", changed},
        {"forwarding fee without high", R"([{"finalityThreshold": 1000, "minimumFee": 1, "forwardFee": {"low": 5}}])", changed},
        {"forwarding fee not an object", R"([{"finalityThreshold": 1000, "minimumFee": 1, "forwardFee": 5}])", changed},
    };
    for (const auto& c : cases) {
        std::optional<CCTPFeeQuote> quote;
        EXPECT_EQ(failure<APIError>([&] { quote = parse(c.reply); }), c.error) << c.name;
        if (quote) {
            EXPECT_EQ(quote->minimumFeeBPS, *Decimal::parse(c.rate)) << c.name;
        }
    }
}

TEST(CCTPFeeQuote, ValidatesForFifteenSecondsOnTheReceiptClock) {
    const auto quote = test::feeQuote(USDCSourceNetwork::arbitrum, NetworkEnvironment::mainnet, 100);
    const std::string expired = "CCTP fee quote expired. Prepare a new deposit preview.";
    const auto at = [&](double now, NetworkEnvironment environment = NetworkEnvironment::mainnet,
                        USDCSourceNetwork network = USDCSourceNetwork::arbitrum) {
        return failure<WalletError>([&] { quote.validate(environment, network, now); });
    };
    EXPECT_EQ(at(100), "");
    EXPECT_EQ(at(114.999), "");
    EXPECT_EQ(at(115), expired);
    EXPECT_EQ(at(99.9), expired);
    EXPECT_EQ(at(101, NetworkEnvironment::testnet), expired);
    EXPECT_EQ(at(101, NetworkEnvironment::mainnet, USDCSourceNetwork::base), expired);
    auto free = quote;
    free.units = 0;
    EXPECT_EQ(failure<WalletError>([&] { free.validate(NetworkEnvironment::mainnet, USDCSourceNetwork::arbitrum, 101); }),
              expired);
    EXPECT_EQ(test::feeQuote(USDCSourceNetwork::arbitrum, NetworkEnvironment::mainnet, 0, "1", 250'000).amount(),
              *Decimal::parse("0.25"));
}

TEST(CCTPFeeQuote, TotalsTheRoundedUpProtocolFeeAndTheForwardingFee) {
    const auto total = [](std::string bps, std::uint64_t forwarding, std::uint64_t units) {
        return test::feeQuote(USDCSourceNetwork::arbitrum, NetworkEnvironment::mainnet, 0, bps, forwarding).totalUnits(units);
    };
    EXPECT_EQ(total("1.3", 20'000, 10'000'000), 21'300u);
    EXPECT_EQ(total("0", 20'000, 10'000'000), 20'000u);
    EXPECT_EQ(total("0.5", 20'000, 1), 20'001u);
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(total("0", max, 10'000'000), max);
    EXPECT_EQ(failure<APIError>([&] { total("0.5", max, 1); }), "CCTP fee exceeds the supported amount");
    // The protocol fee of the largest amount still fits: ceil((2^64 - 1) x 0.999999) + 1.
    EXPECT_EQ(total("9999.99", 1, max), 18'446'725'626'965'477'907u);
    EXPECT_EQ(failure<APIError>([&] { total("10000", 1, 1); }), "Invalid CCTP protocol fee");
    EXPECT_EQ(failure<APIError>([&] { total("-1", 1, 1); }), "Invalid CCTP protocol fee");
}

// ---- Typed amounts ----

TEST(FundingIntent, NormalizesTypedAmounts) {
    const std::string precision = "Enter an exact positive amount within the token's decimal precision.";
    struct Case {
        std::string text;
        int decimals;
        std::string result;  // or the error text
    };
    const Case cases[] = {
        {"5.50", 6, "5.5"},
        {"007", 6, "7"},
        {"5.000000", 6, "5"},
        {"0.000001", 6, "0.000001"},
        {"12345678901234567890.123456789012345678", 18, "12345678901234567890.123456789012345678"},
        {"0.0000001", 6, precision},
        {"0", 6, "Amount must be greater than zero."},
        {"0.000", 6, "Amount must be greater than zero."},
        {".5", 6, precision},
        {"5.", 6, precision},
        {"-5", 6, precision},
        {"+5", 6, precision},
        {"5e1", 6, precision},
        {" 5", 6, precision},
        {"123456789012345678901", 6, precision},
        {"1.1", 19, precision},
        {"1234567890123456789.12345678901234567890", 18, precision},
        {"", 6, precision},
    };
    for (const auto& c : cases) {
        std::string result;
        const std::string error = failure<WalletError>([&] { result = FundingIntent::normalize(c.text, c.decimals); });
        EXPECT_EQ(error.empty() ? result : error, c.result) << c.text;
    }
    EXPECT_EQ(JSONValue("spot").decode<FundingSource>(), FundingSource::spot);
    EXPECT_EQ(toJSON(FundingSource::perp), JSONValue("perp"));
}

} // namespace
} // namespace veltrane
