// The book models over the whole L4 road: a loopback provider stream (gRPC over TLS on 127.0.0.1)
// feeds a real L4 pump and engine, the market data service publishes its book, and the models read
// the visible orders and page through a level through the service.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneApp/book/L4OrderInspectionModel.h"
#include "VeltraneApp/book/L4VisibleOrdersModel.h"
#include "VeltraneCore/l4/ProviderL4Client.h"
#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/L4MarketDataFeed.h"
#include "VeltraneCore/marketdata/L4MarketDataPump.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/app/MarketDataServiceFixture.h"
#include "tests/l4/L4StreamTestMessages.h"
#include "tests/marketdata/L4PumpFakes.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"
#include "tests/support/L4StreamTestServer.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = MarketDataServiceTestAccess;
using Side = L4OrderIdentity::Side;

// kHost ends in the first of the two suffixes. The same constant goes into the profile's
// configuration and into the loopback server, so both sides agree on the name, while the address
// to dial comes from server.address().
const ProviderL4Domains kDomains{".main.l4provider.test", ".trial.l4provider.test"};
const std::string kHost = "node7.main.l4provider.test";

// One snapshot block: 250 bids resting at 100, a bid at 99 and an ask at 101.
std::vector<L4BookUpdatesUpdate> deepLevel() {
    std::vector<l4test::DiffFields> diffs;
    // The ids rise with the push order, and the test relies on it: with pages of 100 orders, oid 1
    // must open the first page and oid 101 the second.
    for (std::uint64_t oid = 1; oid <= 250; ++oid) diffs.push_back({.oid = oid, .px = "100", .sz = "1"});
    // 300 and 400 lie outside 1 to 250, so an id alone tells which level an order belongs to. An
    // entry that sets no side is a bid.
    diffs.push_back({.oid = 300, .px = "99"});
    diffs.push_back({.oid = 400, .side = "A", .px = "101"});
    return {l4test::blockOf(10, 1'700'000'000'000, true, diffs)};
}

// The selected BTC market of a service streams from the provider through a real pump.
struct ProviderRig {
    MarketDataProfile profile{randomUUID(), ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains)};
    // The second value is the monotonic time in seconds. The 50.01 and 50.02 used in the
    // constructor follow on from it, so moving the start means moving those too.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 50.0);
    std::shared_ptr<pumptest::CredentialControl> credentials = std::make_shared<pumptest::CredentialControl>();
    std::shared_ptr<pumptest::AuxiliaryControl> aux = std::make_shared<pumptest::AuxiliaryControl>();
    // Members are destroyed in reverse order, so the server outlives both the pump that reads from
    // it and the service in f.
    L4StreamTestServer server;
    std::shared_ptr<L4MarketDataPump> pump;
    MarketDataServiceFixture f;

    ProviderRig() : server(kHost, reply()) {
        // The lambda holds its own shared_ptr to the clock, so the budget needs no reference to
        // the rig.
        const auto budget = L4StreamBudget::make(1, 30, [c = clock] { return c->monotonicSeconds(); });
        // Credentials and auxiliary data are fakes steered through their control objects. The feed
        // is the real provider feed, given the server's trust anchor so that the TLS handshake can
        // succeed.
        pump = L4MarketDataPump::make(
            profile, std::make_shared<pumptest::FakeCredentials>(credentials),
            std::make_shared<ProviderMarketDataFeed>(profile.configuration,
                                                     ProviderL4ClientOptions{server.trustAnchorPEM(), server.address()},
                                                     clock),
            std::make_shared<pumptest::FakeAuxiliary>(aux), budget, L4MarketDataPump::kMaximumMessages,
            L4MarketDataPump::kMaximumBytes, {std::nullopt, clock});
        // The service is put into the connecting state by hand, because the rig drives the pump
        // itself. The pump must be the service's transport before its book is handed over.
        f.selectBTC();
        Access::setProfile(f.s(), profile);
        Access::setTransport(f.s(), pump);
        Access::setConnection(f.s(), ConnectionState::connecting);
        const MarketDataSourceDescriptor source{MarketDataSourceID::providerL4, NetworkEnvironment::mainnet, profile.id};
        mdtest::run(pump->connect(NetworkEnvironment::mainnet,
                                  {JSONValue::Object{{"type", JSONValue("l2Book")}, {"coin", JSONValue("BTC")}}}, false,
                                  MarketDataSubscription{keyOf(f.btc), BookGrouping::full, source}));
        std::shared_ptr<const PreparedMarketBook> book;
        // A batch may carry no book, so up to ten are read and the loop stops at the first that
        // has one.
        for (int i = 0; i < 10 && !book; ++i) book = mdtest::run(pump->receiveBatch()).book;
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a missing book only ends
        // the setup here. The assertions that open the test are left to report it.
        if (!book) return;
        // Buffering only stores the book; the frame flush after it publishes it, so the two calls
        // must keep this order.
        EXPECT_TRUE(f.s().bufferPreparedBook(*book, "BTC"));
        f.s().flushFrame(50.01);
        *f.quoteTime = 50.02;
    }

    ~ProviderRig() {
        // The service lets go of the pump before the pump disconnects, so it is not left holding a
        // closed transport.
        Access::setTransport(f.s(), nullptr);
        mdtest::run(pump->disconnect());
        pump.reset();
    }

    static L4StreamReply reply() {
        L4StreamReply reply;
        reply.messages = deepLevel();
        reply.holdOpen = true;
        return reply;
    }

    // Waits for the task by running the main loop, which is why callers may pass lambdas that
    // capture test locals by reference.
    void runOnMain(std::function<Task<void>()> step) {
        const TaskHandle task = TaskHandle::spawn(f.loop.executor(), std::move(step));
        EXPECT_TRUE(f.loop.runUntil([&] { return task.isFinished(); }));
        EXPECT_FALSE(task.error());
    }
};

TEST(L4BookModelsEndToEnd, TheModelsReadTheProvidersBookThroughTheService) {
    ProviderRig r;
    ASSERT_TRUE(r.f.s().bookGate().bookProvenance());
    ASSERT_TRUE(r.f.s().bookGate().canInspectL4Orders());
    const auto context = r.f.s().bookGate().visibleOrdersContext();
    ASSERT_TRUE(context);
    // Both models capture this raw pointer. The rig is declared first and so is destroyed after
    // them.
    MarketDataService* service = &r.f.s();

    // The orders mode: the best orders of each side.
    L4VisibleOrdersModel visible([service](L4VisibleOrdersRequest request) { return service->visibleOrders(request); },
                                 r.f.frames);
    visible.bind(context);
    const L4VisibleOrdersRequest request{*context, 3, L4BookDisplayMode::orders, std::nullopt};
    visible.configure(request);
    // The ordinal identifies the published book. A model that has read nothing needs a refresh for
    // it; once it has read that same book, it does not.
    const std::uint64_t published = r.f.s().bookGate().bookProvenance()->stamp.receiptOrdinal();
    ASSERT_TRUE(visible.needsRefresh(published));
    r.runOnMain([&] { return visible.refresh(request); });
    ASSERT_TRUE(visible.snapshot());
    EXPECT_FALSE(visible.unavailable());
    EXPECT_FALSE(visible.needsRefresh(published));
    // The limit of 3 applies to each side: three of the 251 bids come back, and the one ask there
    // is.
    EXPECT_EQ(visible.snapshot()->bids.size(), 3U);
    EXPECT_EQ(visible.snapshot()->bids[0].identity().oid(), 1U);
    ASSERT_EQ(visible.snapshot()->asks.size(), 1U);
    EXPECT_EQ(visible.snapshot()->asks[0].identity().oid(), 400U);

    // The depth mode with the level at 100 expanded: its first orders.
    const L4VisibleOrdersRequest expanded{*context, 3, L4BookDisplayMode::depth, L4DisplayedLevel{Side::bid, Decimal(100)}};
    visible.configure(expanded);
    r.runOnMain([&] { return visible.refresh(expanded); });
    ASSERT_TRUE(visible.snapshot());
    EXPECT_EQ(visible.snapshot()->mode, L4BookDisplayMode::depth);
    ASSERT_TRUE(visible.snapshot()->expandedLevel);
    // The count covers the whole level, not the three orders asked for, and leaves out the bid at
    // 99.
    EXPECT_EQ(visible.snapshot()->expandedLevel->totalOrderCount, 250);

    // Inspection pages the 250 orders at 100 as 100, 100 and 50, and back.
    L4OrderInspectionModel inspection(L4OrderInspectionTarget(*r.f.s().bookGate().bookProvenance(), Side::bid, Decimal(100)),
                                      [service](L4OrderInspectionRequest asked) { return service->inspectOrders(asked); },
                                      r.f.frames);
    // Returns 0 when there is no page, so a failed read shows up as a wrong size instead of an
    // empty optional being read.
    const auto page = [&] {
        EXPECT_FALSE(inspection.issue());
        return inspection.page() ? inspection.page()->page.orders.size() : 0U;
    };
    r.runOnMain([&] { return inspection.refresh(); });
    EXPECT_EQ(page(), 100U);
    EXPECT_EQ(inspection.page()->page.orders.front().identity().oid(), 1U);
    r.runOnMain([&] { return inspection.next(); });
    EXPECT_EQ(page(), 100U);
    EXPECT_EQ(inspection.page()->page.orders.front().identity().oid(), 101U);
    r.runOnMain([&] { return inspection.next(); });
    EXPECT_EQ(page(), 50U);
    EXPECT_EQ(inspection.pageNumber(), 3);
    // 250 orders less two full pages leave 50, so nothing follows the third page.
    EXPECT_FALSE(inspection.canGoForward());
    r.runOnMain([&] { return inspection.previous(); });
    EXPECT_EQ(page(), 100U);
    EXPECT_EQ(inspection.page()->page.orders.front().identity().oid(), 101U);
    r.runOnMain([&] { return inspection.previous(); });
    EXPECT_EQ(inspection.pageNumber(), 1);
    EXPECT_EQ(inspection.page()->page.orders.front().identity().oid(), 1U);

    // Once the book may no longer be quoted, neither model gets an answer.
    *r.f.quoteTime = 80;
    // The refresh itself still ends without an error, as runOnMain checks; the refusal shows only
    // in the model's state. This step comes last because the reads above need a book that may be
    // quoted.
    r.runOnMain([&] { return visible.refresh(expanded); });
    EXPECT_TRUE(visible.unavailable());
    EXPECT_EQ(visible.snapshot()->mode, L4BookDisplayMode::depth);  // the last snapshot stays shown
    r.runOnMain([&] { return inspection.refresh(); });
    EXPECT_EQ(inspection.issue(), L4OrderInspectionModel::Issue::unavailable);
    EXPECT_EQ(inspection.pageNumber(), 1);
}

} // namespace
