/*
 * Checks a direct reader of order book messages against the slower route through a JSON tree. Both
 * readers get the same text, and a table states for each text which of them should accept it.
 * Where the direct reader accepts, its book must equal the one from the tree. Where it declines,
 * the table separates forms the tree route still reads from those that both refuse. A last test
 * pins the exact contents of one book, so that agreement between the readers is not the sole
 * evidence.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/OrderBook.h"
#include "VeltraneCore/venue/SocketMessage.h"

namespace veltrane {
namespace {

// The book the general way gives for a message's text: the socket message read into a tree, then its
// data read by fromJSON. Absent when either step refuses, or the message is not on "l2Book".
std::optional<OrderBook> generalReading(const std::string& text) {
    // JSONError alone is turned into an absent book. Any other exception escapes and fails the
    // test, so an unexpected kind of failure is not mistaken for a refusal.
    try {
        const SocketMessage message = SocketMessage::fromJSON(JSONValue::parse(text));
        // The test for data comes before the dereference below, since a message may carry none.
        if (message.channel != "l2Book" || !message.data) return std::nullopt;
        return OrderBook::fromJSON(*message.data);
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

const std::string level = R"({"px":"100.5","sz":"2","n":3})";
// This is joined from level when the program starts, so level must stay defined above it: globals
// in one source file are initialized in order of definition.
const std::string book = R"({"coin":"BTC","time":7,"levels":[[)" + level + R"(],[{"px":"101","sz":"1.5","n":1}]]})";

// Every text the one-pass reader takes gives the very book the general way gives; the texts it leaves
// alone are either refused by the general way too, or read there (into the same book, as the caller
// falls back to it).
TEST(OrderBookMessage, ReadsThePlainFormAndLeavesEveryOtherFormToTheGeneralReading) {
    // Two flags are needed because a refusal by the direct reader has two meanings: the caller can
    // still get the book from the tree, or there is no book to get. True for one pass with false
    // for the general way would be a contradiction, and no row has it.
    struct Row {
        const char* name;
        std::string text;
        bool readInOnePass;
        bool readTheGeneralWay;
    };
    const Row rows[] = {
        {"the venue's form", R"({"channel":"l2Book","data":)" + book + "}", true, true},
        {"members in another order", R"({"data":)" + book + R"(,"channel":"l2Book"})", true, true},
        {"members not read, of every kind",
         R"({"channel":"l2Book","x":[{"a":[1,"s",true,null]}],"data":{"levels":[[{"n":3,"sz":"2","px":"100.5","o":{}}],[]],)"
         R"("coin":"BTC","extra":{"levels":1},"time":7}})",
         true, true},
        {"no sides", R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":[]}})", true, true},
        {"three sides", R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":[[],[],[]]}})", true, true},
        {"escaped texts and keys", R"({"channel":"l2B\u006fok","data":{"c\u006fin":"B\"TC","time":7,"levels":[]}})",
         true, true},
        {"surrounding whitespace", " \n" R"({"channel":"l2Book","data":)" + book + "}\t", true, true},
        {"a negative time", R"({"channel":"l2Book","data":{"coin":"BTC","time":-7,"levels":[]}})", true, true},
        // Left to the general reading, which takes them.
        {"a repeated member", R"({"channel":"l2Book","channel":"l2Book","data":)" + book + "}", false, true},
        {"a repeated book member", R"({"channel":"l2Book","data":{"coin":"ETH","coin":"BTC","time":7,"levels":[]}})",
         false, true},
        {"a whole count with a fraction",
         R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":[[{"px":"1","sz":"2","n":3.0}]]}})", false, true},
        {"a whole time with a fraction", R"({"channel":"l2Book","data":{"coin":"BTC","time":7.0,"levels":[]}})", false,
         true},
        {"a fraction in a member not read", R"({"channel":"l2Book","x":0.5,"data":)" + book + "}", false, true},
        {"a key outside ASCII", R"({"channel":"l2Book","data":)" + book + R"(,"\u00e9":1})", false, true},
        // Refused by both.
        {"another channel", R"({"channel":"trades","data":)" + book + "}", false, false},
        {"no data", R"({"channel":"l2Book"})", false, false},
        {"null data", R"({"channel":"l2Book","data":null})", false, false},
        {"no channel", R"({"data":)" + book + "}", false, false},
        {"a channel that is not text", R"({"channel":1,"data":)" + book + "}", false, false},
        {"no coin", R"({"channel":"l2Book","data":{"time":7,"levels":[]}})", false, false},
        {"no time", R"({"channel":"l2Book","data":{"coin":"BTC","levels":[]}})", false, false},
        {"no levels", R"({"channel":"l2Book","data":{"coin":"BTC","time":7}})", false, false},
        {"levels not an array", R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":{}}})", false, false},
        {"a side not an array", R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":[{}]}})", false, false},
        {"a level not an object", R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":[["1"]]}})", false, false},
        {"a level without a count", R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":[[{"px":"1","sz":"2"}]]}})",
         false, false},
        {"a count as text", R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":[[{"px":"1","sz":"2","n":"3"}]]}})",
         false, false},
        {"a price as a number", R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":[[{"px":1,"sz":"2","n":3}]]}})",
         false, false},
        {"a time with a fraction", R"({"channel":"l2Book","data":{"coin":"BTC","time":7.5,"levels":[]}})", false, false},
        {"a time beyond the signed range",
         R"({"channel":"l2Book","data":{"coin":"BTC","time":18446744073709551615,"levels":[]}})", false, false},
        {"a null coin", R"({"channel":"l2Book","data":{"coin":null,"time":7,"levels":[]}})", false, false},
        {"an array message", R"([{"channel":"l2Book"}])", false, false},
        {"a cut text", R"({"channel":"l2Book","data":)" + book, false, false},
        {"text after the message", R"({"channel":"l2Book","data":)" + book + "} {}", false, false},
        {"a trailing comma", R"({"channel":"l2Book","data":{"coin":"BTC","time":7,"levels":[],}})", false, false},
        {"invalid UTF-8", "{\"channel\":\"l2Book\",\"data\":{\"coin\":\"\xff\",\"time\":7,\"levels\":[]}}", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<OrderBook> read = OrderBook::fromL2BookMessage(row.text);
        const std::optional<OrderBook> general = generalReading(row.text);
        // Acceptance is checked in both directions: a reader that starts taking more forms fails
        // here just as one that takes fewer does, and the table must then be changed with it.
        EXPECT_EQ(read.has_value(), row.readInOnePass);
        EXPECT_EQ(general.has_value(), row.readTheGeneralWay);
        if (read) {
            // The assertion leaves the test before an empty optional could be dereferenced on the
            // next line.
            ASSERT_TRUE(general);
            EXPECT_EQ(*read, *general);
        }
    }
}

TEST(OrderBookMessage, ReadsEveryLevelOfEverySideInOrder) {
    const auto read = OrderBook::fromL2BookMessage(
        R"({"channel":"l2Book","data":{"coin":"BTC","time":1700000000000,"levels":[)"
        R"([{"px":"100.5","sz":"2","n":3},{"px":"100","sz":"0.25","n":1}],[{"px":"101","sz":"1.5","n":12}]]}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->coin, "BTC");
    // The value needs more than 32 bits, so a narrower integer in the reader would show here.
    EXPECT_EQ(read->time, 1'700'000'000'000);
    // The count must hold before the two sides are indexed.
    ASSERT_EQ(read->levels.size(), 2U);
    // Prices and sizes are compared as the received text, so "0.25" may not be reformatted, and
    // the levels keep the order in which they arrived.
    EXPECT_EQ(read->levels[0], (std::vector<BookLevel>{{"100.5", "2", 3}, {"100", "0.25", 1}}));
    EXPECT_EQ(read->levels[1], (std::vector<BookLevel>{{"101", "1.5", 12}}));
}

} // namespace
} // namespace veltrane
