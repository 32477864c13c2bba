/*
 * Checks how a venue reply becomes one status per leg, how those statuses are stored and read
 * back, and how linked child orders are taken out of an open-order list. A reply is parsed as JSON
 * and matched against the batch that was sent, because the number of legs, their roles and their
 * sizes decide what counts as readable. A fault in the envelope marks the whole batch, a fault in
 * one element marks that leg, and a repeated order id marks the legs that share it. The tests
 * share no mutable state and build their own batches, so they can run in any order.
 */
#include "VeltraneCore/orders/ProtectionReceipt.h"

#include "VeltraneCore/orders/ProtectionBatch.h"
#include "VeltraneCore/support/APIError.h"
#include "tests/orders/ProtectionFixtures.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using Status = ProtectionLegStatus;
namespace R = ProtectionReceipt;

std::vector<Status> parse(const std::string& reply, const ProtectionBatch& batch) {
    return R::parse(JSONValue::parse(reply), batch);
}

// Takes the elements as JSON text separated by commas and pastes them in unchanged, so a test can
// send malformed elements or the wrong number of them.
std::string okReply(const std::string& statuses) {
    return R"({"status":"ok","response":{"type":"order","data":{"statuses":[)" + statuses + "]}}}";
}

// The bracket's legs are entry, take-profit, stop-loss with a fixed size of 0.015.
TEST(ProtectionReceiptTests, BatchLevelReplies) {
    const ProtectionBatch batch = test::fixedBracket();
    // A reply that cannot be matched to the batch makes the legs unknown, not rejected.
    // StatusProperties below shows the difference: unknown reports unverified, rejected reports
    // failed.
    const std::vector<Status> mismatch(3, Status::unknown(R::kMismatchText));
    struct Case {
        const char* name;
        std::string reply;
        std::vector<Status> expected;
    };
    // An "err" reply with a text rejects all three legs with that text after cleaning: a line
    // break becomes a space, a direction mark is dropped and a web address becomes "[address]".
    // Without a text it is a mismatch. An "ok" reply needs the exact status word, the type "order"
    // and exactly three statuses; with two or four, even the readable elements are not used. Once
    // the envelope fits, legs are judged one by one, so the 17 in the last row leaves its
    // neighbours as they are.
    const Case cases[] = {
        {"refused", R"({"status":"err","response":"Insufficient margin"})",
         std::vector<Status>(3, Status::rejected("Insufficient margin"))},
        {"refused in words that would break the line", R"({"status":"err","response":"Insufficient\nmargin\u202E"})",
         std::vector<Status>(3, Status::rejected("Insufficient margin"))},
        {"refused naming an address", R"({"status":"err","response":"Refused by http://10.0.0.7:8080/exchange?sig=ff"})",
         std::vector<Status>(3, Status::rejected("Refused by [address]"))},
        {"refused without a text", R"({"status":"err","response":{"x":1}})", mismatch},
        {"refused without a response", R"({"status":"err"})", mismatch},
        {"not an object", R"(["ok"])", mismatch},
        {"no status", R"({"response":{"type":"order","data":{"statuses":[]}}})", mismatch},
        {"other status word", R"({"status":"OK","response":{"type":"order","data":{"statuses":[{"resting":{"oid":1}},{"resting":{"oid":2}},{"resting":{"oid":3}}]}}})", mismatch},
        {"other type", R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"resting":{"oid":1}},{"resting":{"oid":2}},{"resting":{"oid":3}}]}}})", mismatch},
        {"default type", R"({"status":"ok","response":{"type":"default"}})", mismatch},
        {"data not an object", R"({"status":"ok","response":{"type":"order","data":[]}})", mismatch},
        {"statuses not an array", R"({"status":"ok","response":{"type":"order","data":{"statuses":{}}}})", mismatch},
        {"one status too few", okReply(R"({"resting":{"oid":1}},{"resting":{"oid":2}})"), mismatch},
        {"one status too many", okReply(R"({"resting":{"oid":1}},"waitingForFill","waitingForFill","waitingForFill")"), mismatch},
        {"all accepted", okReply(R"({"filled":{"oid":10,"totalSz":"0.015","avgPx":"64000.5"}},"waitingForFill","waitingForFill")"),
         {Status::filled(10, "0.015", "64000.5"), Status::waiting("waitingForFill"), Status::waiting("waitingForFill")}},
        {"partial success across legs", okReply(R"({"resting":{"oid":11}},{"error":"Trigger price too far"},{"resting":{"oid":12}})"),
         {Status::resting(11), Status::rejected("Trigger price too far"), Status::resting(12)}},
        {"a leg refused naming an address",
         okReply(R"({"resting":{"oid":11}},{"error":"See https\u200F://status.example/?k=1 now"},{"resting":{"oid":12}})"),
         {Status::resting(11), Status::rejected("See [address] now"), Status::resting(12)}},
        {"one leg unreadable", okReply(R"({"resting":{"oid":11}},"waitingForTrigger",17)"),
         {Status::resting(11), Status::waiting("waitingForTrigger"), Status::unknown(R::kUnrecognizedText)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.reply, batch), c.expected) << c.name;
    }
}

// One status element for the given leg of the bracket: 0 entry, 1 take-profit, 2 stop-loss. The other
// two legs rest with ids of their own.
Status legResult(const std::string& element, int leg, const ProtectionBatch& batch = test::fixedBracket()) {
    // The reply needs one element per leg, or the count check would hide the rule under test. The
    // filler ids 900, 901 and 902 differ from each other and from the ids in the tested elements,
    // so the duplicate rule stays out of play. For leg 1 the reply reads: resting 900, the
    // element, resting 902.
    std::string statuses;
    for (int i = 0; i < int(batch.legs.size()); ++i) {
        if (i) statuses += ",";
        statuses += i == leg ? element : R"({"resting":{"oid":)" + std::to_string(900 + i) + "}}";
    }
    return parse(okReply(statuses), batch).at(leg);
}

TEST(ProtectionReceiptTests, LegRuleTable) {
    // Contradictory means that an object does not have exactly one of the known keys: none, as in
    // {} or {"status":"ok"}, or two, as in error with resting. Unknown extra keys such as "note"
    // do not count. Unrecognized means that the single known key has unreadable content, or that
    // the element is neither an object nor a word accepted for this leg.
    const Status contradictory = Status::unknown(R::kContradictoryText);
    const Status unrecognized = Status::unknown(R::kUnrecognizedText);
    struct Case {
        std::string element;
        int leg;
        Status expected;
    };
    // An order id may be a whole number from zero up, also written as "7" or 7.0. A fill needs an
    // id and both amounts as plain decimal text above zero; the number 0.01 and the text "1e-2"
    // are refused. Its size may not exceed the leg's 0.015: 0.01 is a valid partial fill, 0.016 is
    // not. The waiting words are case-sensitive and fit only the protection legs, so
    // "waitingForFill" on leg 0, the entry, is unrecognized.
    const Case cases[] = {
        {R"({"resting":{"oid":7}})", 0, Status::resting(7)},
        {R"({"resting":{"oid":"7"}})", 1, Status::resting(7)},
        {R"({"resting":{"oid":7.0}})", 1, Status::resting(7)},
        {R"({"resting":{"oid":0}})", 1, Status::resting(0)},
        {R"({"resting":{"oid":-1}})", 1, unrecognized},
        {R"({"resting":{"oid":1.5}})", 1, unrecognized},
        {R"({"resting":{"oid":"x7"}})", 1, unrecognized},
        {R"({"resting":7})", 1, unrecognized},
        {R"({"resting":{"oid":7},"note":"extra"})", 1, Status::resting(7)},
        {R"({"resting":{"oid":7},"filled":{"oid":7,"totalSz":"0.015","avgPx":"1"}})", 1, contradictory},
        {R"({"error":"x","resting":{"oid":7}})", 1, contradictory},
        {R"({})", 1, contradictory},
        {R"({"status":"ok"})", 1, contradictory},
        {R"({"error":"Order would immediately trigger"})", 2, Status::rejected("Order would immediately trigger")},
        {R"({"error":"Order would\u2028immediately\u200F trigger"})", 2, Status::rejected("Order would immediately trigger")},
        {R"({"error":5})", 2, unrecognized},
        {R"({"error":null})", 2, unrecognized},
        {R"({"filled":{"oid":8,"totalSz":"0.015","avgPx":"63999"}})", 0, Status::filled(8, "0.015", "63999")},
        {R"({"filled":{"oid":8,"totalSz":"0.0150","avgPx":"63999.0"}})", 0, Status::filled(8, "0.0150", "63999.0")},
        {R"({"filled":{"oid":8,"totalSz":"0.01","avgPx":"63999"}})", 0, Status::filled(8, "0.01", "63999")},
        {R"({"filled":{"oid":8,"totalSz":"0.016","avgPx":"63999"}})", 0, unrecognized},
        {R"({"filled":{"oid":8,"totalSz":"0","avgPx":"63999"}})", 0, unrecognized},
        {R"({"filled":{"oid":8,"totalSz":"0.01","avgPx":"0"}})", 0, unrecognized},
        {R"({"filled":{"oid":8,"totalSz":"-0.01","avgPx":"1"}})", 0, unrecognized},
        {R"({"filled":{"oid":8,"totalSz":"1e-2","avgPx":"1"}})", 0, unrecognized},
        {R"({"filled":{"oid":8,"totalSz":0.01,"avgPx":"1"}})", 0, unrecognized},
        {R"({"filled":{"oid":8,"totalSz":"0.01"}})", 0, unrecognized},
        {R"({"filled":{"totalSz":"0.01","avgPx":"1"}})", 0, unrecognized},
        {R"("waitingForFill")", 1, Status::waiting("waitingForFill")},
        {R"("waitingForTrigger")", 2, Status::waiting("waitingForTrigger")},
        {R"("waitingForFill")", 0, unrecognized},
        {R"("WaitingForFill")", 1, unrecognized},
        {R"("success")", 1, unrecognized},
        {R"(null)", 1, unrecognized},
        {R"([{"resting":{"oid":7}}])", 1, unrecognized},
        {R"(true)", 1, unrecognized},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(legResult(c.element, c.leg), c.expected) << c.element << " leg " << c.leg;
    }
}

TEST(ProtectionReceiptTests, EntirePositionFillIsNotCappedByTheIntentSize) {
    // The venue sizes an entire-position leg from the position, so its fill may exceed the intent.
    const ProtectionBatch position = test::fixedPosition(); // intents of 0.5
    // 0.75 is above the intent's 0.5 and still accepted, because the leg's sizing is
    // entirePosition.
    EXPECT_EQ(legResult(R"({"filled":{"oid":8,"totalSz":"0.75","avgPx":"63000"}})", 0, position),
              Status::filled(8, "0.75", "63000"));
    // Works on a copy in which only the sizing changes, so the same reply now fails because 0.75
    // exceeds 0.5.
    ProtectionBatch fixed = position;
    fixed.legs[0].intent.protectionSizing = ProtectionSizing::fixed;
    EXPECT_EQ(legResult(R"({"filled":{"oid":8,"totalSz":"0.75","avgPx":"63000"}})", 0, fixed),
              Status::unknown(R::kUnrecognizedText));
    // An intent size that does not read counts as zero: no fill fits it.
    fixed.legs[0].intent.size = "abc";
    // A fill of 0.1 would fit the former size of 0.5, so the refusal here comes from the
    // unreadable size alone.
    EXPECT_EQ(legResult(R"({"filled":{"oid":8,"totalSz":"0.1","avgPx":"63000"}})", 0, fixed),
              Status::unknown(R::kUnrecognizedText));
}

TEST(ProtectionReceiptTests, RepeatedOrderIDsMakeEveryLegThatSharesThemUnknown) {
    const ProtectionBatch batch = test::fixedBracket();
    const Status duplicate = Status::unknown(R::kDuplicateText);
    // The first holder of id 7 becomes unknown as well, not just the second, since nothing tells
    // which leg the id belongs to. The leg with id 8 keeps its status.
    EXPECT_EQ(parse(okReply(R"({"resting":{"oid":7}},{"resting":{"oid":7}},{"resting":{"oid":8}})"), batch),
              (std::vector<Status>{duplicate, duplicate, Status::resting(8)}));
    // Ids are compared by value and across kinds of status: a fill with 7 collides with a resting
    // order whose id is the text "7". The rejected leg has no id and keeps its text.
    EXPECT_EQ(parse(okReply(R"({"filled":{"oid":7,"totalSz":"0.015","avgPx":"1"}},{"error":"no"},{"resting":{"oid":"7"}})"), batch),
              (std::vector<Status>{duplicate, Status::rejected("no"), duplicate}));
    // Waiting legs carry no order id, so two equal waiting words are not duplicates.
    EXPECT_EQ(parse(okReply(R"({"resting":{"oid":7}},"waitingForFill","waitingForFill")"), batch),
              (std::vector<Status>{Status::resting(7), Status::waiting("waitingForFill"), Status::waiting("waitingForFill")}));
}

TEST(ProtectionReceiptTests, StatusProperties) {
    struct Case {
        Status status;
        bool unverified;
        bool failed;
        std::optional<std::uint64_t> orderID;
        bool stillActive;
    };
    // Only unknown is unverified. Both the venue's direct refusal and an observed rejected order
    // count as failed, but only the observed one has an id; a canceled order is not a failure. An
    // original counts as still active while it rests, waits, or is observed open or triggered. An
    // observed lifecycle word that is not recognized sets none of the three flags.
    const Case cases[] = {
        {Status::resting(5), false, false, 5, true},
        {Status::filled(6, "1", "2"), false, false, 6, false},
        {Status::waiting("waitingForFill"), false, false, std::nullopt, true},
        {Status::rejected("no"), false, true, std::nullopt, false},
        {Status::unknown("?"), true, false, std::nullopt, false},
        {Status::observed(7, OrderLifecycle::open()), false, false, 7, true},
        {Status::observed(7, OrderLifecycle::triggered()), false, false, 7, true},
        {Status::observed(7, OrderLifecycle::filled()), false, false, 7, false},
        {Status::observed(7, OrderLifecycle::canceled("Canceled")), false, false, 7, false},
        {Status::observed(7, OrderLifecycle::rejected("Rejected")), false, true, 7, false},
        {Status::observed(7, OrderLifecycle::unrecognized("odd")), false, false, 7, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.status.toJSON().write();
        EXPECT_EQ(c.status.unverified(), c.unverified) << name;
        EXPECT_EQ(c.status.failed(), c.failed) << name;
        EXPECT_EQ(c.status.orderID(), c.orderID) << name;
        EXPECT_EQ(c.status.originalStillActive(), c.stillActive) << name;
    }
}

TEST(ProtectionReceiptTests, StoredFormRoundTripsEveryCase) {
    const Status statuses[] = {
        Status::resting(5),
        Status::filled(6, "0.0150", "64000.50"),
        Status::waiting("waitingForTrigger"),
        Status::rejected("Insufficient margin"),
        Status::unknown(R::kDuplicateText),
        Status::observed(9223372036854775807ull, OrderLifecycle::open()),
        Status::observed(7, OrderLifecycle::filled()),
        Status::observed(7, OrderLifecycle::triggered()),
        Status::observed(7, OrderLifecycle::canceled("Canceled by the user")),
        Status::observed(7, OrderLifecycle::rejected("Tick size")),
        Status::observed(7, OrderLifecycle::unrecognized("newWord")),
    };
    for (const Status& status : statuses) {
        // Goes through written text and not just the JSON value, so that the number writer and
        // reader are tested too.
        const std::string text = status.toJSON().write();
        EXPECT_EQ(Status::fromJSON(JSONValue::parse(text)), status) << text;
    }
    // The literals pin the stored key names. A round trip alone would still pass if writer and
    // reader changed together, although statuses stored before could then no longer be read.
    EXPECT_EQ(Status::filled(6, "1", "2").toJSON().write(), R"({"filled":{"_0":6,"price":"2","size":"1"}})");
    EXPECT_EQ(Status::observed(3, OrderLifecycle::open()).toJSON().write(), R"({"observed":{"_0":3,"_1":{"open":{}}}})");
}

TEST(ProtectionReceiptTests, StoredOrderIDsRoundTripExactlyAcrossTheWholeUnsignedRange) {
    // The values lie around the signed limit and at the unsigned one. 9223372036854775809 is the
    // telling case: a double cannot hold it and would round it to 9223372036854775808.
    for (const std::uint64_t id : {std::uint64_t{0}, std::uint64_t{9223372036854775807ull},
                                   std::uint64_t{9223372036854775808ull}, std::uint64_t{9223372036854775809ull},
                                   std::uint64_t{18446744073709551615ull}}) {
        for (const Status& status : {Status::resting(id), Status::filled(id, "1", "2"),
                                     Status::observed(id, OrderLifecycle::open())}) {
            const std::string text = status.toJSON().write();
            const Status read = Status::fromJSON(JSONValue::parse(text));
            EXPECT_EQ(read, status) << text;
            // Checked apart from the equality above, so that the id is compared as a plain integer
            // whatever the status comparison covers.
            EXPECT_EQ(read.orderID(), id) << text;
        }
    }
    // Up to the signed maximum an id stays a JSON integer; above it, text that reads back exactly.
    EXPECT_EQ(Status::resting(9223372036854775807ull).toJSON().write(), R"({"resting":{"_0":9223372036854775807}})");
    // One past the signed maximum is the first id stored as text.
    EXPECT_EQ(Status::resting(9223372036854775808ull).toJSON().write(), R"({"resting":{"_0":"9223372036854775808"}})");
    EXPECT_EQ(Status::resting(18446744073709551615ull).toJSON().write(),
              R"({"resting":{"_0":"18446744073709551615"}})");
    // What earlier versions wrote for a large id (a number) still reads as it was written.
    EXPECT_EQ(Status::fromJSON(JSONValue::parse(R"({"resting":{"_0":9.223372036854775808e18}})")),
              Status::resting(9223372036854775808ull));
    // Text is only the form of the ids that need it, written out plainly.
    for (const char* bad : {R"({"resting":{"_0":"9223372036854775807"}})", R"({"resting":{"_0":"18446744073709551616"}})",
                            R"({"resting":{"_0":"09223372036854775808"}})", R"({"resting":{"_0":"+9223372036854775808"}})",
                            R"({"resting":{"_0":"9223372036854775808 "}})", R"({"resting":{"_0":""}})",
                            R"({"resting":{"_0":"-9223372036854775809"}})"}) {
        // An id has one text form only. 9223372036854775807 still fits a JSON integer, so its text
        // is refused, and 18446744073709551616 is one past the unsigned range. A leading zero, a
        // sign, a trailing space and empty text are refused too.
        EXPECT_THROW(Status::fromJSON(JSONValue::parse(bad)), JSONError) << bad;
    }
}

TEST(ProtectionReceiptTests, StoredFormRefusals) {
    // Gives the text of the JSONError; an empty result means that the read succeeded.
    const auto fails = [](const char* text) {
        return test::failure<JSONError>([&] { Status::fromJSON(JSONValue::parse(text)); });
    };
    // The count covers known case names only: "other" alone counts as none, resting with unknown
    // as two, and resting with "note" as one, which is why that form reads below.
    const std::string wrongCount = "Invalid number of keys found, expected one.";
    EXPECT_EQ(fails(R"({"resting":{"_0":1},"unknown":{"_0":"x"}})"), wrongCount);
    EXPECT_EQ(fails(R"({"other":{"_0":1}})"), wrongCount);
    EXPECT_EQ(fails(R"({})"), wrongCount);
    EXPECT_EQ(Status::fromJSON(JSONValue::parse(R"({"resting":{"_0":1},"note":2})")), Status::resting(1));
    // 18446744073709549568 is 2^64 - 2048, the largest double below 2^64. A number above the
    // signed range is thus accepted when it is in range, though the writer would store it as text.
    EXPECT_EQ(Status::fromJSON(JSONValue::parse(R"({"resting":{"_0":18446744073709549568}})")),
              Status::resting(18446744073709549568ull));
    // These have the right shape at most in part: a missing or mistyped field, an id that is
    // negative, fractional or equal to 2^64, a small id as text, an unknown lifecycle name, or no
    // object at all.
    for (const char* bad : {R"({"resting":{}})", R"({"resting":{"_0":-1}})", R"({"resting":{"_0":1.5}})",
                            R"({"resting":{"_0":"1"}})", R"({"resting":{"_0":18446744073709551616}})",
                            R"({"resting":1})", R"({"filled":{"_0":1,"size":"1"}})", R"({"filled":{"_0":1,"size":1,"price":"1"}})",
                            R"({"waiting":{"_0":3}})", R"({"observed":{"_0":1}})", R"({"observed":{"_0":1,"_1":{"x":{}}}})",
                            R"({"unknown":{}})", R"([])"}) {
        // Only the refusal is pinned here, not its wording.
        EXPECT_NE(fails(bad), "") << bad;
    }
}

// Children and flattening of the open-order list.
JSONValue childJSON(std::int64_t oid, std::string coin = "BTC", std::string size = "0.2") {
    // With the default coin and size, the result reads back equal to test::childOrder(oid, true,
    // "70000"). The flattening tests depend on this to have a nested and a listed copy agree.
    OpenOrder child = test::childOrder(oid, true, "70000", std::move(size));
    child.coin = std::move(coin);
    return child.toJSON();
}

// No value for children means that the venue gave no list, which differs from an empty list:
// children() refuses the first and returns nothing for the second.
OpenOrder parentWith(std::int64_t oid, std::optional<std::vector<JSONValue>> children) {
    OpenOrder parent;
    parent.coin = "BTC";
    parent.limitPx = "64000";
    parent.sz = "0.2";
    parent.side = "B";
    parent.oid = oid;
    parent.orderType = "Limit";
    parent.children = std::move(children);
    return parent;
}

// The text of the APIError a call throws; the malformed case reads as its own text.
template <class F>
std::string receiptFailure(F&& call) {
    return test::failure<APIError>(std::forward<F>(call));
}

TEST(ProtectionReceiptTests, ChildrenOfAParent) {
    const std::string incomplete = "Linked order details are incomplete";
    const std::string identities = "Invalid parent/child order identities";
    struct Case {
        const char* name;
        OpenOrder parent;
        std::string error;
        std::size_t count;
    };
    // A parent may list at most two children. Their ids must be zero or more, differ from each
    // other and from the parent's, and their coin must be the parent's. The number of children is
    // tested with otherwise valid entries, so the three-child row can fail for no other reason.
    const Case cases[] = {
        {"empty list", parentWith(1, std::vector<JSONValue>{}), "", 0},
        {"two children", parentWith(1, std::vector<JSONValue>{childJSON(2), childJSON(3)}), "", 2},
        {"child id zero", parentWith(1, std::vector<JSONValue>{childJSON(0)}), "", 1},
        {"no list", parentWith(1, std::nullopt), incomplete, 0},
        {"three children", parentWith(1, std::vector<JSONValue>{childJSON(2), childJSON(3), childJSON(4)}), incomplete, 0},
        {"the parent's id", parentWith(1, std::vector<JSONValue>{childJSON(1)}), identities, 0},
        {"negative id", parentWith(1, std::vector<JSONValue>{childJSON(-2)}), identities, 0},
        {"repeated id", parentWith(1, std::vector<JSONValue>{childJSON(2), childJSON(2)}), identities, 0},
        {"other coin", parentWith(1, std::vector<JSONValue>{childJSON(2, "ETH")}), identities, 0},
    };
    for (const Case& c : cases) {
        // Declared outside the call so that it stays empty when the call throws, which is what the
        // count of 0 in the refused rows checks.
        std::vector<OpenOrder> children;
        EXPECT_EQ(receiptFailure([&] { children = ProtectionOrders::children(c.parent); }), c.error) << c.name;
        EXPECT_EQ(children.size(), c.count) << c.name;
    }
    // Children come back in the order listed, 3 before 2, and are not sorted by id.
    const auto kids = ProtectionOrders::children(parentWith(1, std::vector<JSONValue>{childJSON(3), childJSON(2)}));
    EXPECT_EQ(kids[0].oid, 3);
    EXPECT_EQ(kids[1], test::childOrder(2, true, "70000"));
    // A child that is not an order object fails while being read, with a JSONError and not the
    // APIError of the rules above.
    EXPECT_THROW(ProtectionOrders::children(parentWith(1, std::vector<JSONValue>{JSONValue("x")})), JSONError);
}

TEST(ProtectionReceiptTests, FlatteningKeepsEachOrderOnce) {
    const OpenOrder listedChild = test::childOrder(2, true, "70000");
    const OpenOrder other = test::childOrder(3, false, "60000");
    // A child listed on its own too stays at its top-level place; a new child goes to the end.
    const auto flat = ProtectionOrders::flattened(
        {parentWith(1, std::vector<JSONValue>{childJSON(2), other.toJSON()}), listedChild, parentWith(5, std::nullopt)});
    // The input holds parent 1 with children 2 and 3, then order 2, then parent 5. The result is
    // 1, 2, 5, 3: the nested 2 merges into the listed one and 3 is appended. Parent 5 has no child
    // list, which flattening accepts although children() refuses it.
    ASSERT_EQ(flat.size(), 4u);
    EXPECT_EQ(flat[1], listedChild);
    EXPECT_EQ(flat[2].oid, 5);
    EXPECT_EQ(flat[3], other);

    // Two parents listing the same child: kept once, where the first lists it.
    const auto shared = ProtectionOrders::flattened({parentWith(1, std::vector<JSONValue>{childJSON(3)}),
                                                     parentWith(2, std::vector<JSONValue>{childJSON(4), childJSON(3)})});
    // The result is 1, 2, 3, 4. Order 3 comes from the first parent, so it precedes 4 even though
    // the second parent lists 4 first.
    ASSERT_EQ(shared.size(), 4u);
    EXPECT_EQ(shared[2].oid, 3);
    EXPECT_EQ(shared[3].oid, 4);

    // Merging needs equal details, not just equal ids: the nested order 2 has size 0.3, the listed
    // one 0.2.
    EXPECT_EQ(receiptFailure([&] {
                  ProtectionOrders::flattened({parentWith(1, std::vector<JSONValue>{childJSON(2, "BTC", "0.3")}), listedChild});
              }),
              "Conflicting linked order details");
    // Two top-level entries with one id are refused even when identical; only a nested copy may
    // repeat a listed order.
    EXPECT_EQ(receiptFailure([&] { ProtectionOrders::flattened({listedChild, listedChild}); }),
              "Duplicate open order identities");
    // A list that is present must still pass the rules of children(), here the limit of two.
    EXPECT_EQ(receiptFailure([&] {
                  ProtectionOrders::flattened({parentWith(1, std::vector<JSONValue>{childJSON(2), childJSON(3), childJSON(4)})});
              }),
              "Linked order details are incomplete");
}

} // namespace
} // namespace veltrane
