/*
 * Drives an account history cursor page by page and checks the request it would send next, the
 * records it holds and whether reading can go on. Small builders make venue replies as JSON, and
 * each test appends them to a cursor made for one kind of history and one time window. A merge
 * moves the next start to the newest time held, folds records of equal identity and settles the
 * coverage, and a request is refused once that coverage ends the reading. Replies that fail or are
 * cancelled must leave the cursor equal to a copy taken beforehand.
 */
#include "tests/support/ErrorText.h"
#include "VeltraneCore/account/AccountHistoryCursor.h"

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

using Kind = AccountHistoryKind;
using Coverage = AccountHistoryCoverage;
using Period = AccountHistoryPeriod;

// Mixed case on purpose: the request bodies are expected to carry it in lower case.
const std::string cursorAddress = "0xAbCdEf0123456789abcdef0123456789ABCDEF01";

// A funding record's identity is its time and coin, so funding(150) is "150:ETH" and a second call
// with the same arguments builds a repeat that folds.
JSONValue funding(std::int64_t time, const std::string& coin = "ETH") {
    return JSONValue(JSONValue::Object{{"time", time}, {"delta", JSONValue(JSONValue::Object{{"coin", coin}})}});
}

// An order's identity joins oid, time and status, as in "42:1000:open", so the same order under
// another status is a separate record.
JSONValue order(std::int64_t oid, std::int64_t time, const std::string& status = "open") {
    return JSONValue(JSONValue::Object{
        {"order", JSONValue(JSONValue::Object{{"oid", oid}})}, {"statusTimestamp", time}, {"status", status}});
}

JSONValue array(std::vector<JSONValue> elements) { return JSONValue(JSONValue::Array(std::move(elements))); }

// The default limit is the highest the cursor accepts, so capacity plays no part unless a test
// passes a smaller one.
AccountHistoryCursor cursor(Kind kind, std::int64_t start = 0, std::int64_t end = 1'000'000, std::int64_t limit = 100'000) {
    return AccountHistoryCursor(kind, AccountHistoryWindow(start, end), limit);
}

// Keeps the cursor's own order, newest first, so comparing the result checks the sorting as well
// as the contents.
std::vector<std::string> ids(const AccountHistoryCursor& c) {
    std::vector<std::string> out;
    for (const auto& r : c.records()) out.push_back(r.id);
    return out;
}

// The text of the malformed-response error `f` throws, or "" when it returns.
std::string failure(const std::function<void()>& f) { return test::failure<APIError>(f); }

TEST(AccountHistoryCursor, WindowsOfThePeriods) {
    // 30 days are 2,592,000,000 ms, and 3,000,000,000 less that leaves 408,000,000.
    EXPECT_EQ(AccountHistoryWindow::ending(Period::month, 3'000'000'000), AccountHistoryWindow(408'000'000, 3'000'000'000));
    // A week is 604,800,000 ms, longer than the time since zero here, so the start stops at 0
    // instead of going negative.
    EXPECT_EQ(AccountHistoryWindow::ending(Period::week, 1'000), AccountHistoryWindow(0, 1'000));
    EXPECT_EQ(AccountHistoryWindow::ending(Period::week, 700'000'000), AccountHistoryWindow(95'200'000, 700'000'000));
    // 90 days are 7,776,000,000 ms, which leaves 224,000,000.
    EXPECT_EQ(AccountHistoryWindow::ending(Period::quarter, 8'000'000'000),
              AccountHistoryWindow(224'000'000, 8'000'000'000));
    EXPECT_EQ(AccountHistoryWindow::ending(Period::available, 3'000'000'000), AccountHistoryWindow(0, 3'000'000'000));
    for (auto period : allAccountHistoryPeriods) {
        // A negative end is refused for every period, also for the one whose start is 0 whatever
        // the end.
        EXPECT_EQ(failure([&] { AccountHistoryWindow::ending(period, -1); }), "Invalid account history end time");
        EXPECT_EQ(parseAccountHistoryPeriod(rawValue(period)), period);
    }
    EXPECT_EQ(rawValue(Period::month), "Past 30 days");
    // Parsing is exact about case.
    EXPECT_FALSE(parseAccountHistoryPeriod("past 30 days"));
    EXPECT_EQ(failure([] { AccountHistoryWindow(5, 4); }), "Invalid account history time range");
    EXPECT_EQ(failure([] { AccountHistoryWindow(-1, 4); }), "Invalid account history time range");
    // Equal ends are a valid window of a single millisecond; only a start after the end or below
    // zero fails.
    EXPECT_EQ(failure([] { AccountHistoryWindow(4, 4); }), "");
}

TEST(AccountHistoryCursor, RecordLimitIsClamped) {
    // The limit is brought into 1 to 100,000 without an error: 0 and -5 become 1, and 250,000
    // becomes 100,000.
    EXPECT_EQ(cursor(Kind::fills, 0, 10, 0).recordLimit(), 1);
    EXPECT_EQ(cursor(Kind::fills, 0, 10, -5).recordLimit(), 1);
    EXPECT_EQ(cursor(Kind::fills, 0, 10, 250'000).recordLimit(), 100'000);
    EXPECT_EQ(cursor(Kind::fills, 0, 10, 100'000).recordLimit(), 100'000);
    auto fresh = cursor(Kind::funding, 7, 10);
    // Before the first page the next start is the window's own start.
    EXPECT_EQ(fresh.nextStart(), 7);
    EXPECT_EQ(fresh.coverage(), Coverage::more);
    EXPECT_TRUE(fresh.canLoadMore());
}

TEST(AccountHistoryCursor, RequestBodies) {
    const std::string lower = "0xabcdef0123456789abcdef0123456789abcdef01";
    auto body = [&](Kind kind) { return JSONValue(cursor(kind, 408'000'000, 3'000'000'000).request(cursorAddress)); };
    EXPECT_EQ(body(Kind::fills), JSONValue::parse(R"({"type":"userFillsByTime","user":")" + lower +
                                                  R"(","startTime":408000000,"endTime":3000000000,"aggregateByTime":false})"));
    EXPECT_EQ(body(Kind::funding), JSONValue::parse(R"({"type":"userFunding","user":")" + lower +
                                                    R"(","startTime":408000000,"endTime":3000000000})"));
    EXPECT_EQ(body(Kind::ledger), JSONValue::parse(R"({"type":"userNonFundingLedgerUpdates","user":")" + lower +
                                                   R"(","startTime":408000000,"endTime":3000000000})"));
    // The orders request carries no window, so the clipping has to happen when the reply is
    // appended.
    EXPECT_EQ(body(Kind::orders), JSONValue::parse(R"({"type":"historicalOrders","user":")" + lower + R"("})"));
    // Integers, not texts: the venue compares them as numbers.
    EXPECT_EQ(body(Kind::funding)["startTime"].kind(), JSONValue::Kind::integer);

    // In turn: a leading space, one digit short, no prefix, and a capital X in the prefix.
    // Capitals are accepted in the digits only.
    for (const std::string& bad : {" " + lower, lower.substr(0, 41), lower.substr(2), std::string("0X") + lower.substr(2)}) {
        EXPECT_EQ(failure([&] { cursor(Kind::fills).request(bad); }), "Account history cannot continue") << bad;
    }
    auto done = cursor(Kind::fills);
    // An empty page brings nothing newer and ends the reading, after which even a good address
    // gets no request.
    done.append(array({}));
    EXPECT_EQ(failure([&] { done.request(lower); }), "Account history cannot continue");
}

TEST(AccountHistoryCursor, PagesContinueAtTheNewestMillisecondAndFoldRepeats) {
    auto c = cursor(Kind::funding, 100, 1'000);
    // Three records are far fewer than a full page, yet the coverage stays at more, because the
    // newest time moved from 100 to 150. The next start is 150 and not 151, so that further
    // records of that same millisecond are not skipped.
    c.append(array({funding(100), funding(150, "BTC"), funding(150)}));
    EXPECT_EQ(c.nextStart(), 150);
    EXPECT_EQ(c.coverage(), Coverage::more);
    EXPECT_EQ(JSONValue(c.request(cursorAddress))["startTime"], JSONValue(150));
    // The boundary records come again and fold; nothing newer in a short page ends the reading.
    c.append(array({funding(150, "BTC"), funding(150)}));
    // Records of the same time are ordered by id, so BTC comes before ETH at 150.
    EXPECT_EQ(ids(c), (std::vector<std::string>{"150:BTC", "150:ETH", "100:ETH"}));
    EXPECT_EQ(c.coverage(), Coverage::exhausted);
    EXPECT_EQ(c.nextStart(), 150);
    // An exhausted cursor refuses any further page, even an empty array, with the same text as a
    // reply that is no array.
    EXPECT_EQ(failure([&] { c.append(array({})); }), "Expected an account history array");
}

TEST(AccountHistoryCursor, FullPageAtOneMillisecondIsATimestampBoundary) {
    // All records sit at the start time, so the next request would be the same one again. With 500
    // elements the page is full and may hide more records of that millisecond; with 499 it is
    // known to be complete.
    for (const std::size_t count : {std::size_t{499}, std::size_t{500}}) {
        auto c = cursor(Kind::funding, 100, 1'000);
        std::vector<JSONValue> page;
        // Distinct coins keep the records from folding, so the count held equals the count sent.
        for (std::size_t i = 0; i < count; ++i) page.push_back(funding(100, "C" + std::to_string(i)));
        c.append(array(page));
        EXPECT_EQ(c.coverage(), count == 500 ? Coverage::timestampBoundary : Coverage::exhausted) << count;
        EXPECT_EQ(c.records().size(), count);
        EXPECT_FALSE(c.canLoadMore());
    }
    // 500 elements that do move on keep reading.
    auto c = cursor(Kind::funding, 100, 1'000);
    std::vector<JSONValue> page;
    // The first 250 records fall at 100 and the other 250 at 101, so this full page moves the
    // start on by one.
    for (int i = 0; i < 500; ++i) page.push_back(funding(100 + i / 250, "C" + std::to_string(i)));
    c.append(array(page));
    EXPECT_EQ(c.coverage(), Coverage::more);
    EXPECT_EQ(c.nextStart(), 101);
}

TEST(AccountHistoryCursor, FaultyRepliesLeaveTheCursorAsItWas) {
    auto c = cursor(Kind::funding, 100, 1'000);
    // Moves the next start to 120, which the cases below rely on.
    c.append(array({funding(100), funding(120)}));
    const auto before = c;
    struct Case {
        JSONValue reply;
        const char* text;
    };
    // Where a case holds several elements, the first is valid on its own, so a merge made element
    // by element in place would show up as a changed cursor. Time 119 lies inside the window of
    // 100 to 1,000 but before the next start of 120, and is refused for that.
    const std::vector<Case> cases = {
        {JSONValue::parse(R"({"time":130})"), "Expected an account history array"},
        {array({funding(130), funding(125)}), "History page is not in chronological order"},
        {array({funding(119)}), "History response is outside the requested time range"},
        {array({funding(130), funding(1'001)}), "History response is outside the requested time range"},
        {array({funding(130), JSONValue("x")}), "History record is missing its timestamp"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(failure([&] { c.append(k.reply); }), k.text);
        EXPECT_EQ(c, before);
    }
    // The cursor still works after the refusals, and equal times in a row count as chronological.
    c.append(array({funding(130), funding(130, "BTC"), funding(132)}));
    EXPECT_EQ(ids(c), (std::vector<std::string>{"132:ETH", "130:BTC", "130:ETH", "120:ETH", "100:ETH"}));
}

TEST(AccountHistoryCursor, OrdersComeInOneReplyClippedToTheWindow) {
    auto c = cursor(Kind::orders, 1'000, 2'000);
    // Unlike funding pages, this reply is out of time order and reaches past both ends of the
    // window without failing: 999 and 2,001 are dropped, while 1,000, the start itself, is kept.
    c.append(array({order(1, 999), order(41, 1'000, "filled"), order(42, 1'000), order(43, 2'001), order(40, 1'500)}));
    EXPECT_EQ(ids(c), (std::vector<std::string>{"40:1500:open", "41:1000:filled", "42:1000:open"}));
    EXPECT_EQ(c.coverage(), Coverage::exhausted);
}

TEST(AccountHistoryCursor, LimitStopsTheMergeButHeldRecordsStillReplace) {
    auto c = cursor(Kind::orders, 0, 10'000, 3);
    c.append(array({order(1, 10), order(2, 20), order(3, 30), order(4, 40), order(5, 50)}));
    // The merge takes elements in reply order until the limit, so the newer orders 4 and 5 are the
    // ones left out. The newest first order applies only to what was taken.
    EXPECT_EQ(ids(c), (std::vector<std::string>{"3:30:open", "2:20:open", "1:10:open"}));
    EXPECT_EQ(c.coverage(), Coverage::capacity);
    EXPECT_FALSE(c.canLoadMore());

    // Two records fill this cursor exactly, but it still accepts a page; capacity is reached only
    // when a new identity finds no room.
    auto f = cursor(Kind::funding, 0, 10'000, 2);
    f.append(array({funding(10), funding(20)}));
    JSONValue replacement(JSONValue::Object{{"time", 20}, {"delta", JSONValue(JSONValue::Object{{"coin", "ETH"}, {"usdc", "5"}})}});
    // A held identity replaces its record although the cursor is full; the new one after it stops the merge.
    f.append(array({replacement, funding(30), funding(40)}));
    EXPECT_EQ(f.coverage(), Coverage::capacity);
    ASSERT_EQ(f.records().size(), 2u);
    EXPECT_EQ(f.records()[0].data, replacement);
    // The start stays at the newest record held; 30 was never taken in, so moving past 20 would
    // lose it.
    EXPECT_EQ(f.nextStart(), 20);
}

TEST(AccountHistoryCursor, LaterCopyOfAnIdentityWinsAndTimesOrderNewestFirst) {
    auto c = cursor(Kind::funding, 0, 10'000);
    JSONValue first(JSONValue::Object{{"time", 5}, {"delta", JSONValue(JSONValue::Object{{"coin", "BTC"}, {"n", 1}})}});
    JSONValue second(JSONValue::Object{{"time", 5}, {"delta", JSONValue(JSONValue::Object{{"coin", "BTC"}, {"n", 2}})}});
    c.append(array({first, funding(5, "ABC"), second, funding(7, "ZZZ")}));
    // The two BTC records share the identity "5:BTC" within one page and fold into one, at index
    // 2.
    EXPECT_EQ(ids(c), (std::vector<std::string>{"7:ZZZ", "5:ABC", "5:BTC"}));
    EXPECT_EQ(c.records()[2].data, second);
}

// Everything but tid and time is fixed, so two calls with the same arguments decode to fills of
// equal value at different addresses.
JSONValue historyFill(std::int64_t tid, std::int64_t time) {
    return JSONValue::parse(R"({"coin":"BTC","px":"100.5","sz":"0.25","side":"B","dir":"Open Long","time":)" +
                            std::to_string(time) + R"(,"tid":)" + std::to_string(tid) +
                            R"(,"fee":"0.01","feeToken":"USDC","closedPnl":"0"})");
}

// The positions and fills of the records that carry one, in record order.
std::vector<std::pair<std::uint32_t, const Fill*>> fillsCarried(const AccountHistoryCursor& c) {
    // Rebuilds by a full scan what the cursor's index should hold. The pointers are borrowed from
    // the records, so the cursor or a copy sharing those fills must outlive the result.
    std::vector<std::pair<std::uint32_t, const Fill*>> out;
    for (std::uint32_t i = 0; i < c.records().size(); ++i) {
        if (c.records()[i].fill) out.emplace_back(i, c.records()[i].fill.get());
    }
    return out;
}

// The same shape as the scan above, so comparing the two checks positions and the addresses of the
// fills, not their values.
std::vector<std::pair<std::uint32_t, const Fill*>> fillIndexOf(const AccountHistoryCursor& c) {
    std::vector<std::pair<std::uint32_t, const Fill*>> out;
    for (const auto& entry : c.fillRecords()) out.emplace_back(entry.position, entry.fill);
    return out;
}

TEST(AccountHistoryCursor, TheFillIndexFollowsEveryMergeAndACopyKeepsItsOwn) {
    auto c = cursor(Kind::fills, 0, 10'000);
    EXPECT_TRUE(c.fillRecords().empty());
    c.append(array({historyFill(1, 10), historyFill(2, 20)}));
    ASSERT_EQ(fillIndexOf(c).size(), 2u);
    EXPECT_EQ(fillIndexOf(c), fillsCarried(c));
    const auto before = fillIndexOf(c);

    // The merged copy: the boundary fill read again (a new fill of equal value) and two newer ones.
    auto merged = c;
    merged.append(array({historyFill(2, 20), historyFill(3, 30), historyFill(4, 40)}));
    ASSERT_EQ(merged.records().size(), 4u);
    EXPECT_EQ(fillIndexOf(merged), fillsCarried(merged));
    EXPECT_EQ(fillIndexOf(c), before);  // the copy's merge left the original's index alone
    // Newest first: the oldest fill is shared and still at the bottom; the one read again is a new fill.
    EXPECT_EQ(fillIndexOf(merged)[3].second, before[1].second);
    // Position 2 is tid 2, which was at position 0 before the merge; its record was replaced by
    // the later copy, and the index must point to the new fill.
    EXPECT_NE(fillIndexOf(merged)[2].second, before[0].second);
    // The index takes no part in equality: equal records are equal cursors.
    auto again = cursor(Kind::fills, 0, 10'000);
    again.append(array({historyFill(1, 10), historyFill(2, 20)}));
    EXPECT_TRUE(again == c);
    // The cursors are equal although their fills live at different addresses, so equality cannot
    // depend on those pointers.
    EXPECT_NE(fillIndexOf(again), fillIndexOf(c));
}

TEST(AccountHistoryCursor, CancellationLeavesTheCursorUnchanged) {
    auto c = cursor(Kind::funding, 0, 10'000);
    c.append(array({funding(1)}));
    const auto before = c;
    // Cancelled on entry, before the third element, and just before the commit (after the 4 element
    // checks of a 3-element page).
    for (int cancelAt : {1, 4, 5}) {
        int checks = 0;
        EXPECT_THROW(c.append(array({funding(2), funding(3), funding(4)}), [&] { return ++checks >= cancelAt; }),
                     CancellationError)
            << cancelAt;
        // The check is not asked again once it has answered true.
        EXPECT_EQ(checks, cancelAt);
        EXPECT_EQ(c, before);
    }
    int checks = 0;
    // Would cancel from a sixth check on; finishing shows that a page of three elements asks no
    // more than five times.
    c.append(array({funding(2), funding(3), funding(4)}), [&] { return ++checks > 5; });
    EXPECT_EQ(c.records().size(), 4u);
}

} // namespace
} // namespace veltrane
