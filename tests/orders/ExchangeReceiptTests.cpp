/*
 * Checks how ExchangeReceipt turns the exchange's JSON reply into statuses, and how its failures
 * are told apart. A reply goes through Receipt::parse, which returns the statuses with the
 * response type, throws ExchangeRejection for a stated refusal, or throws APIError when the
 * outcome cannot be known. For a single action, singleStatus then picks the one status that fits
 * it and applies stricter checks to fills. The tests are tables of replies, and a helper turns
 * either exception into a prefixed text so that its kind and message are compared together.
 */
#include "VeltraneCore/orders/ExchangeReceipt.h"

#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneCore/support/APIError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using Receipt = ExchangeReceipt;

// Expected when the reply has no readable status text. The wording matters to the user: it asks
// for a check of the orders before a retry, because the action may have gone through.
constexpr const char* kUnreadable =
    "Exchange response is unreadable; the action may have been performed. Check your orders before retrying.";
constexpr const char* kTwoOutcomes = "Exchange status carries more than one outcome";

// How a call ended, for tables: "refused: <text>" for an ExchangeRejection (the action did not
// happen), "unknown: <text>" for APIError::malformed (the outcome is unknown), "" when it returned.
template <typename F>
std::string ending(F&& call) {
    // Other exception types are not caught here, so they cannot pass for one of the two expected
    // endings. The prefixes keep the kinds apart even if the messages were equal.
    try {
        call();
    } catch (const ExchangeRejection& e) {
        return std::string("refused: ") + e.what();
    } catch (const APIError& e) {
        // An APIError of another case marks the test as failed, but the text is still returned so
        // that the table comparison shows the message too.
        EXPECT_EQ(e.errorCase(), APIError::Case::malformed);
        return std::string("unknown: ") + e.what();
    }
    return "";
}

// The argument is the JSON text of the whole statuses array, brackets included. The response type
// is fixed to "order", so replies of another type are written out in full by the tests.
std::string orderReply(const std::string& statuses) {
    return R"({"status":"ok","response":{"type":"order","data":{"statuses":)" + statuses + "}}}";
}

TEST(ExchangeReceiptTests, ReadsEveryStatusShapeInTheVenuesOrder) {
    struct Case {
        std::string reply;
        std::vector<Receipt::Status> statuses;
        // Absent when the reply's type is not a text: type 7 gives no response type, yet its
        // statuses are still read.
        std::optional<std::string> responseType;
    };
    // Error texts are cleaned on the way in. A carriage return and a line feed become one space
    // each, hence the two spaces in "Insufficient  margin!", and direction marks vanish. The
    // address case has such a mark inside its query, and the letter after the mark must go too; if
    // the mark ended the address, a "d" would be left behind. An order id of 12345.0 counts as the
    // integer 12345, and the largest signed 64-bit value is still accepted. In the "default" reply
    // the status 7 would be unreadable, so its success shows that it is not looked at.
    const std::vector<Case> cases{
        {orderReply(R"([{"resting":{"oid":77738308}}])"), {Receipt::Resting{77738308}}, "order"},
        {orderReply(R"([{"filled":{"totalSz":"0.02","avgPx":"1891.4","oid":77747314}}])"),
         {Receipt::Filled{77747314, "0.02", "1891.4"}}, "order"},
        {orderReply(R"([{"error":"Order must have minimum value of $10."}])"),
         {Receipt::Rejected{"Order must have minimum value of $10."}}, "order"},
        {orderReply(R"([{"error":"Insufficient\r\nmargin\u2066!\u2069"}])"),
         {Receipt::Rejected{"Insufficient  margin!"}}, "order"},
        {orderReply(R"([{"error":"Oracle wss://feed.example/?token=abc\u2067d stale"}])"),
         {Receipt::Rejected{"Oracle [address] stale"}}, "order"},
        // A batch keeps the venue's order, whatever each order's outcome.
        {orderReply(R"([{"filled":{"totalSz":"1.50","avgPx":"100","oid":"9"}},{"error":"Insufficient margin"},
                        {"resting":{"oid":12}},"success"])"),
         {Receipt::Filled{9, "1.50", "100"}, Receipt::Rejected{"Insufficient margin"}, Receipt::Resting{12},
          Receipt::Canceled{}},
         "order"},
        {R"({"status":"ok","response":{"type":"cancel","data":{"statuses":["success"]}}})", {Receipt::Canceled{}},
         "cancel"},
        // The order id in any form whose integer view exists and is not negative.
        {orderReply(R"([{"resting":{"oid":"12345"}},{"resting":{"oid":12345.0}},{"resting":{"oid":"+7"}}])"),
         {Receipt::Resting{12345}, Receipt::Resting{12345}, Receipt::Resting{7}}, "order"},
        {orderReply(R"([{"resting":{"oid":9223372036854775807}}])"), {Receipt::Resting{9223372036854775807ULL}},
         "order"},
        // Fill texts are kept as sent; whether they are usable is the single status's question.
        {orderReply(R"([{"filled":{"totalSz":"0.0","avgPx":"1e3","oid":1}}])"), {Receipt::Filled{1, "0.0", "1e3"}},
         "order"},
        // A "default" reply carries no statuses and nothing further is read.
        {R"({"status":"ok","response":{"type":"default"}})", {}, "default"},
        {R"({"status":"ok","response":{"type":"default","data":{"statuses":[7]}}})", {}, "default"},
        // Other members are ignored; a response type of another name is kept as sent.
        {R"({"status":"ok","extra":1,"response":{"type":"batchModify","data":{"statuses":[{"resting":{"oid":2,"cloid":"0x1"}}]}}})",
         {Receipt::Resting{2}}, "batchModify"},
        {R"({"status":"ok","response":{"type":7,"data":{"statuses":["success"]}}})", {Receipt::Canceled{}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        const Receipt receipt = Receipt::parse(JSONValue::parse(c.reply));
        // Compares statuses and response type in one step, so a lost, extra or reordered status in
        // a batch fails as well.
        EXPECT_EQ(receipt, (Receipt{c.statuses, c.responseType})) << c.reply;
    }
}

// The line between the two endings is whether the user may send the action again. A refusal says
// it did not happen; anything doubtful must end as unknown, since a wrong refusal could lead to a
// second order.
TEST(ExchangeReceiptTests, OnlyAStatedRefusalIsARefusalAndEveryUnreadableReplyLeavesTheOutcomeUnknown) {
    struct Case {
        std::string reply;
        // The full text with the prefix that ending() puts in front, so a case fixes both the
        // exception type and the message.
        std::string ending;
    };
    // A status text other than exactly "ok" is a refusal, so "OK" and the empty text are too, even
    // beside a resting order. Its message is the response if that is a text, otherwise a fixed
    // sentence. After "ok", one bad entry fails the whole batch: a resting order 1 followed by
    // "waitingForFill" yields no receipt. Order ids of -1, 1.5, "0x10" or 18446744073709551615,
    // which is above the signed 64-bit range, do not read. Outcomes are counted by member name
    // before their contents matter, so a null error beside a resting order makes two, while a null
    // error alone is merely unrecognized.
    const std::vector<Case> cases{
        {R"({"status":"err","response":"Insufficient margin to place order."})",
         "refused: Insufficient margin to place order."},
        {R"({"status":"err","response":{"type":"order"}})", "refused: Exchange rejected the action"},
        {R"({"status":"err"})", "refused: Exchange rejected the action"},
        {R"({"status":"OK","response":"Nope"})", "refused: Nope"},
        // The venue's words are outside text: a line break or a direction override cannot reshape them.
        {R"({"status":"err","response":"Insufficient\nmargin \u202Eredro"})", "refused: Insufficient margin redro"},
        // Nor does it carry an address, whose query may hold a credential, even one hidden by a mark.
        {R"({"status":"err","response":"Rate limited at https://api.example/exchange?key=abc"})",
         "refused: Rate limited at [address]"},
        {R"({"status":"err","response":"Rate limited at https:\u200E//api.example/exchange?key=abc"})",
         "refused: Rate limited at [address]"},
        {R"({"status":"","response":{"type":"order","data":{"statuses":[{"resting":{"oid":1}}]}}})",
         "refused: Exchange rejected the action"},
        // No readable status: the venue may have placed the order, so this is never a refusal that
        // invites the user to send it again.
        {"[]", std::string("unknown: ") + kUnreadable},
        {R"([{"status":"err","response":"x"}])", std::string("unknown: ") + kUnreadable},
        {"{}", std::string("unknown: ") + kUnreadable},
        {R"({"response":"Insufficient margin"})", std::string("unknown: ") + kUnreadable},
        {R"({"status":null,"response":"x"})", std::string("unknown: ") + kUnreadable},
        {R"({"status":1,"response":"x"})", std::string("unknown: ") + kUnreadable},
        {R"({"status":{"ok":true}})", std::string("unknown: ") + kUnreadable},
        {R"("ok")", std::string("unknown: ") + kUnreadable},
        {"null", std::string("unknown: ") + kUnreadable},
        {"true", std::string("unknown: ") + kUnreadable},
        // Accepted, but no statuses to read.
        {R"({"status":"ok"})", "unknown: Exchange returned no action status"},
        {R"({"status":"ok","response":"done"})", "unknown: Exchange returned no action status"},
        {R"({"status":"ok","response":{"type":"order"}})", "unknown: Exchange returned no action status"},
        {R"({"status":"ok","response":{"type":"order","data":[]}})", "unknown: Exchange returned no action status"},
        {R"({"status":"ok","response":{"type":"order","data":{"statuses":{}}}})",
         "unknown: Exchange returned no action status"},
        {orderReply("[]"), "unknown: Exchange returned no action status"},
        // A status of no known form, the waiting words of trigger orders among them, fails the whole
        // reply: it is not a placement the system can vouch for.
        {orderReply(R"(["waitingForTrigger"])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([{"resting":{"oid":1}},"waitingForFill"])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"(["Success"])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([{"resting":{"oid":1}},{"resting":{"oid":-1}}])"),
         "unknown: Unrecognized exchange action status"},
        {orderReply(R"([{"resting":{"oid":1.5}}])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([{"resting":{"oid":"0x10"}}])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([{"resting":{"oid":18446744073709551615}}])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([{"resting":{}}])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([{"resting":7}])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([{"filled":{"oid":1,"totalSz":"1"}}])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([{"filled":{"oid":1,"totalSz":1,"avgPx":"2"}}])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([{"error":null}])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([{}])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([7])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([null])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([true])"), "unknown: Unrecognized exchange action status"},
        {orderReply(R"([["success"]])"), "unknown: Unrecognized exchange action status"},
        // More than one outcome in one status, whether or not each would read: the order may rest
        // although an error is named, so this is never a refusal.
        {orderReply(R"([{"error":"Tick","resting":{"oid":1}}])"), std::string("unknown: ") + kTwoOutcomes},
        {orderReply(R"([{"resting":{"oid":1},"error":"Tick"}])"), std::string("unknown: ") + kTwoOutcomes},
        {orderReply(R"([{"error":"Tick","filled":{"oid":3,"totalSz":"1","avgPx":"2"}}])"),
         std::string("unknown: ") + kTwoOutcomes},
        {orderReply(R"([{"resting":{"oid":-1},"filled":{"oid":3,"totalSz":"1","avgPx":"2"}}])"),
         std::string("unknown: ") + kTwoOutcomes},
        {orderReply(R"([{"error":5,"resting":{"oid":4}}])"), std::string("unknown: ") + kTwoOutcomes},
        {orderReply(R"([{"error":null,"resting":{"oid":4},"filled":null}])"), std::string("unknown: ") + kTwoOutcomes},
        {orderReply(R"([{"resting":{"oid":1}},{"error":"Tick","resting":{"oid":2}}])"),
         std::string("unknown: ") + kTwoOutcomes},
    };
    for (const Case& c : cases) {
        // Parsed outside ending(), so a JSON error in the table itself would surface as an
        // exception and not be mistaken for the receipt's own ending.
        const JSONValue reply = JSONValue::parse(c.reply);
        EXPECT_EQ(ending([&] { (void)Receipt::parse(reply); }), c.ending) << c.reply;
    }
}

// A receipt that parses may still not answer the action that was sent. The failures here are
// expected as unknown, not as refusals, because the exchange did accept something.
TEST(ExchangeReceiptTests, SingleStatusIsTheOneStatusThatFitsTheAction) {
    using Action = Receipt::Action;
    struct Case {
        std::string reply;
        // The action that was submitted; the reply's type and the kind of its status are both held
        // against it.
        Action action;
        std::optional<Receipt::Status> status; // absent: the call fails with `ending`
        // Written without the "unknown: " prefix, which the loop adds, so each failure in this
        // table must be an APIError and not an ExchangeRejection. Empty when a status is expected.
        std::string ending;
    };
    // Spelled out because orderReply writes the type "order", which would not match a cancel.
    const std::string cancelSuccess = R"({"status":"ok","response":{"type":"cancel","data":{"statuses":["success"]}}})";
    const std::string cancelError =
        R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"error":"Order was never placed, already canceled, or filled."}]}}})";
    // Type and count are judged first, then the kind, then the fill. So "success" in an order
    // reply fails a cancel on the type, although the kind would fit, and the same reply for an
    // order fails on the kind. A rejected order or cancel is returned as a status, not thrown.
    // Fill texts need digits on both sides of a point and a value above zero: "000.010" passes and
    // keeps its zeros, while ".5", "5.", "1e3" and "0.0" fail. The 200 nines have a valid form but
    // exceed what the decimal type holds.
    const std::vector<Case> cases{
        {orderReply(R"([{"resting":{"oid":5}}])"), Action::order, Receipt::Resting{5}, ""},
        {orderReply(R"([{"error":"Post only order would have immediately matched"}])"), Action::order,
         Receipt::Rejected{"Post only order would have immediately matched"}, ""},
        {orderReply(R"([{"filled":{"oid":6,"totalSz":"0.5","avgPx":"100"}}])"), Action::order,
         Receipt::Filled{6, "0.5", "100"}, ""},
        {orderReply(R"([{"filled":{"oid":6,"totalSz":"000.010","avgPx":"7"}}])"), Action::order,
         Receipt::Filled{6, "000.010", "7"}, ""},
        {cancelSuccess, Action::cancel, Receipt::Canceled{}, ""},
        {cancelError, Action::cancel, Receipt::Rejected{"Order was never placed, already canceled, or filled."}, ""},
        // Type and count.
        {R"({"status":"ok","response":{"type":"default"}})", Action::order, std::nullopt,
         "Expected one matching exchange action status"},
        {R"({"status":"ok","response":{"type":"default"}})", Action::cancel, std::nullopt,
         "Expected one matching exchange action status"},
        {R"({"status":"ok","response":{"type":"order","data":{"statuses":["success"]}}})", Action::cancel,
         std::nullopt, "Expected one matching exchange action status"},
        {orderReply(R"([{"resting":{"oid":1}},{"resting":{"oid":2}}])"), Action::order, std::nullopt,
         "Expected one matching exchange action status"},
        {cancelSuccess, Action::order, std::nullopt, "Expected one matching exchange action status"},
        {R"({"status":"ok","response":{"data":{"statuses":[{"resting":{"oid":1}}]}}})", Action::order, std::nullopt,
         "Expected one matching exchange action status"},
        // Kind against action.
        {orderReply(R"(["success"])"), Action::order, std::nullopt,
         "Exchange status does not match the submitted action"},
        {R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"resting":{"oid":1}}]}}})", Action::cancel,
         std::nullopt, "Exchange status does not match the submitted action"},
        {R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"filled":{"oid":1,"totalSz":"1","avgPx":"1"}}]}}})",
         Action::cancel, std::nullopt, "Exchange status does not match the submitted action"},
        // Fill quantity and price: plain positive decimals only.
        {orderReply(R"([{"filled":{"oid":6,"totalSz":"0.0","avgPx":"100"}}])"), Action::order, std::nullopt,
         "Invalid exchange fill quantity or price"},
        {orderReply(R"([{"filled":{"oid":6,"totalSz":"0.5","avgPx":"1e3"}}])"), Action::order, std::nullopt,
         "Invalid exchange fill quantity or price"},
        {orderReply(R"([{"filled":{"oid":6,"totalSz":"-1","avgPx":"100"}}])"), Action::order, std::nullopt,
         "Invalid exchange fill quantity or price"},
        {orderReply(R"([{"filled":{"oid":6,"totalSz":".5","avgPx":"100"}}])"), Action::order, std::nullopt,
         "Invalid exchange fill quantity or price"},
        {orderReply(R"([{"filled":{"oid":6,"totalSz":"5.","avgPx":"100"}}])"), Action::order, std::nullopt,
         "Invalid exchange fill quantity or price"},
        {orderReply(R"([{"filled":{"oid":6,"totalSz":"1","avgPx":" 100"}}])"), Action::order, std::nullopt,
         "Invalid exchange fill quantity or price"},
        {orderReply(R"([{"filled":{"oid":6,"totalSz":"1","avgPx":""}}])"), Action::order, std::nullopt,
         "Invalid exchange fill quantity or price"},
        {orderReply(R"([{"filled":{"oid":6,"totalSz":"1","avgPx":"1.2.3"}}])"), Action::order, std::nullopt,
         "Invalid exchange fill quantity or price"},
        // Beyond the decimal range: not a number.
        {orderReply(R"([{"filled":{"oid":6,"totalSz":"1","avgPx":")" + std::string(200, '9') + R"("}}])"),
         Action::order, std::nullopt, "Invalid exchange fill quantity or price"},
    };
    for (const Case& c : cases) {
        // This parse must succeed for all cases, failing ones included, since it stands outside
        // ending(). A fill with the price "1e3" thus gets through parse and is stopped only by
        // singleStatus.
        const Receipt receipt = Receipt::parse(JSONValue::parse(c.reply));
        // Stays empty if the call below throws, because the assignment inside the lambda is then
        // not reached.
        std::optional<Receipt::Status> status;
        const std::string end = ending([&] { status = receipt.singleStatus(c.action); });
        if (c.status) {
            // Checked before the status so that an unexpected exception shows its text in the
            // output, not just an empty status.
            EXPECT_EQ(end, "") << c.reply;
            EXPECT_EQ(status, c.status) << c.reply;
        } else {
            EXPECT_EQ(end, "unknown: " + c.ending) << c.reply;
        }
    }
}

} // namespace
} // namespace veltrane
