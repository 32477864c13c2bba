/*
 * Pins the exact text that stands for each order enum value on the wire and in storage-like JSON,
 * so a renamed or re-cased string fails here. Parsing yields an empty optional for unknown text,
 * while JSON decoding throws a JSONError whose case tells a wrong string from a wrong type. The
 * tests share no state and can run in any order.
 */
#include "VeltraneCore/orders/OrderVocabulary.h"

#include "VeltraneCore/orders/ExchangeRejection.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(OrderVocabularyTests, RawTextsParseExactly) {
    EXPECT_EQ(parseOrderKind("TP"), OrderKind::takeProfit);
    EXPECT_EQ(parseOrderKind("Market"), OrderKind::market);
    EXPECT_EQ(parseTimeInForce("Alo"), TimeInForce::postOnly);
    EXPECT_EQ(parseOrderSide("buy"), OrderSide::buy);
    EXPECT_EQ(parseProtectionSizing("Fixed quantity"), ProtectionSizing::fixed);
    EXPECT_EQ(parseProtectionSizing("Entire position"), ProtectionSizing::entirePosition);
    EXPECT_EQ(parseTriggerExecution("Limit"), TriggerExecution::limit);
    // Matching ignores nothing: a change of case, a display title or one trailing space is enough
    // to get nullopt.
    for (const char* text : {"tp", "take profit", "TP "}) EXPECT_EQ(parseOrderKind(text), std::nullopt) << text;
    for (const char* text : {"Post only", "gtc", "ALO"}) EXPECT_EQ(parseTimeInForce(text), std::nullopt) << text;
    EXPECT_EQ(parseOrderSide("Buy"), std::nullopt);
    for (const char* text : {"fixed", "Entire Position", "entirePosition"}) {
        EXPECT_EQ(parseProtectionSizing(text), std::nullopt) << text;
    }
    // The round trip covers every value listed in the array, so a new enumerator added there needs
    // both a raw text and a parser entry.
    for (OrderKind k : allOrderKinds) EXPECT_EQ(parseOrderKind(rawValue(k)), k);
    for (TimeInForce t : allTimesInForce) EXPECT_EQ(parseTimeInForce(rawValue(t)), t);
}

TEST(OrderVocabularyTests, DerivedValues) {
    EXPECT_FALSE(isConditional(OrderKind::market));
    EXPECT_FALSE(isConditional(OrderKind::limit));
    EXPECT_TRUE(isConditional(OrderKind::stop));
    EXPECT_TRUE(isConditional(OrderKind::takeProfit));
    EXPECT_EQ(title(TimeInForce::gtc), "Good til canceled");
    EXPECT_EQ(title(TimeInForce::ioc), "Immediate or cancel");
    EXPECT_EQ(title(TimeInForce::postOnly), "Post only");
    // Fixes the order of the array too: index 3, the fourth entry, has to stay take profit.
    EXPECT_EQ(rawValue(allOrderKinds[3]), "TP");
}

TEST(OrderVocabularyTests, JSONIsTheRawText) {
    EXPECT_EQ(toJSON(OrderKind::takeProfit), JSONValue("TP"));
    EXPECT_EQ(JSONValue("Ioc").decode<TimeInForce>(), TimeInForce::ioc);
    EXPECT_EQ(JSONValue("sell").decode<OrderSide>(), OrderSide::sell);
    EXPECT_EQ(JSONValue("Market").decode<TriggerExecution>(), TriggerExecution::market);
    try {
        JSONValue("Take profit").decode<OrderKind>();
        // Reached only when decode returns instead of throwing.
        ADD_FAILURE();
    } catch (const JSONError& e) {
        EXPECT_EQ(e.errorCase(), JSONError::Case::dataCorrupted);
    }
    try {
        // A number fails before its text can be looked up, hence typeMismatch rather than the
        // dataCorrupted of an unknown string.
        JSONValue(1).decode<OrderKind>();
        ADD_FAILURE();
    } catch (const JSONError& e) {
        EXPECT_EQ(e.errorCase(), JSONError::Case::typeMismatch);
    }
}

TEST(OrderVocabularyTests, ExchangeRejectionIsTheVenueText) {
    const ExchangeRejection rejection = ExchangeRejection::rejected("Order has invalid size.");
    EXPECT_STREQ(rejection.what(), "Order has invalid size.");
}

} // namespace
} // namespace veltrane
