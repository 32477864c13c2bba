/*
 * Checks the path of an order's state from the venue's status word to the tracked order.
 * OrderLifecycle turns a word into a state, with a reason where one applies, and converts it to
 * and from JSON. OrderObservation reads a venue record or query reply into a report carrying that
 * state, and TrackedOrder::apply decides whether the report may replace what it holds. The
 * tracked-order tests depend on sequence, because the time, terminal state and activation left by
 * earlier reports decide the fate of later ones.
 */
#include "VeltraneCore/orders/OrderLifecycle.h"
#include "VeltraneCore/orders/OrderObservation.h"
#include "VeltraneCore/orders/TrackedOrder.h"

#include "VeltraneCore/support/APIError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using L = OrderLifecycle;

TEST(OrderLifecycleTests, EveryVenueStatusWordMapsToItsStateAndReason) {
    struct Row {
        const char* status;
        OrderLifecycle expected;
    };
    // Each word is matched whole, not by its ending: scheduledCancel is known while
    // scheduledCanceled is not. Words may share a reason, as the four open-interest rejections do,
    // and openInterestCapCanceled carries the same text under a canceled state. The reason alone
    // therefore neither identifies the state nor gives back the venue's word.
    const std::vector<Row> rows{
        {"open", L::open()},
        {"filled", L::filled()},
        {"triggered", L::triggered()},
        {"canceled", L::canceled("Canceled by user")},
        {"marginCanceled", L::canceled("Insufficient margin to fill")},
        {"vaultWithdrawalCanceled", L::canceled("Vault withdrawal")},
        {"openInterestCapCanceled", L::canceled("Open interest cap")},
        {"selfTradeCanceled", L::canceled("Self-trade prevention")},
        {"reduceOnlyCanceled", L::canceled("Order no longer reduces the position")},
        {"siblingFilledCanceled", L::canceled("Other TP/SL order filled")},
        {"delistedCanceled", L::canceled("Asset delisted")},
        {"liquidatedCanceled", L::canceled("Account liquidated")},
        {"scheduledCancel", L::canceled("Scheduled cancellation deadline")},
        {"rejected", L::rejected("Placement rejected")},
        {"tickRejected", L::rejected("Invalid price tick")},
        {"minTradeNtlRejected", L::rejected("Order value below minimum")},
        {"perpMarginRejected", L::rejected("Insufficient margin")},
        {"reduceOnlyRejected", L::rejected("Reduce-only restriction")},
        {"badAloPxRejected", L::rejected("Post-only order would match immediately")},
        {"iocCancelRejected", L::rejected("IOC order could not match")},
        {"badTriggerPxRejected", L::rejected("Invalid trigger price")},
        {"marketOrderNoLiquidityRejected", L::rejected("No market liquidity")},
        {"positionIncreaseAtOpenInterestCapRejected", L::rejected("Open interest cap")},
        {"positionFlipAtOpenInterestCapRejected", L::rejected("Open interest cap")},
        {"tooAggressiveAtOpenInterestCapRejected", L::rejected("Open interest cap")},
        {"openInterestIncreaseRejected", L::rejected("Open interest cap")},
        {"insufficientSpotBalanceRejected", L::rejected("Insufficient spot balance")},
        {"oracleRejected", L::rejected("Price too far from oracle")},
        {"perpMaxPositionRejected", L::rejected("Position exceeds margin tier limit")},
        // Exact, case-sensitive words only; anything else is kept as it came.
        {"Filled", L::unrecognized("Filled")},
        {" filled", L::unrecognized(" filled")},
        {"cancelled", L::unrecognized("cancelled")},
        {"scheduledCanceled", L::unrecognized("scheduledCanceled")},
        {"waitingForTrigger", L::unrecognized("waitingForTrigger")},
        {"", L::unrecognized("")},
    };
    for (const Row& row : rows) EXPECT_EQ(L::fromVenueStatus(row.status), row.expected) << row.status;
}

TEST(OrderLifecycleTests, RecognizedAndTerminalPerCase) {
    struct Row {
        OrderLifecycle state;
        bool recognized;
        bool terminal;
    };
    // A triggered order is not terminal, because it can still fill or be canceled. An unrecognized
    // state is not terminal either, so an unmapped word does not freeze a tracked order and a
    // later known status can still replace it.
    const std::vector<Row> rows{
        {L::open(), true, false},          {L::filled(), true, true},       {L::triggered(), true, false},
        {L::canceled("x"), true, true},    {L::rejected("x"), true, true},  {L::unrecognized("x"), false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.state.recognized(), row.recognized) << rawValue(row.state.kind());
        EXPECT_EQ(row.state.terminal(), row.terminal) << rawValue(row.state.kind());
    }
    // Equality compares the kind and the text together. This matters to tracked orders, where a
    // second rejection with a different reason counts as a different outcome and is refused.
    // Building unrecognized("open") directly does no mapping, so it stays distinct from open().
    EXPECT_NE(L::canceled("Vault withdrawal"), L::canceled("Asset delisted"));
    EXPECT_NE(L::canceled("Open interest cap"), L::rejected("Open interest cap"));
    EXPECT_NE(L::unrecognized("open"), L::open());
}

TEST(OrderLifecycleTests, EveryStateHasItsStoredFormAndReadsBackFromIt) {
    struct Row {
        OrderLifecycle state;
        const char* stored;
    };
    // The stored form is an object whose key is the case name. States without a reason hold an
    // empty object; the others keep their text under "_0", and an empty text is still written.
    // Quotes and backslashes are escaped, while non-ASCII letters go out as they are. Data already
    // written in this form stays readable as long as these names hold.
    const std::vector<Row> rows{
        {L::open(), R"({"open":{}})"},
        {L::filled(), R"({"filled":{}})"},
        {L::triggered(), R"({"triggered":{}})"},
        {L::canceled("Vault withdrawal"), R"({"canceled":{"_0":"Vault withdrawal"}})"},
        {L::rejected("Invalid price tick"), R"({"rejected":{"_0":"Invalid price tick"}})"},
        {L::unrecognized("frozenByVenue"), R"({"unrecognized":{"_0":"frozenByVenue"}})"},
        {L::unrecognized(""), R"({"unrecognized":{"_0":""}})"},
        {L::canceled("Quote \" and \\ and ünïcode"), R"({"canceled":{"_0":"Quote \" and \\ and ünïcode"}})"},
    };
    for (const Row& row : rows) {
        // The exact text is checked as well as the round trip, because a writer and reader that
        // changed together would still agree with each other.
        EXPECT_EQ(row.state.toJSON().write(), row.stored) << row.stored;
        EXPECT_EQ(L::fromJSON(JSONValue::parse(row.stored)), row.state) << row.stored;
        EXPECT_EQ(JSONValue::parse(row.stored).decode<OrderLifecycle>(), row.state) << row.stored;
    }
}

TEST(OrderLifecycleTests, ReadingTheStoredFormCountsOnlyTheCaseNames) {
    // Other members are ignored, and a stored text is taken as it is, not mapped again.
    EXPECT_EQ(L::fromJSON(JSONValue::parse(R"({"open":{},"x":1})")), L::open());
    EXPECT_EQ(L::fromJSON(JSONValue::parse(R"({"filled":{"note":1}})")), L::filled());
    EXPECT_EQ(L::fromJSON(JSONValue::parse(R"({"canceled":{"_0":"marginCanceled","_1":2}})")),
              L::canceled("marginCanceled"));

    struct Row {
        const char* stored;
        JSONError::Case error;
        const char* text; // checked when not empty
    };
    const char* const keys = "Invalid number of keys found, expected one.";
    // The reader counts the known case names: none, as in {"x":{}}, and two, as in open with
    // filled, give the same message. The value under the name must be an object even for open. A
    // missing "_0" and a null "_0" are both keyNotFound, while a value of the wrong type, such as
    // 7, is a typeMismatch.
    const std::vector<Row> rows{
        {"{}", JSONError::Case::typeMismatch, keys},
        {R"({"x":{}})", JSONError::Case::typeMismatch, keys},
        {R"({"open":{},"filled":{}})", JSONError::Case::typeMismatch, keys},
        {R"({"canceled":{"_0":"a"},"rejected":{"_0":"b"}})", JSONError::Case::typeMismatch, keys},
        {"[]", JSONError::Case::typeMismatch, ""},
        {R"("open")", JSONError::Case::typeMismatch, ""},
        {R"({"open":5})", JSONError::Case::typeMismatch, ""},
        {R"({"open":null})", JSONError::Case::typeMismatch, ""},
        {R"({"canceled":"Vault withdrawal"})", JSONError::Case::typeMismatch, ""},
        {R"({"canceled":{}})", JSONError::Case::keyNotFound, ""},
        {R"({"rejected":{"_0":null}})", JSONError::Case::keyNotFound, ""},
        {R"({"unrecognized":{"_0":7}})", JSONError::Case::typeMismatch, ""},
    };
    for (const Row& row : rows) {
        try {
            (void)L::fromJSON(JSONValue::parse(row.stored));
            // A normal return is itself a failure. Without this line, a wrongly accepted row would
            // pass with no check run.
            ADD_FAILURE() << row.stored << " was read";
        } catch (const JSONError& e) {
            EXPECT_EQ(e.errorCase(), row.error) << row.stored;
            if (*row.text) {
                EXPECT_STREQ(e.what(), row.text) << row.stored;
            }
        }
    }
}

// --- order-status records ---------------------------------------------------------------------------

std::string malformedText(const JSONValue& value, bool asQuery) {
    // Gives back the error text, or an empty string when the value was read without error. The
    // callers expect a non-empty text, so a wrongly accepted value shows up as a mismatch.
    // Exceptions that are not an APIError pass through to the test.
    try {
        if (asQuery) {
            (void)OrderObservation::query(value);
        } else {
            (void)OrderObservation::parse(value);
        }
    } catch (const APIError& e) {
        EXPECT_EQ(e.errorCase(), APIError::Case::malformed);
        return e.what();
    }
    return "";
}

TEST(OrderLifecycleTests, ReadsAnOrderStatusRecord) {
    // Members such as side and extra do not disturb reading. The status word is mapped on the way
    // in, so the observation holds the canceled state with its readable reason, not
    // marginCanceled.
    const JSONValue record = JSONValue::parse(
        R"({"order":{"oid":91490942,"coin":"ETH","cloid":"0x00000000000000000000000000000001","side":"B"},
            "status":"marginCanceled","statusTimestamp":1724361546645,"extra":true})");
    EXPECT_EQ(OrderObservation::parse(record),
              (OrderObservation{91490942, "ETH", L::canceled("Insufficient margin to fill"), 1724361546645,
                                "0x00000000000000000000000000000001"}));

    // The client id is optional: a cloid that is null, a number or an object reads as absent and
    // does not cost the whole record. The time 0 is accepted here, while -5 is refused further
    // down, so zero is the lowest valid time.
    for (const char* cloid : {R"(null)", R"(7)", R"({})"}) {
        const JSONValue other = JSONValue::parse(std::string(R"({"order":{"oid":1,"coin":"BTC","cloid":)") + cloid +
                                                 R"(},"status":"open","statusTimestamp":0})");
        EXPECT_EQ(OrderObservation::parse(other).clientID, std::nullopt) << cloid;
    }
    // An unmapped status word does not spoil a record, and neither does an order id of 0.
    const JSONValue odd = JSONValue::parse(R"({"order":{"oid":0,"coin":"@107"},"status":"Open","statusTimestamp":5})");
    EXPECT_EQ(OrderObservation::parse(odd), (OrderObservation{0, "@107", L::unrecognized("Open"), 5, std::nullopt}));
}

TEST(OrderLifecycleTests, RefusesAnOrderStatusRecordOfAnotherShape) {
    // The oid must be written as a non-negative integer, so 12.0 and "12" are refused although
    // their value is whole, and 18446744073709551615 is refused although it fits std::uint64_t.
    // Coin and status must be non-empty strings, and a status placed inside the order object does
    // not stand in for the outer one. The time follows the integer rule too, so 5.5 and "5" fail.
    const std::vector<const char*> records{
        R"([])",
        R"(null)",
        R"({"status":"open","statusTimestamp":1})",
        R"({"order":[],"status":"open","statusTimestamp":1})",
        R"({"order":{"oid":12.5,"coin":"BTC"},"status":"open","statusTimestamp":1})",
        R"({"order":{"oid":-1,"coin":"BTC"},"status":"open","statusTimestamp":1})",
        R"({"order":{"oid":"12","coin":"BTC"},"status":"open","statusTimestamp":1})",
        R"({"order":{"oid":12.0,"coin":"BTC"},"status":"open","statusTimestamp":1})",
        R"({"order":{"oid":18446744073709551615,"coin":"BTC"},"status":"open","statusTimestamp":1})",
        R"({"order":{"coin":"BTC"},"status":"open","statusTimestamp":1})",
        R"({"order":{"oid":1,"coin":""},"status":"open","statusTimestamp":1})",
        R"({"order":{"oid":1,"coin":7},"status":"open","statusTimestamp":1})",
        R"({"order":{"oid":1},"status":"open","statusTimestamp":1})",
        R"({"order":{"oid":1,"coin":"BTC"},"status":"","statusTimestamp":1})",
        R"({"order":{"oid":1,"coin":"BTC"},"status":1,"statusTimestamp":1})",
        R"({"order":{"oid":1,"coin":"BTC","status":"open"},"statusTimestamp":1})",
        R"({"order":{"oid":1,"coin":"BTC"},"status":"open"})",
        R"({"order":{"oid":1,"coin":"BTC"},"status":"open","statusTimestamp":-5})",
        R"({"order":{"oid":1,"coin":"BTC"},"status":"open","statusTimestamp":"5"})",
        R"({"order":{"oid":1,"coin":"BTC"},"status":"open","statusTimestamp":5.5})",
    };
    for (const char* text : records) {
        EXPECT_EQ(malformedText(JSONValue::parse(text), false), "Invalid order status record") << text;
    }
}

TEST(OrderLifecycleTests, ReadsAnOrderStatusQueryReply) {
    // An unknown order is an answer, not an error. It gives an empty optional, which callers must
    // tell apart from the exception for a malformed reply.
    EXPECT_EQ(OrderObservation::query(JSONValue::parse(R"({"status":"unknownOid"})")), std::nullopt);
    // The names nest twice: the outer order holds the status record, and the order inside that
    // holds oid and coin. The outer status just tells the kind of reply; the order's own state,
    // here filled, comes from the inner one.
    const auto found = OrderObservation::query(JSONValue::parse(
        R"({"status":"order","order":{"order":{"oid":3,"coin":"SOL"},"status":"filled","statusTimestamp":9}})"));
    EXPECT_EQ(found, (OrderObservation{3, "SOL", L::filled(), 9, std::nullopt}));

    struct Row {
        const char* reply;
        const char* text;
    };
    // The message shows how far reading got. Once the reply's status is exactly "order", a missing
    // or bad record gives the record error. Anything that fails before that point, such as
    // UnknownOid with a capital letter or a bare string, gives the response error.
    const std::vector<Row> rows{
        {R"({"status":"order"})", "Invalid order status record"},
        {R"({"status":"order","order":{"status":"open"}})", "Invalid order status record"},
        {R"({"status":"error"})", "Unrecognized order query response"},
        {R"({"status":"UnknownOid"})", "Unrecognized order query response"},
        {R"({"status":7})", "Unrecognized order query response"},
        {R"({"order":{}})", "Unrecognized order query response"},
        {"[]", "Unrecognized order query response"},
        {R"("unknownOid")", "Unrecognized order query response"},
    };
    for (const Row& row : rows) EXPECT_EQ(malformedText(JSONValue::parse(row.reply), true), row.text) << row.reply;
}

// --- tracked orders ---------------------------------------------------------------------------------

constexpr const char* kOwner = "0xabcdef0123456789abcdef0123456789abcdef01";

TEST(OrderLifecycleTests, ATrackedOrderStartsUnstampedWithItsOwnerLowerCased) {
    // The constructor lower-cases the owner, so comparing orders does not depend on the hex case
    // of the address. It receives no time, so the timestamp stays empty and a first report cannot
    // be refused as too old. Starting as triggered sets the activated flag at once.
    const TrackedOrder order("0xABCDEF0123456789ABCDEF0123456789ABCDEF01", "BTC", 7, L::open());
    EXPECT_EQ(order.owner(), kOwner);
    EXPECT_EQ(order.coin(), "BTC");
    EXPECT_EQ(order.oid(), 7u);
    EXPECT_EQ(order.status(), L::open());
    EXPECT_EQ(order.timestamp(), std::nullopt);
    EXPECT_FALSE(order.activated());
    EXPECT_TRUE(TrackedOrder(kOwner, "BTC", 7, L::triggered()).activated());
    EXPECT_EQ(TrackedOrder(kOwner, "BTC", 7, L::open()), order);
    EXPECT_NE(TrackedOrder(kOwner, "BTC", 7, L::filled()), order);
}

// One report offered to a tracked order that was built with `start` and then took each report of
// `history` (each must be accepted). A refused report leaves the value exactly as it was.
struct Report {
    OrderLifecycle status;
    std::int64_t at;
};

// A row builds an order from `start`, feeds it `history` and then offers `report`. The status,
// timestamp and activated members give what must be seen afterwards, whether or not the report was
// taken.
struct Transition {
    const char* name;
    OrderLifecycle start;
    std::vector<Report> history;
    Report report;
    bool accepted;
    // The state after the report (for a refused one: the state before it).
    OrderLifecycle status;
    std::optional<std::int64_t> timestamp;
    bool activated;
    // These three identify the report, not the order, which is built with kOwner, BTC and 7. The
    // defaults match it, so just the rows about identity fill them in.
    std::string owner = kOwner;
    std::string coin = "BTC";
    std::uint64_t oid = 7;
};

TEST(OrderLifecycleTests, ATrackedOrderTakesOnlyReportsThatMoveItForward) {
    // A report must pass several gates. Its owner, coin and oid must match. A terminal order takes
    // just the same status with the same reason, and an activated order refuses open however late
    // it comes. A report older than the stored time is refused. At an equal time a different
    // status wins, unless it is an unknown word over a known one: filled at 100 replaces open at
    // 100, but the unknown x at 100 does not, while y at 100 replaces x. The same status at a
    // later time moves the timestamp.
    const std::vector<Transition> table{
        // Unstamped: every report of the same order is taken, bar the two that would go backwards.
        {"open stamped by open", L::open(), {}, {L::open(), 100}, true, L::open(), 100, false},
        {"open to filled", L::open(), {}, {L::filled(), 5}, true, L::filled(), 5, false},
        {"open to unrecognized while unstamped", L::open(), {}, {L::unrecognized("x"), 5}, true, L::unrecognized("x"), 5, false},
        {"open to triggered activates", L::open(), {}, {L::triggered(), 100}, true, L::triggered(), 100, true},
        {"triggered never rests again", L::triggered(), {}, {L::open(), 100}, false, L::triggered(), std::nullopt, true},
        {"triggered to filled stays activated", L::triggered(), {}, {L::filled(), 100}, true, L::filled(), 100, true},
        {"filled keeps its outcome", L::filled(), {}, {L::canceled("Canceled by user"), 100}, false, L::filled(), std::nullopt, false},
        {"filled stamped by filled", L::filled(), {}, {L::filled(), 100}, true, L::filled(), 100, false},
        {"rejection keeps its reason", L::rejected("Placement rejected"), {}, {L::rejected("Invalid price tick"), 100}, false,
         L::rejected("Placement rejected"), std::nullopt, false},
        {"canceled stamped by the same reason", L::canceled("Vault withdrawal"), {}, {L::canceled("Vault withdrawal"), 3}, true,
         L::canceled("Vault withdrawal"), 3, false},

        // Stamped, not terminal.
        {"later fill", L::open(), {{L::open(), 100}}, {L::filled(), 200}, true, L::filled(), 200, false},
        {"fill at the same time", L::open(), {{L::open(), 100}}, {L::filled(), 100}, true, L::filled(), 100, false},
        {"unknown word at the same time", L::open(), {{L::open(), 100}}, {L::unrecognized("x"), 100}, false, L::open(), 100, false},
        {"unknown word later", L::open(), {{L::open(), 100}}, {L::unrecognized("x"), 101}, true, L::unrecognized("x"), 101, false},
        {"repeated report", L::open(), {{L::open(), 100}}, {L::open(), 100}, false, L::open(), 100, false},
        {"same status later moves the time", L::open(), {{L::open(), 100}}, {L::open(), 101}, true, L::open(), 101, false},
        {"older report", L::open(), {{L::open(), 100}}, {L::open(), 99}, false, L::open(), 100, false},
        {"older terminal report", L::open(), {{L::open(), 100}}, {L::filled(), 99}, false, L::open(), 100, false},
        {"older trigger", L::open(), {{L::open(), 100}}, {L::triggered(), 99}, false, L::open(), 100, false},
        {"unknown word over unknown word", L::open(), {{L::unrecognized("x"), 100}}, {L::unrecognized("y"), 100}, true,
         L::unrecognized("y"), 100, false},
        {"known word over unknown word", L::open(), {{L::unrecognized("x"), 100}}, {L::open(), 100}, true, L::open(), 100, false},
        {"same unknown word again", L::open(), {{L::unrecognized("x"), 100}}, {L::unrecognized("x"), 100}, false,
         L::unrecognized("x"), 100, false},
        {"negative times compare signed", L::open(), {{L::open(), 0}}, {L::filled(), -1}, false, L::open(), 0, false},

        // Activated.
        {"triggered then open later", L::open(), {{L::triggered(), 100}}, {L::open(), 200}, false, L::triggered(), 100, true},
        {"triggered twice", L::open(), {{L::triggered(), 100}}, {L::triggered(), 100}, false, L::triggered(), 100, true},
        {"triggered then canceled at the same time", L::open(), {{L::triggered(), 100}}, {L::canceled("Canceled by user"), 100},
         true, L::canceled("Canceled by user"), 100, true},
        {"activation outlives an unknown word", L::triggered(), {{L::unrecognized("x"), 150}}, {L::open(), 200}, false,
         L::unrecognized("x"), 150, true},
        {"activated order may still fill", L::triggered(), {{L::unrecognized("x"), 150}}, {L::filled(), 200}, true,
         L::filled(), 200, true},

        // Terminal.
        {"late cancel after a fill", L::open(), {{L::filled(), 100}}, {L::canceled("Canceled by user"), 200}, false,
         L::filled(), 100, false},
        {"late open after a fill", L::open(), {{L::filled(), 100}}, {L::open(), 300}, false, L::filled(), 100, false},
        {"late unknown word after a cancel", L::open(), {{L::canceled("Asset delisted"), 100}}, {L::unrecognized("x"), 300},
         false, L::canceled("Asset delisted"), 100, false},
        {"repeated fill later", L::open(), {{L::filled(), 100}}, {L::filled(), 200}, true, L::filled(), 200, false},
        {"repeated fill at the same time", L::open(), {{L::filled(), 100}}, {L::filled(), 100}, false, L::filled(), 100, false},
        {"older fill", L::open(), {{L::filled(), 100}}, {L::filled(), 50}, false, L::filled(), 100, false},

        // Another order's report.
        {"other owner", L::open(), {}, {L::filled(), 1}, false, L::open(), std::nullopt, false,
         "0x0000000000000000000000000000000000000001"},
        {"owner in upper-case hex", L::open(), {}, {L::filled(), 1}, true, L::filled(), 1, false,
         "0xABCDEF0123456789ABCDEF0123456789ABCDEF01"},
        {"other coin", L::open(), {}, {L::filled(), 1}, false, L::open(), std::nullopt, false, kOwner, "ETH"},
        {"coin in another case", L::open(), {}, {L::filled(), 1}, false, L::open(), std::nullopt, false, kOwner, "btc"},
        {"other order id", L::open(), {}, {L::filled(), 1}, false, L::open(), std::nullopt, false, kOwner, "BTC", 8},
    };
    for (const Transition& t : table) {
        TrackedOrder order(kOwner, "BTC", 7, t.start);
        for (const Report& earlier : t.history) {
            // The whole test stops here on failure, because a refused history step would leave the
            // order in a state that the row's expectations were not written for.
            ASSERT_TRUE(order.apply(OrderObservation{7, "BTC", earlier.status, earlier.at, std::nullopt}, kOwner)) << t.name;
        }
        const TrackedOrder before = order;
        const OrderObservation report{t.oid, t.coin, t.report.status, t.report.at, "0x1"};
        EXPECT_EQ(order.apply(report, t.owner), t.accepted) << t.name;
        if (!t.accepted) {
            // Comparing the whole value catches a partial update. For example, open at 200 offered
            // to an order triggered at 100 must not move the time to 200 while keeping the status.
            EXPECT_EQ(order, before) << t.name;
        }
        EXPECT_EQ(order.status(), t.status) << t.name;
        EXPECT_EQ(order.timestamp(), t.timestamp) << t.name;
        EXPECT_EQ(order.activated(), t.activated) << t.name;
        // Identity stays fixed even when a report is accepted: an owner sent in upper-case hex
        // matches, yet the stored owner remains lower-case.
        EXPECT_EQ(order.owner(), kOwner) << t.name;
        EXPECT_EQ(order.coin(), "BTC") << t.name;
        EXPECT_EQ(order.oid(), 7u) << t.name;
    }
}

TEST(OrderLifecycleTests, AStreamOfLateAndRepeatedReportsEndsInTheOutcome) {
    // The account stream and a status query report the same order out of order.
    TrackedOrder order(kOwner, "ETH", 42, L::open());
    // Open at 15 is older than the trigger at 20, and open at 30 is refused although newer, since
    // the order has triggered. After the fill at 40, the cancel at 50 is newer but cannot undo a
    // terminal state. The second fill at 40 is a plain repeat and is refused, while the fill at 60
    // is accepted and moves the time.
    const std::vector<std::pair<Report, bool>> reports{
        {{L::open(), 10}, true},       {{L::triggered(), 20}, true}, {{L::open(), 15}, false},
        {{L::open(), 30}, false},      {{L::filled(), 40}, true},    {{L::triggered(), 20}, false},
        {{L::canceled("Canceled by user"), 50}, false}, {{L::filled(), 40}, false}, {{L::filled(), 60}, true},
    };
    // One order runs through the whole list, so the entries cannot be reordered or run alone: a
    // verdict depends on the reports taken before it.
    for (const auto& [report, accepted] : reports) {
        EXPECT_EQ(order.apply(OrderObservation{42, "ETH", report.status, report.at, std::nullopt}, kOwner), accepted)
            << rawValue(report.status.kind()) << " at " << report.at;
    }
    EXPECT_EQ(order.status(), L::filled());
    // The 60 comes from the repeated fill, not from the first one at 40. Activation dates from the
    // trigger at 20 and outlives both fills.
    EXPECT_EQ(order.timestamp(), 60);
    EXPECT_TRUE(order.activated());
}

} // namespace
} // namespace veltrane
