#include "VeltraneCore/design/CoinIconBackoff.h"
#include "VeltraneCore/design/CoinIconRules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {
namespace {

TEST(CoinIconRules, SymbolsAreCheckedForLengthAndCharacters) {
    struct Case {
        std::string symbol;
        bool valid;
    };
    const std::string e = "e\xCC\x81";  // e and a combining acute accent: one character, two scalars
    for (const Case& c : std::vector<Case>{
             {"", false},
             {"BTC", true},
             {"dex:ABC", true},
             {"k-PEPE_2.0", true},
             {std::string(64, 'A'), true},
             {std::string(65, 'A'), false},
             {"ABC/USDC", false},
             {"ABC USDC", false},
             {"ABC%2F", false},
             {"ABC?x", false},
             {"ABC#x", false},
             {"..", true},  // never a whole segment: ".svg" follows
             {"\xE7\x8C\xAB", true},            // a Han letter
             {"\xD9\xA3", true},                // an Arabic-Indic digit
             {e, true},                         // a combining mark counts as alphanumeric
             {"\xF0\x9F\x98\x80", false},       // an emoji is not
             {"ABC\xC2\xA0", false},            // no-break space
             {"AB\xFF", false},                 // ill-formed UTF-8
             {std::string("AB\0C", 4), false},
         }) {
        EXPECT_EQ(isValidCoinIconSymbol(c.symbol), c.valid) << c.symbol;
    }
    // The length counts user-perceived characters, not scalars or bytes.
    std::string accented;
    for (int i = 0; i < 64; ++i) {
        accented += e;
    }
    EXPECT_TRUE(isValidCoinIconSymbol(accented));
    EXPECT_FALSE(isValidCoinIconSymbol(accented + "A"));
}

TEST(CoinIconRules, LogoAddressIsOnePathSegment) {
    struct Case {
        std::string base;
        std::string symbol;
        std::string address;
    };
    for (const Case& c : std::vector<Case>{
             {"https://app.veltrane.xyz", "BTC", "https://app.veltrane.xyz/coins/BTC.svg"},
             {"https://app.veltrane.xyz/", "dex:ABC", "https://app.veltrane.xyz/coins/dex:ABC.svg"},
             {"https://h", "kPEPE", "https://h/coins/kPEPE.svg"},
             {"https://h", "\xE7\x8C\xAB", "https://h/coins/%E7%8C%AB.svg"},
             // Never reached with a valid symbol; still cannot leave the segment.
             {"https://h", "a/../b?c#d%", "https://h/coins/a%2F..%2Fb%3Fc%23d%25.svg"},
         }) {
        EXPECT_EQ(coinLogoAddress(c.base, c.symbol), c.address);
    }
}

TEST(CoinIconRules, BaseAddressIsASettingWithADefault) {
    InMemorySettingsStore settings;
    EXPECT_EQ(coinLogoBaseAddress(settings), "https://app.veltrane.xyz");
    settings.setString(kCoinLogoBaseAddressKey, "");
    EXPECT_EQ(coinLogoBaseAddress(settings), "https://app.veltrane.xyz");
    settings.setString(kCoinLogoBaseAddressKey, "https://127.0.0.1:8443");
    EXPECT_EQ(coinLogoBaseAddress(settings), "https://127.0.0.1:8443");
}

TEST(CoinIconRules, PlaceholderIsTheFirstCharacterOfTheLastPart) {
    struct Case {
        std::string symbol;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"BTC", "B"},
             {"dex:ABC", "A"},
             {"dex:", "d"},
             {"a::b:", "b"},
             {":", ":"},
             {"::", ":"},
             {"ABC/USDC", "A"},
             {"dex:e\xCC\x81x", "e\xCC\x81"},
             {"\xE7\x8C\xAB", "\xE7\x8C\xAB"},
         }) {
        EXPECT_EQ(coinIconPlaceholderText(c.symbol), c.text) << c.symbol;
    }
}

TEST(CoinIconBackoff, AFailureBlocksTheSymbolForSixtySeconds) {
    auto clock = std::make_shared<ManualClock>();
    CoinIconBackoff backoff(clock);
    EXPECT_FALSE(backoff.isWaiting("BTC"));
    backoff.recordFailure("BTC");
    EXPECT_TRUE(backoff.isWaiting("BTC"));
    EXPECT_FALSE(backoff.isWaiting("ETH"));
    clock->advance(std::chrono::milliseconds(59'999));
    EXPECT_TRUE(backoff.isWaiting("BTC"));
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(backoff.isWaiting("BTC"));
    // Expired entries stay until the next failure prunes them.
    EXPECT_EQ(backoff.entryCount(), 1u);
    backoff.recordFailure("ETH");
    EXPECT_EQ(backoff.entryCount(), 1u);
    EXPECT_TRUE(backoff.isWaiting("ETH"));
    // A failure of a waiting symbol starts its minute again; a success removes it.
    clock->advance(std::chrono::seconds(30));
    backoff.recordFailure("SOL");
    EXPECT_EQ(backoff.entryCount(), 2u);
    backoff.recordSuccess("ETH");
    EXPECT_FALSE(backoff.isWaiting("ETH"));
    EXPECT_EQ(backoff.entryCount(), 1u);
    // The wall clock moving back does not stretch a wait.
    clock->setWallMilliseconds(0);
    clock->advance(std::chrono::seconds(60));
    EXPECT_FALSE(backoff.isWaiting("SOL"));
}

} // namespace
} // namespace veltrane
