// The read client against the loopback HTTPS venue: the exact request bodies, the replies handed back
// as received, and the venue client's errors passed on (an HTTP error's body bounded).

#include "VeltraneCore/assistant/AgentReadClient.h"

#include "VeltraneCore/support/APIError.h"
#include "tests/assistant/AgentFixtures.h"
#include "tests/support/TestTasks.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

using test::AgentVenue;
using test::kAgentOwner;
using test::runTask;

// Each reply is scripted under the request it answers, and the reads then run one after another,
// so the index into the recorded bodies follows the order of the calls.
TEST(AgentReadClientTests, SendsExactlyTheVenueRequests) {
    AgentVenue venue;
    venue.reply(test::userRequest("spotClearinghouseState"), "{}");
    venue.reply(test::userRequest("userAbstraction"), R"("unifiedAccount")");
    venue.reply(R"({"type":"fundingHistory","coin":"ETH","startTime":1000,"endTime":2000})", "[]");
    // One position is scripted, and the account read below must hand back exactly that one.
    venue.reply(test::userRequest("clearinghouseState"), test::accountJSON({test::positionJSON("ETH", "1")}));
    venue.reply(test::userRequest("frontendOpenOrders"), "[]");
    venue.reply(test::userRequest("userFills"), "[]");
    // The interval "1m" is put in by the client: minuteCandles gets a coin and two bounds, here 5
    // and 6.
    venue.reply(R"({"type":"candleSnapshot","req":{"coin":"ETH","interval":"1m","startTime":5,"endTime":6}})", "[]");

    // An empty spot object comes back as it is.
    const auto spot = runTask(venue.reads->spotBalances(kAgentOwner));
    EXPECT_EQ(spot.kind(), JSONValue::Kind::object);
    EXPECT_TRUE(spot.object().empty());
    const auto mode = runTask(venue.reads->accountMode(kAgentOwner));
    EXPECT_EQ(mode.string(), std::optional<std::string_view>("unifiedAccount"));
    const auto history = runTask(venue.reads->fundingHistory("ETH", 1000, 2000));
    EXPECT_TRUE(history.array().empty());
    EXPECT_EQ(runTask(venue.reads->account(kAgentOwner)).assetPositions.size(), 1u);
    EXPECT_TRUE(runTask(venue.reads->orders(kAgentOwner)).empty());
    EXPECT_TRUE(runTask(venue.reads->fills(kAgentOwner)).empty());
    EXPECT_TRUE(runTask(venue.reads->minuteCandles("ETH", 5, 6)).empty());

    const auto bodies = venue.bodies();
    // Seven reads must leave seven bodies, so a read that sent an extra request fails here. The
    // assertion is fatal because the lines below index up to 6.
    ASSERT_EQ(bodies.size(), 7u);
    EXPECT_EQ(bodies[0].write(), R"({"type":"spotClearinghouseState","user":")" + std::string(kAgentOwner) + R"("})");
    EXPECT_EQ(bodies[1].write(), R"({"type":"userAbstraction","user":")" + std::string(kAgentOwner) + R"("})");
    // The window's bounds are JSON integers, not strings.
    EXPECT_EQ(bodies[2]["startTime"].kind(), JSONValue::Kind::integer);
    EXPECT_EQ(bodies[2]["endTime"].kind(), JSONValue::Kind::integer);
    // write() gives the keys in alphabetical order, unlike the scripted text above. Comparing the
    // whole object also catches an added or missing field.
    EXPECT_EQ(bodies[2].write(), R"({"coin":"ETH","endTime":2000,"startTime":1000,"type":"fundingHistory"})");
    EXPECT_EQ(bodies[3].write(), R"({"type":"clearinghouseState","user":")" + std::string(kAgentOwner) + R"("})");
    EXPECT_EQ(bodies[4].write(), R"({"type":"frontendOpenOrders","user":")" + std::string(kAgentOwner) + R"("})");
    EXPECT_EQ(bodies[5].write(), R"({"type":"userFills","user":")" + std::string(kAgentOwner) + R"("})");
    EXPECT_EQ(bodies[6].write(),
              R"({"req":{"coin":"ETH","endTime":6,"interval":"1m","startTime":5},"type":"candleSnapshot"})");
}

// The start of 2000 lies after the end of 1000, and the error must come from the client itself,
// before anything reaches the server.
TEST(AgentReadClientTests, ACandleRangeEndingBeforeItStartsIsRefusedWithoutARequest) {
    AgentVenue venue;
    EXPECT_EQ(test::errorOf(venue.reads->minuteCandles("ETH", 2000, 1000)), "Invalid candle time range");
    EXPECT_TRUE(venue.server.received().empty());
}

// Two catalog reads must cost one directory request and two context requests, so market figures
// are read anew while the directory is reused.
TEST(AgentReadClientTests, TheCatalogNeverRefreshesBuilderMetadata) {
    AgentVenue venue;
    test::scriptCatalog(venue, test::contextJSON("2000"));
    const auto first = runTask(venue.reads->catalog());
    const auto second = runTask(venue.reads->catalog());
    ASSERT_EQ(first.markets.size(), 1u);
    EXPECT_EQ(first.contexts.at("ETH").markPx, "2000");
    EXPECT_EQ(second.markets.size(), 1u);
    // The builder directory is fetched once and then served from the venue client's cache.
    EXPECT_EQ(venue.server.count(R"({"type":"perpDexs"})"), 1u);
    EXPECT_EQ(venue.server.count(R"({"type":"metaAndAssetCtxs"})"), 2u);
}

TEST(AgentReadClientTests, VenueErrorsPassOnWithTheirBodyBounded) {
    AgentVenue venue;
    // The body is 1,048,576 bytes long, far over the limits checked below.
    venue.reply(test::userRequest("userAbstraction"), std::string(1 << 20, 'x'), 500);
    venue.reply(test::userRequest("clearinghouseState"), "{not json");
    try {
        runTask(venue.reads->accountMode(kAgentOwner));
        // Without this line a read that wrongly succeeded would skip the catch block and the test
        // would pass.
        ADD_FAILURE() << "no error";
    } catch (const APIError& error) {
        EXPECT_EQ(error.errorCase(), APIError::Case::http);
        EXPECT_EQ(error.status(), 500);
        EXPECT_LE(error.text().size(), 600u * 4);
        // The kept text may take 2,400 bytes, which leaves under 200 for what the message adds
        // around it.
        EXPECT_LT(std::string(error.what()).size(), 2'600u);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(std::string(error.what()).rfind("HTTP 500: xxx", 0), 0u);
    }
    // A reply that isn't valid JSON must end in an error too; its wording is left open.
    EXPECT_NE(test::errorOf(venue.reads->account(kAgentOwner)), "");
}

}  // namespace
}  // namespace veltrane
