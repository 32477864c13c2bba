// The spot budget check through the venue client, against a loopback HTTPS venue whose replies the tests
// script or hold back: the two reads side by side, the account mode, the modified order, and which
// failure counts when both reads fail.

#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/SpotOrderBudget.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestCertificates.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace veltrane {
namespace {

using test::HTTPTestHold;
using test::HTTPTestReply;
using test::HTTPTestServer;

constexpr const char* checkAddress = "0xABCDEF0000000000000000000000000000000001";
constexpr const char* usdcText = "Insufficient available spot USDC at the order's price bound";
constexpr const char* goneText = "The order being modified is no longer open";

const std::string balancesRequest =
    std::string(R"({"type":"spotClearinghouseState","user":")") + checkAddress + "\"}";
const std::string modeRequest = std::string(R"({"type":"userAbstraction","user":")") + checkAddress + "\"}";
const std::string ordersRequest = std::string(R"({"type":"frontendOpenOrders","user":")") + checkAddress + "\"}";

// USDC 100 of which open orders hold 15: 85 free.
const std::string balancesReply =
    R"({"balances":[{"coin":"USDC","token":0,"total":"100","hold":"15"},{"coin":"PURR","token":1,"total":"10","hold":"4"}]})";

Market purr() {
    return Market("@1", "PURR", 10001, 2, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                  std::nullopt);
}

OrderIntent buy(std::string size, std::string price) {
    OrderIntent i;
    i.market = purr();
    i.side = OrderSide::buy;
    i.kind = OrderKind::limit;
    i.size = std::move(size);
    i.price = std::move(price);
    i.referencePrice = i.price;
    return i;
}

// A resting limit buy of 1 at 10: it holds 10 USDC, which a modification of it gets back.
std::string restingBuy(std::int64_t oid) {
    return R"({"coin":"@1","limitPx":"10","sz":"1","side":"B","oid":)" + std::to_string(oid) +
           R"(,"timestamp":1,"orderType":"Limit"})";
}

// A call of the check on the network runtime, waited for with a generous limit so that a broken check
// fails the test instead of hanging it.
struct Check {
    std::future<void> done;

    bool finished(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        return done.wait_for(wait) == std::future_status::ready;
    }
    // "" when the check passed, else its error text.
    std::string outcome() {
        if (!finished()) return "<still running>";
        try {
            done.get();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

struct CheckVenue {
    HTTPTestServer server{
        HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"localhost"})}};
    std::shared_ptr<VeltraneAPI> api;

    CheckVenue() {
        HTTPTransportOptions options;
        options.extraTrustAnchorPEM = test::TestCertificateAuthority::shared().certificatePEM();
        // Nobody advances it: no request ends on time, only on its reply or its cancellation.
        options.clock = std::make_shared<ManualClock>(0);
        api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(options),
                                  VeltraneAPI::Options{server.url(""), std::make_shared<ManualClock>(0)});
        EXPECT_EQ(server.url("").rfind("https://127.0.0.1:", 0), 0u);
    }

    Check check(OrderIntent intent, std::optional<std::uint64_t> modifyOID = std::nullopt) {
        return Check{boost::asio::co_spawn(NetworkRuntime::shared().executor(),
                                           validateSpotBudget(api, std::move(intent), checkAddress, modifyOID),
                                           boost::asio::use_future)};
    }
    Check check(SpotBudgetReads reads, OrderIntent intent, std::optional<std::uint64_t> modifyOID = std::nullopt) {
        return Check{boost::asio::co_spawn(NetworkRuntime::shared().executor(),
                                           validateSpotBudget(std::move(reads), std::move(intent), checkAddress, modifyOID),
                                           boost::asio::use_future)};
    }
};

// The venue client's info read, noting when it has ended, however it ends.
Task<JSONValue> noteEnd(std::function<Task<JSONValue>(JSONValue::Object)> info, std::shared_ptr<std::atomic<bool>> ended,
                        JSONValue::Object request) {
    struct Note {
        std::shared_ptr<std::atomic<bool>> ended;
        ~Note() { ended->store(true); }
    } note{std::move(ended)};
    co_return co_await info(std::move(request));
}

TEST(SpotBudgetCheck, ReadsBalancesAndModeThenChecksTheOrder) {
    CheckVenue venue;
    venue.server.script(balancesRequest, HTTPTestReply::json(balancesReply));
    venue.server.script(modeRequest, HTTPTestReply::json(R"("default")"));
    EXPECT_EQ(venue.check(buy("8", "10")).outcome(), "");
    EXPECT_EQ(venue.check(buy("9", "10")).outcome(), usdcText);
    // A new order reads nothing else.
    EXPECT_EQ(venue.server.count(balancesRequest), 2u);
    EXPECT_EQ(venue.server.count(modeRequest), 2u);
    EXPECT_EQ(venue.server.received().size(), 4u);
    for (const auto& request : venue.server.received()) EXPECT_EQ(request.target, "/info");
}

TEST(SpotBudgetCheck, AccountModes) {
    CheckVenue venue;
    venue.server.script(balancesRequest, HTTPTestReply::json(balancesReply));
    const std::string unsupported = "Spot trading is not yet supported for account mode: ";
    const std::string longMode(100'000, 'm');
    struct Case {
        const char* name;
        std::string reply;
        std::string text;
    };
    const Case cases[] = {
        {"default", R"("default")", ""},
        {"disabled", R"("disabled")", ""},
        {"unified without amounts after maintenance", R"("unifiedAccount")",
         "Available balance after maintenance margin is unavailable. Refresh and retry."},
        {"null", "null", unsupported + "unknown"},
        {"an object", R"({"mode":"default"})", unsupported + "unknown"},
        {"a number", "1", unsupported + "unknown"},
        {"another mode", R"("portfolioMargin")", unsupported + "portfolioMargin"},
        // The venue's word is outside text: bounded before it joins the refusal.
        {"a very long mode", "\"" + longMode + "\"", unsupported + longMode.substr(0, OutsideText::kMessageCharacters) + "\u2026"},
        {"a failed read", "", "HTTP 503: mode down"},
    };
    for (const Case& c : cases) {
        venue.server.script(modeRequest, c.reply.empty() ? HTTPTestReply::json("mode down", 503)
                                                         : HTTPTestReply::json(c.reply));
        EXPECT_EQ(venue.check(buy("1", "10")).outcome(), c.text) << c.name;
    }
}

TEST(SpotBudgetCheck, AModificationReadsTheOpenOrdersAfterBothReads) {
    CheckVenue venue;
    venue.server.script(balancesRequest, HTTPTestReply::json(balancesReply));
    venue.server.script(modeRequest, HTTPTestReply::json(R"("default")"));
    const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::string orders;
        std::uint64_t oid;
        std::string text;
    };
    const Case cases[] = {
        // 9 × 10 needs 90 of the 85 free: the 10 the replaced order holds make it fit.
        {"the replaced order gives back what it holds", "[" + restingBuy(5) + "]", 5, ""},
        {"the order has left the book", "[" + restingBuy(6) + "]", 5, goneText},
        {"no open orders", "[]", 5, goneText},
        // -1 read as an unsigned id would be the largest one.
        {"a negative id never matches", "[" + restingBuy(-1) + "]", all, goneText},
        {"the first order of that id counts", "[" + restingBuy(-1) + "," + restingBuy(5) + "]", 5, ""},
    };
    for (const Case& c : cases) {
        venue.server.script(ordersRequest, HTTPTestReply::json(c.orders));
        const std::size_t before = venue.server.received().size();
        EXPECT_EQ(venue.check(buy("9", "10"), c.oid).outcome(), c.text) << c.name;
        const auto received = venue.server.received();
        ASSERT_EQ(received.size(), before + 3) << c.name;
        EXPECT_TRUE(test::sameRequestBody(received[before + 2].body, ordersRequest)) << c.name;
    }
    // Without the modification the same order does not fit; a failed orders read passes on.
    EXPECT_EQ(venue.check(buy("9", "10")).outcome(), usdcText);
    venue.server.script(ordersRequest, HTTPTestReply::json("busy", 500));
    EXPECT_EQ(venue.check(buy("9", "10"), 5).outcome(), "HTTP 500: busy");
}

TEST(SpotBudgetCheck, BothReadsAreInFlightTogether) {
    CheckVenue venue;
    auto balancesHold = std::make_shared<HTTPTestHold>();
    auto modeHold = std::make_shared<HTTPTestHold>();
    venue.server.script(balancesRequest, HTTPTestReply::held(balancesHold, HTTPTestReply::json(balancesReply)));
    venue.server.script(modeRequest, HTTPTestReply::held(modeHold, HTTPTestReply::json(R"("default")")));
    venue.server.script(ordersRequest, HTTPTestReply::json("[" + restingBuy(5) + "]"));
    Check check = venue.check(buy("9", "10"), 5);
    // Both requests arrive while neither has been answered.
    ASSERT_TRUE(balancesHold->waitUntilHeld());
    ASSERT_TRUE(modeHold->waitUntilHeld());
    // The open orders wait for both: with the balances answered, the mode still holds them back.
    balancesHold->release();
    ASSERT_TRUE(venue.server.waitForReplies(1));
    EXPECT_EQ(venue.server.count(ordersRequest), 0u);
    EXPECT_FALSE(check.finished(std::chrono::milliseconds(0)));
    modeHold->release();
    EXPECT_EQ(check.outcome(), "");
    const auto received = venue.server.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_TRUE(test::sameRequestBody(received[2].body, ordersRequest));
}

TEST(SpotBudgetCheck, AFailedBalancesReadEndsTheModeReadAndIsTheError) {
    CheckVenue venue;
    auto balancesHold = std::make_shared<HTTPTestHold>();
    auto modeHold = std::make_shared<HTTPTestHold>();
    venue.server.script(balancesRequest, HTTPTestReply::held(balancesHold, HTTPTestReply::json("balances down", 500)));
    venue.server.script(modeRequest, HTTPTestReply::held(modeHold, HTTPTestReply::json("mode down", 502)));
    // The venue client's reads, with the end of the mode read noted.
    SpotBudgetReads reads = SpotBudgetReads::of(venue.api);
    auto modeEnded = std::make_shared<std::atomic<bool>>(false);
    reads.info = [info = reads.info, modeEnded](JSONValue::Object request) {
        return noteEnd(info, modeEnded, std::move(request));
    };
    Check check = venue.check(std::move(reads), buy("1", "10"), 5);
    // The balances fail only once the mode request has arrived, so that there is a mode read to end.
    ASSERT_TRUE(balancesHold->waitUntilHeld());
    ASSERT_TRUE(modeHold->waitUntilHeld());
    balancesHold->release();
    // The check ends with the balances error while the mode is never answered: the mode read was
    // cancelled (its connection closed by the client), not left running, had ended before the check
    // reported anything, and nothing else was read.
    ASSERT_TRUE(check.finished());
    EXPECT_TRUE(modeEnded->load());
    EXPECT_EQ(check.outcome(), "HTTP 500: balances down");
    EXPECT_TRUE(modeHold->waitUntilAbandoned());
    modeHold->release();
    EXPECT_EQ(venue.server.count(ordersRequest), 0u);
}

TEST(SpotBudgetCheck, AModeFailureWaitsForTheBalancesRead) {
    struct Case {
        const char* name;
        HTTPTestReply balances;
        std::string text;
    };
    const Case cases[] = {
        // The balances read is looked at first: its failure wins although it came second.
        {"balances fail later", HTTPTestReply::json("balances down", 500), "HTTP 500: balances down"},
        {"balances arrive later", HTTPTestReply::json(balancesReply), "HTTP 502: mode down"},
    };
    for (const Case& c : cases) {
        CheckVenue venue;
        auto balancesHold = std::make_shared<HTTPTestHold>();
        venue.server.script(balancesRequest, HTTPTestReply::held(balancesHold, c.balances));
        venue.server.script(modeRequest, HTTPTestReply::json("mode down", 502));
        Check check = venue.check(buy("1", "10"));
        ASSERT_TRUE(balancesHold->waitUntilHeld()) << c.name;
        // The mode's failure is on its way before the balances are answered.
        ASSERT_TRUE(venue.server.waitForReplies(1)) << c.name;
        balancesHold->release();
        EXPECT_EQ(check.outcome(), c.text) << c.name;
        EXPECT_FALSE(balancesHold->abandoned()) << c.name;
    }
}

} // namespace
} // namespace veltrane
