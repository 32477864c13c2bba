// The account connection's message limit against what the venue sends: a snapshot of 2,000 of the
// richest records of every account channel fits it many times over, and the stream takes each such
// snapshot.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/account/AccountStream.h"
#include "VeltraneCore/support/Bytes.h"
#include "tests/account/AccountSnapshotRecords.h"

namespace veltrane::accounttest {
namespace {

struct RichChannelSnapshot {
    const char* channel;
    std::function<SocketMessage(std::int64_t)> make;
};

const std::vector<RichChannelSnapshot>& richChannelSnapshots() {
    static const std::vector<RichChannelSnapshot> all{
        {"clearinghouseState",
         [](std::int64_t n) {
             JSONValue state = stateJSON(kRichTime);
             JSONValue::Object members(state.object().begin(), state.object().end());
             for (auto& [key, value] : members) {
                 if (key == "assetPositions") value = JSONValue(richRecords(n, richPosition));
             }
             return clearinghouse(JSONValue(std::move(members)));
         }},
        {"openOrders", [](std::int64_t n) { return openOrders(richRecords(n, richOrder)); }},
        {"spotState", [](std::int64_t n) { return spotState(richRecords(n, richBalance)); }},
        {"userFills", [](std::int64_t n) { return richFillsSnapshot(n); }},
        {"userFundings", [](std::int64_t n) { return fundingsMessage(richRecords(n, richFunding), JSONValue(true)); }},
        {"userNonFundingLedgerUpdates",
         [](std::int64_t n) { return ledgerMessage(richRecords(n, richLedger), JSONValue(true)); }},
        {"orderUpdates", [](std::int64_t n) { return orderUpdates(richRecords(n, richOrderStatus)); }},
    };
    return all;
}

TEST(AccountMessageLimit, EveryChannelsRichestTwoThousandRecordSnapshotFitsFourTimesOver) {
    std::size_t largest = 0;
    for (const RichChannelSnapshot& snapshot : richChannelSnapshots()) {
        const SocketMessage message = snapshot.make(2'000);
        const std::string text = wireText(message);
        std::printf("%-28s 2,000 records: %zu bytes\n", snapshot.channel, text.size());
        largest = std::max(largest, text.size());
        // The stream reads it: the records are real ones, not padding.
        AccountStream stream = makeStream();
        EXPECT_TRUE(stream.ingest(SocketMessage::decode(Bytes(text.begin(), text.end())), kRichTime))
            << snapshot.channel;
    }
    EXPECT_LE(static_cast<std::int64_t>(largest) * 4, AccountStream::kLargestMessageBytes);
    // Still a bound: far below what would let a peer make the client hold any amount.
    EXPECT_LE(AccountStream::kLargestMessageBytes, 64 * 1024 * 1024 / 4);
}

// The venue sends more than the stream keeps: 5,000 of the richest fills fit too.
TEST(AccountMessageLimit, AFiveThousandFillSnapshotFits) {
    const std::string text = wireText(richFillsSnapshot(5'000));
    std::printf("userFills 5,000 records: %zu bytes\n", text.size());
    EXPECT_GT(text.size(), 1'500'000U);
    EXPECT_LT(static_cast<std::int64_t>(text.size()), AccountStream::kLargestMessageBytes);
}

} // namespace
} // namespace veltrane::accounttest
