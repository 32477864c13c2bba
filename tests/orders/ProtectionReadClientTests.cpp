// The venue client's protection reads: the order-status requests of a leg and of a replaced original,
// and the open-interest limit of a batch, against a loopback venue.

#include "VeltraneCore/orders/ProtectionReadClient.h"

#include "VeltraneCore/orders/ProtectionBatch.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/orders/ProtectionFixtures.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestTasks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace veltrane {
namespace {

using test::HTTPTestReply;
using test::HTTPTestServer;

constexpr const char* owner = "0x00000000000000000000000000000000000000ab";
constexpr const char* atLimitText =
    "Market open interest is at its limit. Reduce an existing position or wait for capacity before opening, "
    "increasing or reversing a position.";
const std::string capRequest = R"({"type":"perpsAtOpenInterestCap","dex":""})";
const std::string accountRequest =
    std::string(R"({"type":"clearinghouseState","user":")") + owner + R"(","dex":""})";
// A short of 0.5 BTC, the position the fixtures' position batch protects.
const std::string shortAccount =
    R"({"assetPositions":[{"position":{"coin":"BTC","szi":"-0.5","entryPx":"64000","positionValue":"31000",)"
    R"("unrealizedPnl":"0","returnOnEquity":"0","marginUsed":"3100","leverage":{"type":"cross","value":10}}}],)"
    R"("marginSummary":{"accountValue":"10000","totalMarginUsed":"3100","totalNtlPos":"31000"},"withdrawable":"6900","time":7})";

const std::string flatAccount =
    R"({"assetPositions":[],"marginSummary":{"accountValue":"10000","totalMarginUsed":"0","totalNtlPos":"0"},)"
    R"("withdrawable":"10000","time":7})";

struct Venue {
    HTTPTestServer server;
    std::shared_ptr<VeltraneAPI> api = VeltraneAPI::create(
        NetworkEnvironment::mainnet, HTTPTransport(),
        VeltraneAPI::Options{server.url(""), std::make_shared<ManualClock>(0)});
    VeltraneProtectionReads reads{api};
};

TEST(ProtectionReadClientTests, StatusRequestsSendTheIdsAsTheVenueExpectsThem) {
    Venue venue;
    venue.server.script(R"({"type":"orderStatus","user":")" + std::string(owner) + R"(","oid":"0xabc"})",
                        HTTPTestReply::json(R"({"status":"unknownOid"})"));
    EXPECT_EQ(test::runTask(venue.reads.protectionStatus(owner, "0xabc")).write(), R"({"status":"unknownOid"})");

    const std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
    venue.server.script(R"({"type":"orderStatus","user":")" + std::string(owner) + R"(","oid":)" +
                            std::to_string(largest) + "}",
                        HTTPTestReply::json(R"({"status":"order"})"));
    EXPECT_EQ(test::runTask(venue.reads.protectionOriginalStatus(owner, largest)).write(), R"({"status":"order"})");

    // One past the signed range is refused before anything is sent.
    const auto sent = venue.server.received().size();
    EXPECT_EQ(test::errorOf(venue.reads.protectionOriginalStatus(owner, largest + 1)), "Invalid original order ID");
    EXPECT_EQ(venue.server.received().size(), sent);
}

TEST(ProtectionReadClientTests, LimitsTestTheEntryOrElseTheFirstLeg) {
    {
        // Not capped: the bracket passes after the cap list alone.
        Venue venue;
        venue.server.script(capRequest, HTTPTestReply::json(R"(["ETH"])"));
        EXPECT_EQ(test::errorOf(venue.reads.protectionLimits(test::fixedBracket())), "");
        EXPECT_EQ(venue.server.received().size(), 1u);
    }
    {
        // Capped: the bracket's entry opens a position and is refused.
        Venue venue;
        venue.server.script(capRequest, HTTPTestReply::json(R"(["BTC"])"));
        venue.server.script(accountRequest, HTTPTestReply::json(flatAccount));
        EXPECT_EQ(test::errorOf(venue.reads.protectionLimits(test::fixedBracket())), atLimitText);
    }
    {
        // Capped: a position batch without an entry is tested by its first leg, which only reduces the short.
        Venue venue;
        venue.server.script(capRequest, HTTPTestReply::json(R"(["BTC"])"));
        venue.server.script(accountRequest, HTTPTestReply::json(shortAccount));
        EXPECT_EQ(test::errorOf(venue.reads.protectionLimits(test::fixedPosition())), "");
        EXPECT_EQ(venue.server.count(accountRequest), 1u);
    }
}

} // namespace
} // namespace veltrane
