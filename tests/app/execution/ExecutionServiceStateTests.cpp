// The execution service's state: phases and their flags, reset, change notification, the texts of a
// tracked order, receipts, the account history and fills, and status lookups (a scripted lookup, on
// the stand-in main thread, in virtual time).

#include <string>
#include <vector>

#include "VeltraneCore/support/APIError.h"
#include "tests/app/ExecutionServiceFixture.h"

namespace veltrane {
namespace {

using ExecutionAccess = ExecutionServiceTestAccess;
using test::ExecutionFixture;
using test::kOwner;

// The sweep below visits just the phases listed here, and nothing fails when a kind is absent, so
// a new kind must be added by hand to be tested.
const std::vector<ExecutionPhase> kAllPhases = {
    ExecutionPhase::resting(12),         ExecutionPhase::filled("1", "2"),    ExecutionPhase::triggered(12),
    ExecutionPhase::leverageUpdated(5),  ExecutionPhase::leverageUnverified("x"), ExecutionPhase::failed("x"),
    ExecutionPhase::unknown("x"),        ExecutionPhase::idle,                ExecutionPhase::checking,
    ExecutionPhase::wallet,              ExecutionPhase::signing,             ExecutionPhase::submitting,
    ExecutionPhase::canceled,
};

// States the busy rule a second time, apart from the service, so that busy() is compared with an
// expectation it did not produce. Phases that end or pause an execution, such as `resting` or
// `unknown`, are not busy.
bool isBusyPhase(const ExecutionPhase& p) {
    return p == ExecutionPhase::checking || p == ExecutionPhase::wallet || p == ExecutionPhase::signing ||
           p == ExecutionPhase::submitting;
}

TEST(ExecutionServiceState, BusyAndVerificationOverEveryPhase) {
    // `false` builds the fixture without a trading session; these tests set the state directly and
    // need none.
    ExecutionFixture f(false);
    auto& s = *f.service;
    for (const auto& phase : kAllPhases) {
        SCOPED_TRACE(std::string(rawValue(phase.kind)));
        ExecutionAccess::setPhase(s, phase);
        // One service runs through the whole list, and each round ends with a tracked order set.
        // Both fields are cleared here so that the first two checks see the phase alone.
        ExecutionAccess::setUnresolved(s, std::nullopt);
        ExecutionAccess::setTracked(s, std::nullopt);
        EXPECT_EQ(s.busy(), isBusyPhase(phase));
        // With no unresolved submission and no tracked order there is nothing to look up, so even
        // `unknown` asks for no check.
        EXPECT_FALSE(s.needsStatusVerification());
        // An unresolved submission needs a check unless busy.
        ExecutionAccess::setUnresolved(s, "0x0123456789abcdef0123456789abcdef");
        // For example, `resting` with an unresolved id gives true, while `submitting` with the
        // same id gives false, because the reply may still settle it.
        EXPECT_EQ(s.needsStatusVerification(), !isBusyPhase(phase));
        // A tracked order needs one only in `unknown`.
        ExecutionAccess::setUnresolved(s, std::nullopt);
        // The order is open under id 12 in each round, so only the phase can change the answer:
        // `resting(12)` gives false and `unknown` gives true.
        ExecutionAccess::setTracked(s, TrackedOrder(kOwner, "ETH", 12, OrderLifecycle::open()));
        EXPECT_EQ(s.needsStatusVerification(), phase.kind == ExecutionPhase::Case::unknown);
    }
}

TEST(ExecutionServiceState, TitlesOfThePhases) {
    // The first and last entries are both `resting(1)`; the second argument alone turns "Order
    // placed" into "Order modified". Payload texts do not matter to the title, as `filled` with
    // two empty strings shows.
    const std::vector<std::pair<ExecutionPhase, std::string>> cases = {
        {ExecutionPhase::resting(1), "Order placed"},       {ExecutionPhase::filled("", ""), "Filled"},
        {ExecutionPhase::triggered(1), "Trigger activated"}, {ExecutionPhase::leverageUpdated(3), "Leverage updated"},
        {ExecutionPhase::leverageUnverified("x"), "Check leverage"}, {ExecutionPhase::failed("x"), "Rejected"},
        {ExecutionPhase::unknown("x"), "Check order status"}, {ExecutionPhase::idle, "Ready to execute"},
        {ExecutionPhase::checking, "Checking account"},     {ExecutionPhase::wallet, "Approve in your wallet"},
        {ExecutionPhase::signing, "Signing with trading session"}, {ExecutionPhase::submitting, "Submitting"},
        {ExecutionPhase::canceled, "Canceled"},           {ExecutionPhase::resting(1, true), "Order modified"},
    };
    for (const auto& [phase, title] : cases) EXPECT_EQ(phase.title(), title);
}

// Three steps on one service: a submission in progress, a lost reply with an unresolved id, then
// the same lost reply with the id cleared. Reset must do nothing in the first two, since it would
// drop the only trace of an order that may be live.
TEST(ExecutionServiceState, ResetRefusedWhileSubmittingOrUnresolvedElseIdle) {
    ExecutionFixture f(false);
    auto& s = *f.service;
    ExecutionAccess::setPhase(s, ExecutionPhase::submitting);
    ExecutionAccess::setTracked(s, TrackedOrder(kOwner, "ETH", 12, OrderLifecycle::open()));
    s.reset();
    EXPECT_EQ(s.phase(), ExecutionPhase::submitting);
    EXPECT_TRUE(s.trackedOrder());

    // `unknown` is not a busy phase, so here it is the unresolved id that holds reset back. The
    // last step keeps this phase and clears the id, and reset then goes through.
    ExecutionAccess::setPhase(s, ExecutionPhase::unknown("lost"));
    ExecutionAccess::setUnresolved(s, "0x0123456789abcdef0123456789abcdef");
    s.reset();
    EXPECT_EQ(s.phase(), ExecutionPhase::unknown("lost"));
    EXPECT_TRUE(s.trackedOrder());

    ExecutionAccess::setUnresolved(s, std::nullopt);
    s.reset();
    EXPECT_EQ(s.phase(), ExecutionPhase::idle);
    // A reset that goes through leaves nothing of the former order behind: its text, tracking,
    // fill, preview, risk estimate and the request for authorization all go with the phase.
    EXPECT_FALSE(s.detail());
    EXPECT_FALSE(s.trackedOrder());
    EXPECT_FALSE(s.latestFill());
    EXPECT_FALSE(s.activePreviewID());
    EXPECT_FALSE(s.riskEstimate());
    EXPECT_FALSE(s.requiresSessionAuthorization());
}

TEST(ExecutionServiceState, AnEqualPhaseNotifiesNothing) {
    ExecutionFixture f(false);
    auto& s = *f.service;
    ExecutionAccess::setPhase(s, ExecutionPhase::filled("1", "3"));
    // The count is read after the first change, so the test depends only on what the next two
    // assignments add.
    const auto before = ExecutionAccess::phaseAnnouncements(s);
    ExecutionAccess::setPhase(s, ExecutionPhase::filled("1", "3"));
    EXPECT_EQ(ExecutionAccess::phaseAnnouncements(s), before);
    // The kind is the same but the second text goes from "3" to "2". Phases compare with their
    // payloads, so this is a change and is announced once.
    ExecutionAccess::setPhase(s, ExecutionPhase::filled("1", "2"));
    EXPECT_EQ(ExecutionAccess::phaseAnnouncements(s), before + 1);
}

// Presenting a tracked order turns its lifecycle into the phase and the detail text. The lifecycle
// `filled` carries no size or price, so its phase holds empty strings and the text points to the
// account fills instead.
TEST(ExecutionServiceState, PresentedLifecycles) {
    ExecutionFixture f(false);
    auto& s = *f.service;
    const struct {
        OrderLifecycle lifecycle;
        ExecutionPhase phase;
        std::string detail;
    } cases[] = {
        {OrderLifecycle::open(), ExecutionPhase::resting(12), "Order 12 is open."},
        {OrderLifecycle::filled(), ExecutionPhase::filled("", ""),
         "Order 12 filled. See account fills for execution prices and fees."},
        {OrderLifecycle::triggered(), ExecutionPhase::triggered(12),
         "Trigger activated. Check account orders and fills for its execution outcome."},
        {OrderLifecycle::canceled("Canceled by user"), ExecutionPhase::canceled, "Canceled by user"},
        {OrderLifecycle::rejected("Tick size"), ExecutionPhase::failed("Tick size"), "Tick size"},
        {OrderLifecycle::unrecognized("weird"), ExecutionPhase::unknown("weird"),
         "Unrecognized exchange status: weird. Check again before retrying."},
    };
    // The cases share one service, so each presentation also has to replace the phase and detail
    // left by the one before.
    for (const auto& c : cases) {
        ExecutionAccess::present(s, TrackedOrder(kOwner, "ETH", 12, c.lifecycle));
        EXPECT_EQ(s.phase(), c.phase);
        EXPECT_EQ(s.detail(), c.detail);
        // Checked apart from the phase itself, so that order 12, which nobody modified, cannot
        // come out titled as a modification.
        EXPECT_EQ(s.phase().title(), c.phase.title());
    }
}

JSONValue orderReply(const std::string& statuses);

TEST(ExecutionServiceState, AModifiedOrderTheAccountShowsOpenStaysModified) {
    ExecutionFixture f(false);
    auto& s = *f.service;
    // The final `true` marks the receipt as the answer to a modification. The service has to
    // remember this for order 900, because the open lifecycle presented next says nothing about
    // it.
    s.applyOrderReceipt(ExchangeReceipt::parse(orderReply(R"([{"resting":{"oid":900}}])")), kOwner, "ETH", "1", false,
                        f.intent(), true);
    EXPECT_EQ(s.phase().title(), "Order modified");
    // The account's open list then shows the order: still the modification's result.
    ExecutionAccess::present(s, TrackedOrder(kOwner, "ETH", 900, OrderLifecycle::open()));
    EXPECT_EQ(s.phase().title(), "Order modified");
    // Another order open is a placement.
    ExecutionAccess::present(s, TrackedOrder(kOwner, "ETH", 901, OrderLifecycle::open()));
    EXPECT_EQ(s.phase().title(), "Order placed");
}

// Puts the given text, unescaped, into an accepted order reply. It must be a whole JSON array with
// its brackets, such as `[{"resting":{"oid":12}}]`; the three closing braces end data, response
// and the reply.
JSONValue orderReply(const std::string& statuses) {
    return JSONValue::parse(R"({"status":"ok","response":{"type":"order","data":{"statuses":)" + statuses + "}}}");
}

TEST(ExecutionServiceReceipts, RestingFilledAndRejected) {
    ExecutionFixture f(false);
    auto& s = *f.service;
    const OrderIntent intent = f.intent();
    // `substr(4)` drops "0x" and two digits, so the address keeps its length but has capitals. The
    // tracked owner must come out in lower case, or later comparisons by owner would miss it.
    s.applyOrderReceipt(ExchangeReceipt::parse(orderReply(R"([{"resting":{"oid":12}}])")), "0xAB" + kOwner.substr(4),
                        "ETH", "1", false, std::nullopt);
    EXPECT_EQ(s.phase(), ExecutionPhase::resting(12));
    EXPECT_EQ(s.detail(), "Order 12 is resting on the book.");
    EXPECT_EQ(s.trackedOrder()->owner(), asciiLowercased("0xAB" + kOwner.substr(4)));
    // This receipt came without an intent, so there is nothing to describe as a placed order. The
    // next one passes an intent and gets both the placed order and the longer readout.
    EXPECT_FALSE(s.placedOrder());

    s.applyOrderReceipt(ExchangeReceipt::parse(orderReply(R"([{"resting":{"oid":13}}])")), kOwner, "ETH", "1", false,
                        intent);
    EXPECT_EQ(s.detail(), OrderResultReadout::submitted(intent));
    ASSERT_TRUE(s.placedOrder());
    EXPECT_EQ(s.placedOrder()->oid, 13u);

    // The fill is 0.5 of a requested 1. Only for an immediate order is the other half known to be
    // canceled, so only then does the text say so.
    const struct {
        bool immediate;
        std::string detail;
    } fills[] = {{true, "0.5 filled at 3000. Remaining IOC quantity was canceled."}, {false, "0.5 filled at 3000."}};
    for (const auto& c : fills) {
        s.applyOrderReceipt(
            ExchangeReceipt::parse(orderReply(R"([{"filled":{"oid":14,"totalSz":"0.5","avgPx":"3000"}}])")), kOwner,
            "ETH", "1", c.immediate, std::nullopt);
        EXPECT_EQ(s.phase(), ExecutionPhase::filled("0.5", "3000"));
        EXPECT_EQ(s.detail(), c.detail);
    }

    s.applyOrderReceipt(ExchangeReceipt::parse(orderReply(R"([{"error":"Order has invalid price."}])")), kOwner, "ETH",
                        "1", false, std::nullopt);
    EXPECT_EQ(s.phase(), ExecutionPhase::failed("Order has invalid price."));
}

TEST(ExecutionServiceReceipts, RefusedReceiptsThrowBeforeAnythingIsStored) {
    ExecutionFixture f(false);
    auto& s = *f.service;
    const std::string fill = R"([{"filled":{"oid":14,"totalSz":"2","avgPx":"3000"}}])";
    // The fill is 2. It exceeds a request of 1 or 0, and "abc" gives no quantity to allow it, so
    // it fails the same way. A request of 3 would cover the fill but disagrees with the intent,
    // which is why the last error differs.
    const struct {
        std::string requested;
        std::optional<OrderIntent> intent;
        std::string error;
    } cases[] = {
        {"1", std::nullopt, "Exchange fill exceeds the submitted quantity"},
        {"0", std::nullopt, "Exchange fill exceeds the submitted quantity"},
        {"abc", std::nullopt, "Exchange fill exceeds the submitted quantity"},
        {"3", f.intent(), "Order query does not match the submitted order"},  // the intent's size is 1
    };
    for (const auto& c : cases) {
        try {
            s.applyOrderReceipt(ExchangeReceipt::parse(orderReply(fill)), kOwner, "ETH", c.requested, false, c.intent);
            ADD_FAILURE() << "accepted";
        } catch (const APIError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        // The service is shared by the cases, so this also shows that no earlier refused receipt
        // left an order behind.
        EXPECT_FALSE(s.trackedOrder());
    }
}

// An empty client id leaves the `cloid` key out altogether, which is how a record of an order
// without one looks to the service.
std::string record(std::uint64_t oid, const std::string& status, std::int64_t time, const std::string& cloid = "") {
    return R"({"order":{"oid":)" + std::to_string(oid) + R"(,"coin":"ETH")" +
           (cloid.empty() ? "" : R"(,"cloid":")" + cloid + "\"") + R"(},"status":")" + status +
           R"(","statusTimestamp":)" + std::to_string(time) + "}";
}

// Each text must parse as JSON here. The malformed record used below, `{}`, is valid JSON that
// merely lacks the fields of an order.
SharedList<JSONValue> history(const std::vector<std::string>& records) {
    std::vector<JSONValue> values;
    for (const auto& r : records) values.push_back(JSONValue::parse(r));
    return SharedList<JSONValue>(std::move(values));
}

Fill executionFill(std::int64_t oid, std::int64_t time, std::int64_t tid) {
    Fill f;
    f.coin = "ETH";
    f.oid = oid;
    f.time = time;
    f.tid = tid;
    return f;
}

TEST(ExecutionServiceTracking, HistoryAdvancesTheTrackedOrderAndKeepsTheNewestFill) {
    ExecutionFixture f(false);
    auto& s = *f.service;
    ExecutionAccess::setTracked(s, TrackedOrder(kOwner, "ETH", 12, OrderLifecycle::open()));
    ExecutionAccess::setPhase(s, ExecutionPhase::resting(12));
    // A malformed record is skipped; the older one after the newer changes nothing.
    s.observeAccount(kOwner, history({"{}", record(12, "filled", 20), record(12, "open", 10)}),
                     SharedList<Fill>(std::vector<Fill>{executionFill(12, 5, 1), executionFill(12, 7, 3), executionFill(12, 7, 9), executionFill(13, 99, 1)}));
    EXPECT_EQ(s.trackedOrder()->status(), OrderLifecycle::filled());
    EXPECT_EQ(s.phase(), ExecutionPhase::filled("", ""));
    ASSERT_TRUE(s.latestFill());
    EXPECT_EQ(s.latestFill()->tid, 9);  // equal times keep the greater trade id
    // Another account's records are not read.
    s.observeAccount(test::kOtherOwner, history({record(12, "canceled", 30)}), {});
    EXPECT_EQ(s.trackedOrder()->status(), OrderLifecycle::filled());
}

TEST(ExecutionServiceTracking, AHistoryRecordWithTheClientIDSettlesAnUnresolvedSubmission) {
    ExecutionFixture f(false);
    auto& s = *f.service;
    const std::string cloid = "0x0123456789abcdef0123456789abcdef";
    ExecutionAccess::setPhase(s, ExecutionPhase::unknown("lost"));
    // Sets the id together with its owner and coin, as a submission with a lost reply would leave
    // them. History is matched against the id only for that owner.
    ExecutionAccess::setUnresolvedOrder(s, cloid, kOwner, "ETH", std::nullopt);
    // Records of other client ids, or none, leave it unresolved.
    s.observeAccount(kOwner, history({record(39, "open", 4), record(41, "open", 4, "0xffff")}), {});
    EXPECT_TRUE(s.unresolvedClientID());
    EXPECT_FALSE(s.trackedOrder());
    // The client id matches ignoring case.
    s.observeAccount(kOwner, history({record(40, "open", 5, "0x0123456789ABCDEF0123456789ABCDEF")}), {});
    EXPECT_FALSE(s.unresolvedClientID());
    EXPECT_FALSE(s.unresolvedAddress());
    ASSERT_TRUE(s.trackedOrder());
    EXPECT_EQ(s.trackedOrder()->oid(), 40u);
    EXPECT_EQ(s.phase(), ExecutionPhase::resting(40));
    EXPECT_EQ(s.detail(), "Order 40 is open.");
}

} // namespace
} // namespace veltrane
