/*
 * Pins the text a user sees about a trading authorisation and the exact form in which one is
 * saved. Expiry read-outs and duration labels are checked at their boundaries. The saved form is
 * written to text, compared character by character and read back, then damaged in several ways to
 * show that reading is strict. The last test fixes the byte layout that ties a session to its
 * approval.
 */
#include "VeltraneCore/signing/SavedTradingAuthorization.h"
#include "VeltraneCore/signing/TradingAuthorizationDuration.h"

#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/JSONValue.h"

#include "tests/signing/SessionApprovalSample.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

SessionApproval approval() { return test::sampleApproval(NetworkEnvironment::testnet); }

// The cases fit a remaining time that is first rounded up to whole seconds and then cut down to
// the largest unit. So 59,000 ms is 59 s and shows "<1m", while 59,001 ms counts as 60 s and shows
// "1m"; 47 h 59 min is cut down to "1d".
TEST(TradingAuthorizationExpiryTests, Readouts) {
    const std::uint64_t now = 1'700'000'000'000;
    struct Case {
        std::optional<std::uint64_t> left; // none: no authorisation
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, "Not authorized"},
        {0, "Expired"},
        {1, "Expires in <1m"},
        {59'000, "Expires in <1m"},
        {59'001, "Expires in 1m"},
        {3'599'000, "Expires in 59m"},
        {3'599'001, "Expires in 1h"},
        {86'399'000, "Expires in 23h"},
        {86'399'001, "Expires in 1d"},
        {(47ULL * 60 + 59) * 60'000, "Expires in 1d"},
        {30ULL * 86'400'000, "Expires in 30d"},
        {10'000ULL * 86'400'000, "Expires in 10000d"}, // plain digits, no grouping
    };
    for (const auto& c : cases) {
        // The cases hold time left, but the type takes an absolute time, so now is added. No value
        // stays distinct from zero left: the first is "Not authorized", the second "Expired".
        const TradingAuthorizationExpiry expiry{c.left ? std::optional<std::uint64_t>(now + *c.left) : std::nullopt};
        EXPECT_EQ(expiry.text(now), c.text) << (c.left ? std::to_string(*c.left) : "none");
    }
    // An expiry already in the past must not be subtracted blindly: with unsigned numbers the
    // difference would wrap to a huge time left.
    EXPECT_EQ((TradingAuthorizationExpiry{now - 1}).text(now), "Expired");
}

// Parsing takes exact values and does not round: one millisecond more than a day is refused. The
// loop also pins the order of the list, because the labels are collected in that order.
TEST(TradingAuthorizationDurationTests, RawValuesAndLabels) {
    EXPECT_EQ(parseTradingAuthorizationDuration(2'592'000'000), TradingAuthorizationDuration::month);
    EXPECT_EQ(parseTradingAuthorizationDuration(1'000), std::nullopt);
    EXPECT_EQ(parseTradingAuthorizationDuration(86'400'001), std::nullopt);
    std::vector<std::string> labels;
    for (const auto d : kTradingAuthorizationDurations) {
        EXPECT_EQ(parseTradingAuthorizationDuration(rawValue(d)), d);
        labels.push_back(label(d));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"1 hour", "1 day", "7 days", "1 month (30 days)", "3 months (90 days)",
                                                "6 months (180 days)"}));
}

TEST(SavedTradingAuthorizationTests, FileTextKeepsTheKeyOrderAndReadsBack) {
    const SavedTradingAuthorization saved{{approval(), Bytes(68, 7)}, true};
    const std::string text = saved.fileText();
    const std::string approvalText =
        "{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"owner\":\"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf\","
        "\"agentAddress\":\"0x7e5f4552091a69125d5dfcb7b8c2659029395bdf\",\"validUntil\":4600000,\"chainID\":42161,"
        "\"nonce\":1000000,\"environment\":\"testnet\",\"createdAt\":1000000,\"revoking\":false}";
    EXPECT_EQ(text, "{\"recovery\":{\"approval\":" + approvalText + ",\"sealedKey\":\"" + base64(Bytes(68, 7)) +
                        "\"},\"verified\":true}");
    EXPECT_EQ(SavedTradingAuthorization::fromFileText(text), saved);
    // A reader takes the keys in any order.
    const std::string shuffled = "{\"verified\":false,\"recovery\":{\"sealedKey\":\"" + base64(Bytes(68, 7)) +
                                 "\",\"approval\":" + approvalText + "}}";
    // Both the outer and the inner keys are swapped. The flag is false here, so the expected value
    // shares only the recovery part with the saved one.
    EXPECT_EQ(SavedTradingAuthorization::fromFileText(shuffled), (SavedTradingAuthorization{saved.recovery, false}));
}

TEST(SavedTradingAuthorizationTests, EveryKeyIsRequired) {
    const std::string text = SavedTradingAuthorization{{approval(), Bytes(68, 7)}, false}.fileText();
    const char* keys[] = {"\"verified\"", "\"recovery\"", "\"sealedKey\"", "\"approval\"", "\"id\"", "\"owner\"",
                          "\"agentAddress\"", "\"validUntil\"", "\"chainID\"", "\"nonce\"", "\"environment\"",
                          "\"createdAt\"", "\"revoking\""};
    for (const char* key : keys) {
        std::string renamed = text;
        // Replacing the opening quote with a quote and an x turns "nonce" into "xnonce". The text
        // stays valid JSON, so the error comes from the missing key and not from broken syntax.
        renamed.replace(renamed.find(key), 1, "\"x");
        EXPECT_THROW(SavedTradingAuthorization::fromFileText(renamed), JSONError) << key;
    }
    std::string textFlag = text;
    // The 16 characters replaced are exactly the key, the colon and false. A string in place of
    // the boolean is refused, not converted.
    textFlag.replace(textFlag.find("\"verified\":false"), 16, "\"verified\":\"no\"");
    EXPECT_THROW(SavedTradingAuthorization::fromFileText(textFlag), JSONError);
    // A wrong top-level type and cut-off text must both surface as JSONError, so a caller can
    // handle them in one place.
    EXPECT_THROW(SavedTradingAuthorization::fromFileText("[]"), JSONError);
    EXPECT_THROW(SavedTradingAuthorization::fromFileText("{"), JSONError);
}

TEST(TradingSessionBindingTests, PrefixThenTheFourPartsJoinedBySlashes) {
    const Bytes bytes = TradingSessionBinding::data(approval());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              std::string(TradingSessionBinding::kPrefix) +
                  "testnet/0x2b5ad5c4795c026514f8317c7a215e218dccd6cf/42161/6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // The prefix brings its own slash, which is why the environment follows it directly in the
    // expected text.
    EXPECT_EQ(TradingSessionBinding::kPrefix.back(), '/');
}

} // namespace
} // namespace veltrane
