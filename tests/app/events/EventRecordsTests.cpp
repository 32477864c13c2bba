// The event and inbox records: an inbox entry's stored form, the categories and the inbox time.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/events/WorkspaceEvent.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {
namespace {

// Round-trips inbox messages through their JSON form and pins the category names, permission texts
// and inbox time against literal values. The message tests start from the fixed record built here,
// changing a field where needed, and compare whole records after encoding and parsing. The id says
// mainnet while the environment is testnet, so a decoder that took one from the other would fail
// the comparison.
LocalMessage sample(std::optional<std::string> owner) {
    LocalMessage message;
    message.id = "mainnet|market|A";
    message.time = 12.5;
    message.title = "Order Placed";
    message.detail = "Buy 1 ETH at $3,000";
    message.category = LocalMessageCategory::orders;
    message.environment = NetworkEnvironment::testnet;
    message.owner = std::move(owner);
    message.read = true;
    return message;
}

TEST(LocalMessage, AnEntryWithoutOwnerLeavesTheKeyOutAndComesBackWithoutOne) {
    const LocalMessage message = sample(std::nullopt);
    const JSONValue encoded = message.toJSON();
    EXPECT_TRUE(encoded["owner"].isNull());
    // A missing key reads as null, so the null check alone would also pass for a stored null. The
    // count settles it: id, time, title, detail, category, environment and read make seven.
    EXPECT_EQ(encoded.object().size(), 7u);
    EXPECT_EQ(LocalMessage::fromJSON(JSONValue::parse(encoded.write())), message);

    const LocalMessage owned = sample("0x" + std::string(40, 'a'));
    const JSONValue ownedJSON = owned.toJSON();
    EXPECT_EQ(ownedJSON["owner"].string(), owned.owner);
    EXPECT_EQ(LocalMessage::fromJSON(JSONValue::parse(owned.toJSON().write())), owned);
}

TEST(LocalMessage, TheStoredTextIsTheSameObject) {
    for (const LocalMessage& message : {sample(std::nullopt), sample("0x" + std::string(40, 'b'))}) {
        std::string text;
        ASSERT_TRUE(message.appendJSON(text));
        EXPECT_EQ(JSONValue::parse(text), message.toJSON());
        EXPECT_EQ(LocalMessage::fromJSON(JSONValue::parse(text)), message);
    }
    LocalMessage broken = sample(std::nullopt);
    // A lone 0xFF byte is not valid UTF-8, so the message has no JSON text. The buffer already
    // holds an open bracket, which must survive unchanged: a failed append leaves no half-written
    // entry in an array under construction.
    broken.title = "\xff";
    std::string text = "[";
    EXPECT_FALSE(broken.appendJSON(text));
    EXPECT_EQ(text, "[");
}

TEST(LocalMessage, AnObjectMissingAnyOtherKeyDoesNotDecode) {
    // Owner is absent from this list because it alone may be missing.
    for (const char* key : {"id", "time", "title", "detail", "category", "environment", "read"}) {
        JSONValue::Object members;
        const JSONValue full = sample(std::nullopt).toJSON();
        for (const auto& member : full.object())
            if (member.first != key) members.emplace_back(member);
        EXPECT_THROW(LocalMessage::fromJSON(JSONValue(std::move(members))), JSONError) << key;
    }
    // The wrong kind of value does not decode either.
    EXPECT_THROW(LocalMessage::fromJSON(JSONValue::parse(
                     R"({"id":"a","time":"0","title":"t","detail":"","category":"risk","environment":"mainnet","read":false})")),
                 JSONError);
}

TEST(LocalMessageCategory, SevenCategoriesInOrderEachDecodingFromItsRawValueAlone) {
    std::vector<std::string> raw;
    for (LocalMessageCategory category : kLocalMessageCategories) raw.emplace_back(rawValue(category));
    EXPECT_EQ(raw, (std::vector<std::string>{"trades", "orders", "funding", "risk", "security", "market", "activity"}));
    EXPECT_EQ(parseLocalMessageCategory("market"), LocalMessageCategory::market);
    // Decoding is an exact match: letter case, a plural, an empty text and a leading space each
    // give no category.
    for (const char* other : {"Market", "markets", "", " market", "MARKET"})
        EXPECT_EQ(parseLocalMessageCategory(other), std::nullopt) << other;
    EXPECT_EQ(title(LocalMessageCategory::market), "Market alerts");
    EXPECT_EQ(title(LocalMessageCategory::activity), "Other activity");
}

TEST(LocalMessage, AMessageAtTheStartOf2001StoresZero) {
    // 978,307,200 is the Unix time of 2001-01-01 00:00 UTC. Inbox times are seconds from there, so
    // 1,500 ms later is 1.5, which a double holds exactly and can be compared for equality.
    const auto origin = std::chrono::system_clock::time_point(std::chrono::seconds(978'307'200));
    EXPECT_EQ(inboxTime(origin), 0.0);
    EXPECT_EQ(inboxTime(origin + std::chrono::milliseconds(1500)), 1.5);
    LocalMessage message = sample(std::nullopt);
    message.time = inboxTime(origin);
    const JSONValue encoded = message.toJSON();
    EXPECT_EQ(encoded["time"].double_(), 0.0);
}

TEST(LocalNotificationPermission, StatusTexts) {
    EXPECT_EQ(title(LocalNotificationPermission::notDetermined), "Permission not requested");
    EXPECT_EQ(title(LocalNotificationPermission::unavailable), "No desktop notification service is running");
}

} // namespace
} // namespace veltrane
