// The L4 feed probe over a scripted feed and token store, in virtual time: refused options, the
// credential, the network check, how rounds end (complete, stream ended, deadline, a refused or
// undecodable block), the counters, the verdict on two rounds, and the report's JSON form.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "VeltraneCore/l4/ProviderL4StreamError.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/marketdata/L4MarketDataProbe.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/l4/L4TestBlocks.h"
#include "tests/marketdata/L4PumpFakes.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using Failure = L4MarketDataProbe::Failure;
using Options = L4MarketDataProbe::Options;
using Report = L4MarketDataProbe::Report;
using Round = L4MarketDataProbe::Round;
using Side = L4OrderIdentity::Side;
using l4test::add;
using l4test::changes;
using l4test::remove;
using l4test::snapshot;
using l4test::update;

// The host in probeProfile ends in the first suffix and is configured for mainnet. The two have to
// agree for the tests below to get past the configuration.
const ProviderL4Domains kProbeDomains{".main.l4provider.test", ".trial.l4provider.test"};

// The mainnet environment here is what the run compares a market against, so a testnet market is
// refused with this profile.
MarketDataProfile probeProfile() {
    return MarketDataProfile{mdtest::profile(),
                             ProviderL4Configuration(NetworkEnvironment::mainnet, "node7.main.l4provider.test", kProbeDomains)};
}

// One order a side, each on its own level, so every snapshot adds 2 to insertedOrders. Orders 1
// and 2 are taken from here on, and later blocks add new orders under other numbers. The block
// time defaults to the height: height 10 also means time 10.
L4BookUpdate opening(std::uint64_t height = 10) {
    return snapshot(height, {add(1, Side::bid, "100", "1"), add(2, Side::ask, "101", "1")});
}

// The tests keep these control objects while start wraps them in fresh fakes, so a script can be
// written before the run and the counters read after it. The clock moves only when a test advances
// it, so a deadline cannot pass by accident on a slow machine.
struct ProbeRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 50.0);
    std::shared_ptr<pumptest::FeedControl> feed = std::make_shared<pumptest::FeedControl>();
    std::shared_ptr<pumptest::CredentialControl> credentials = std::make_shared<pumptest::CredentialControl>();

    // Starts the probe on the network runtime; the report arrives through the future.
    std::future<std::optional<Report>> start(Options options, MarketKey market = mdtest::btc()) {
        // Everything the coroutine uses comes in as a by-value parameter and so lives in its
        // frame. A capture would live in the lambda object instead, a temporary that is already
        // gone when the task starts on the runtime.
        auto task = [](L4MarketDataProbe probe, MarketDataProfile profile, MarketKey market,
                       std::shared_ptr<MarketDataCredentialStoring> credentials,
                       std::shared_ptr<L4MarketDataFeed> feed) -> Task<std::optional<Report>> {
            auto running = probe.run(profile, market, credentials, feed);
            std::optional<Report> report = co_await std::move(running);
            co_return report;
        }(L4MarketDataProbe(options, clock), probeProfile(), std::move(market),
                                                    std::make_shared<pumptest::FakeCredentials>(credentials),
                                                    std::make_shared<pumptest::FakeFeed>(feed));
        // The future also carries an exception out of the run: get would rethrow it in the test
        // instead of returning a report.
        return boost::asio::co_spawn(NetworkRuntime::shared().executor(), std::move(task), boost::asio::use_future);
    }

    // Blocks the test thread until the report is there, so it suits scripts that finish without
    // virtual time moving. A test that needs the deadline calls start and advances the clock
    // before it reads the future.
    Report run(Options options, MarketKey market = mdtest::btc()) { return *start(options, std::move(market)).get(); }
};

// The scripted blocks of one complete round with `deltas` changed deltas.
void completeRound(pumptest::FeedControl& feed, int deltas = 2) {
    // The second argument is the monotonic receipt time in seconds, which rises with each block.
    feed.deliver(opening(), 1);
    for (int i = 0; i < deltas; ++i) {
        // For i = 0 this is height 11 with new order 10 received at 2, for i = 1 height 12 with
        // order 11 at 3. Heights follow the opening's 10 without a gap, and numbers from 10 up
        // stay clear of the opening's orders 1 and 2.
        feed.deliver(changes(11 + i, {add(10 + i, Side::bid, "99", "1")}), 2 + i);
    }
}

TEST(L4MarketDataProbe, RefusedOptionsMakeAReportWithoutRoundsTokenOrConnection) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row breaks one bound: 1 to 10,000 batches, 0.001 to 60 seconds. NaN needs its own row
    // because its comparisons are all false: a check written as "below the minimum or above the
    // maximum" would let it through.
    const Options rows[] = {{0, 20}, {10'001, 20}, {2, 0.0005}, {2, 60.5}, {2, inf}, {2, nan}, {-1, 20}};
    for (const Options& options : rows) {
        ProbeRig rig;
        const Report report = rig.run(options);
        EXPECT_EQ(report.failure, Failure::invalidArguments) << options.deltaBatches << " " << options.secondsPerConnection;
        EXPECT_FALSE(report.passed);
        EXPECT_TRUE(report.rounds.empty());
        // Only the count is compared, since the NaN row's seconds would not even equal themselves.
        EXPECT_EQ(report.options.deltaBatches, options.deltaBatches);
        // Zero loads shows that the options are checked before the credential store is touched.
        EXPECT_EQ(rig.credentials->loads, 0);
        EXPECT_EQ(rig.feed->runs, 0);
    }
    // The edges are accepted.
    for (const Options& options : {Options{1, 0.001}, Options{10'000, 60}}) {
        ProbeRig rig;
        // Without a token, accepted options run into the next obstacle and the run ends at once.
        // Getting credentialsUnavailable rather than invalidArguments is the proof that the edge
        // values passed.
        rig.credentials->token.reset();
        EXPECT_EQ(rig.run(options).failure, Failure::credentialsUnavailable);
    }
}

TEST(L4MarketDataProbe, NoStoredTokenOrAFailingStoreEndsBeforeAnyRound) {
    ProbeRig missing;
    // An absent token and a store that fails are told apart: the first is credentialsUnavailable,
    // the second, below, keychainUnavailable.
    missing.credentials->token.reset();
    const Report report = missing.run({});
    EXPECT_EQ(report.failure, Failure::credentialsUnavailable);
    EXPECT_TRUE(report.rounds.empty());
    EXPECT_EQ(missing.feed->runs, 0);

    ProbeRig failing;
    failing.credentials->error = std::make_exception_ptr(MarketDataCredentialError::keychain(3));
    EXPECT_EQ(failing.run({}).failure, Failure::keychainUnavailable);
    EXPECT_EQ(failing.feed->runs, 0);
}

TEST(L4MarketDataProbe, AMarketOfTheOtherNetworkIsAnInvalidBook) {
    ProbeRig rig;
    const Report report = rig.run({}, mdtest::btc(NetworkEnvironment::testnet));
    EXPECT_EQ(report.failure, Failure::invalidBook);
    EXPECT_TRUE(report.rounds.empty());
    // The network is compared before the token is loaded, so a mismatch costs no access to the
    // store.
    EXPECT_EQ(rig.credentials->loads, 0);
}

TEST(L4MarketDataProbe, AFeedThatEndsEarlyEndsTheRunAfterOneRound) {
    ProbeRig rig;
    rig.feed->deliver(opening(), 1);
    rig.feed->deliver(changes(11, {add(3, Side::bid, "99", "1")}), 2);
    rig.feed->end();
    // Two changed deltas are asked for and the script holds one, so the round cannot complete
    // before the feed ends.
    const Report report = rig.run({2, 20});
    EXPECT_EQ(report.failure, Failure::streamEnded);
    ASSERT_EQ(report.rounds.size(), 1u);
    const Round& round = report.rounds[0];
    EXPECT_EQ(round.failure, Failure::streamEnded);
    EXPECT_FALSE(round.passed);
    EXPECT_EQ(round.snapshots, 1u);
    EXPECT_EQ(round.deltaBatches, 1u);
    EXPECT_EQ(round.deltasSinceSnapshot, 1);
    EXPECT_EQ(round.changedDeltasSinceSnapshot, 1);
    // The opening's two orders and the delta's one. They rest at 100, 99 and 101, which also gives
    // the three price levels below.
    EXPECT_EQ(round.insertedOrders, 3u);
    EXPECT_EQ(round.firstHeight, 10u);
    EXPECT_EQ(round.lastHeight, 11u);
    EXPECT_EQ(round.orderCount, 3);
    EXPECT_EQ(round.priceLevelCount, 3);
    EXPECT_TRUE(round.connectionID.has_value());
    ASSERT_TRUE(round.projectedBook.has_value());
    // The projected book carries the time of the last applied block, 11, not the opening's 10.
    EXPECT_EQ(round.projectedBook->time, 11);
    ASSERT_TRUE(round.processing.has_value());
    // One sample for each applied block, the snapshot included.
    EXPECT_EQ(round.processing->acceptedSamples, 2u);
    EXPECT_EQ(rig.feed->runs, 1);  // no second connection
}

TEST(L4MarketDataProbe, DeltasWithoutChangesNeverCompleteARound) {
    ProbeRig rig;
    rig.feed->deliver(opening(), 1);
    // Three deltas exceed the two asked for, but being empty they leave the changed count at 0,
    // and that is the count a round needs to complete.
    for (int i = 0; i < 3; ++i) rig.feed->deliver(changes(11 + i, {}), 2);
    auto report = rig.start({2, 5});
    // The opening and the three deltas must be through before time moves, or the count of 3 below
    // could fall short.
    ASSERT_TRUE(rig.feed->waitDelivered(4));
    // The deadline's sleep must be registered before the clock jumps. A sleep begun after the jump
    // could count its 5 seconds from the new time, which nothing advances, and the future would
    // never be ready.
    ASSERT_TRUE(rig.clock->waitForSleepers(1));
    rig.clock->advance(5s);
    const Report done = *report.get();
    EXPECT_EQ(done.failure, Failure::deadline);
    ASSERT_EQ(done.rounds.size(), 1u);
    EXPECT_EQ(done.rounds[0].failure, Failure::deadline);
    EXPECT_EQ(done.rounds[0].deltasSinceSnapshot, 3);
    EXPECT_EQ(done.rounds[0].changedDeltasSinceSnapshot, 0);
    EXPECT_EQ(done.completedAt - done.startedAt, 5000);
}

TEST(L4MarketDataProbe, ASecondSnapshotResetsOnlyTheCountsSinceTheSnapshot) {
    ProbeRig rig;
    rig.feed->deliver(opening(10), 1);
    rig.feed->deliver(changes(11, {add(3, Side::bid, "99", "1")}), 2);
    // The snapshot replaces the whole book, so orders 1 and 2 can be added again and order 3 is
    // gone.
    rig.feed->deliver(opening(12), 3);
    // Two order changes in one block count as one changed delta: the counts since the snapshot go
    // by block, the order counters by order.
    rig.feed->deliver(changes(13, {update(1, Side::bid, "100", "0"), remove(2, Side::ask, "101")}), 4);
    rig.feed->end();
    // The round is copied out because the report is a temporary; a reference into its rounds would
    // dangle after this line.
    const Round round = rig.run({3, 20}).rounds.at(0);
    EXPECT_EQ(round.snapshots, 2u);
    EXPECT_EQ(round.deltaBatches, 2u);
    EXPECT_EQ(round.deltasSinceSnapshot, 1);
    EXPECT_EQ(round.changedDeltasSinceSnapshot, 1);
    // The new orders of both snapshots count like any other; a zero remaining size is also an update.
    EXPECT_EQ(round.insertedOrders, 5u);
    EXPECT_EQ(round.updatedOrders, 1u);
    EXPECT_EQ(round.zeroRemainingUpdates, 1u);
    EXPECT_EQ(round.removedOrders, 1u);
}

TEST(L4MarketDataProbe, ARefusedBlockIsRecordedAndNotCounted) {
    ProbeRig rig;
    rig.feed->deliver(opening(10), 1);
    // Order 99 was never added, so the removal is refused. The explicit time 1011 differs from the
    // height 11, so a mix-up of the two fields would show in the expected record.
    rig.feed->deliver(changes(11, {remove(99, Side::bid, "100")}, 1011), 2);
    const Report report = rig.run({2, 20});
    EXPECT_EQ(report.failure, Failure::invalidBook);
    const Round& round = report.rounds.at(0);
    EXPECT_EQ(round.failure, Failure::invalidBook);
    EXPECT_EQ(round.deltaBatches, 0u);
    EXPECT_EQ(round.removedOrders, 0u);
    // The last height stays that of the last accepted block, as the refused one leaves no trace in
    // the counters.
    EXPECT_EQ(round.lastHeight, 10u);
    // The previous height and time come from the last accepted block, the rejected ones from the
    // refused block itself.
    L4MarketDataProbe::ValidationFailure expected;
    expected.reason = L4BookFailureReason::unknownOrder;
    expected.previousHeight = 10;
    expected.rejectedHeight = 11;
    expected.previousTime = 10;
    expected.rejectedTime = 1011;
    expected.snapshot = false;
    expected.changeCount = 1;
    EXPECT_EQ(round.validationFailure, expected);
}

TEST(L4MarketDataProbe, AnUndecodableDiffIsRecordedWithItsWireFields) {
    ProbeRig rig;
    rig.feed->deliver(opening(10), 1);
    // The feed throws here instead of handing over a block, so height, time and wire fields can
    // come only from the error. Its height 12 is recorded as given, not worked out as the previous
    // height plus one.
    rig.feed->fail(std::make_exception_ptr(ProviderL4DecodingFailure(ProviderL4DecodingFailure::Field::size,
                                                                     ProviderL4DecodingFailure::ValueKind::negative, 12,
                                                                     1012, false, 1, true)));
    const Round round = rig.run({2, 20}).rounds.at(0);
    EXPECT_EQ(round.failure, Failure::invalidBook);
    L4MarketDataProbe::ValidationFailure expected;
    expected.reason = L4BookFailureReason::invalidOrder;
    expected.previousHeight = 10;
    expected.rejectedHeight = 12;
    expected.previousTime = 10;
    expected.rejectedTime = 1012;
    expected.snapshot = false;
    expected.wire = L4MarketDataProbe::WireFailure{"size", "negative", 1, true};
    EXPECT_EQ(round.validationFailure, expected);
    // No change count is known for a block that could not be decoded, and the JSON shows that as
    // an empty value rather than 0.
    EXPECT_EQ(round.validationFailure->toJSON()["changeCount"], JSONValue());
}

TEST(L4MarketDataProbe, TwoCompleteRoundsOnTwoConnectionsPass) {
    ProbeRig rig;
    completeRound(*rig.feed);
    // Both rounds read from one script. The first must take exactly its 3 blocks, or the second
    // connection would open on a delta instead of its snapshot. Of the 3 + 4 = 7 scripted blocks,
    // 3 + 3 are taken.
    completeRound(*rig.feed, 3);
    const Report report = rig.run({2, 20});
    EXPECT_TRUE(report.passed);
    EXPECT_EQ(report.failure, std::nullopt);
    ASSERT_EQ(report.rounds.size(), 2u);
    for (const Round& round : report.rounds) {
        EXPECT_TRUE(round.passed);
        EXPECT_EQ(round.failure, std::nullopt);
        EXPECT_EQ(round.deltasSinceSnapshot, 2);
        EXPECT_EQ(round.toJSON()["failure"], JSONValue());
    }
    EXPECT_NE(report.rounds[0].connectionID, report.rounds[1].connectionID);
    EXPECT_EQ(rig.feed->runs, 2);
    // Each of the two connections is opened with the stored token.
    EXPECT_EQ(rig.feed->tokens, (std::vector<std::string>{"token-1", "token-1"}));
    // The round ended as soon as it was complete: the last scripted delta was never taken.
    EXPECT_EQ(rig.feed->delivered, 6);
    const JSONValue json = report.toJSON();
    EXPECT_EQ(json["failure"], JSONValue());
    EXPECT_EQ(json["passed"], JSONValue(true));
}

TEST(L4MarketDataProbe, PassingRoundsMustShowTwoDistinctConnections) {
    // The rounds below are copies that differ in one respect each, so each verdict turns on that
    // difference alone.
    Round passed;
    passed.passed = true;
    passed.connectionID = randomUUID();
    Round other = passed;
    other.connectionID = randomUUID();
    Round anonymous = passed;
    anonymous.connectionID.reset();
    Round failed = other;
    failed.passed = false;
    failed.failure = Failure::deadline;
    // No failure means the verdict is a pass. It takes two passed rounds with connection IDs that
    // are both present and different.
    EXPECT_EQ(L4MarketDataProbe::verdict({passed, other}), std::nullopt);
    EXPECT_EQ(L4MarketDataProbe::verdict({passed, passed}), Failure::invalidBook);
    EXPECT_EQ(L4MarketDataProbe::verdict({passed, anonymous}), Failure::invalidBook);
    // The verdict does not pass on the failed round's own deadline; it reports invalidBook as in
    // the other refusals.
    EXPECT_EQ(L4MarketDataProbe::verdict({passed, failed}), Failure::invalidBook);
    EXPECT_EQ(L4MarketDataProbe::verdict({passed}), Failure::invalidBook);
}

TEST(L4MarketDataProbe, CancellationEndsTheRunAsCancelled) {
    ProbeRig rig;
    rig.feed->deliver(opening(), 1);
    auto promise = std::make_shared<std::promise<Report>>();
    auto done = promise->get_future();
    // The future from start offers no way to cancel, so this test spawns the run under a handle.
    // The report leaves through the promise because a cancelled run still returns a report instead
    // of throwing.
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&rig, promise]() -> Task<void> {
        const L4MarketDataProbe probe(Options{2, 20}, rig.clock);
        auto running = probe.run(probeProfile(), mdtest::btc(), std::make_shared<pumptest::FakeCredentials>(rig.credentials),
                                 std::make_shared<pumptest::FakeFeed>(rig.feed));
        promise->set_value(co_await std::move(running));
    });
    // The first block must be taken before the cancel, so that a round exists to be read below.
    // The script has no end and the clock stands still, so the cancel is what ends the run.
    ASSERT_TRUE(rig.feed->waitDelivered(1));
    handle.cancel();
    const Report report = done.get();
    EXPECT_EQ(report.failure, Failure::cancelled);
    EXPECT_EQ(report.rounds.at(0).failure, Failure::cancelled);
}

TEST(L4MarketDataProbe, ErrorsAreClassifiedInTheirOrder) {
    // The parameter keeps each error's concrete type, which the exception pointer then holds.
    // Passing the errors as a common base would slice them and lose what classify tells them apart
    // by.
    const auto of = [](auto error) { return L4MarketDataProbe::classify(std::make_exception_ptr(error)); };
    using Stream = ProviderL4StreamError;
    using Source = L4MarketDataSourceError;
    // The probe's own failure keeps the reason it carries.
    EXPECT_EQ(of(L4MarketDataProbeFailure(Failure::missingProfile)), Failure::missingProfile);
    EXPECT_EQ(of(CancellationError()), Failure::cancelled);
    // A stored credential that cannot be used counts as a store failure, not as a missing token.
    EXPECT_EQ(of(MarketDataCredentialError::invalidStoredCredential()), Failure::keychainUnavailable);
    EXPECT_EQ(of(L4BookError::crossedBook()), Failure::invalidBook);
    EXPECT_EQ(of(MarketDataContractError::invalidMarket()), Failure::invalidBook);
    EXPECT_EQ(of(MarketDataEngineError(MarketDataEngineError::Case::resynchronizationRequired)), Failure::qualityRejected);
    EXPECT_EQ(of(Stream::invalidLimits()), Failure::transportFailure);
    EXPECT_EQ(of(Stream::streamEnded()), Failure::streamEnded);
    EXPECT_EQ(of(Stream::authenticationFailed()), Failure::authenticationFailed);
    EXPECT_EQ(of(Stream::permissionDenied()), Failure::permissionDenied);
    EXPECT_EQ(of(Stream::resourceExhausted()), Failure::providerCapacity);
    EXPECT_EQ(of(Stream::transportFailure()), Failure::transportFailure);
    EXPECT_EQ(of(Source(Source::Case::requiresNewerMacOS)), Failure::unavailablePlatform);
    EXPECT_EQ(of(Source(Source::Case::rateLimited)), Failure::transportFailure);
    // An error outside the families above falls back to transportFailure.
    EXPECT_EQ(of(JSONError::malformed("x")), Failure::transportFailure);
}

TEST(L4MarketDataProbe, TheReportIsWrittenWithItsSourceCapabilitiesAndDates) {
    // The values are given by position, so reordering the fields of Report would shift them here.
    Report report{1,
                  1'700'000'000'999,
                  1'700'000'061'000,
                  mdtest::btc(),
                  {MarketDataSourceID::providerL4, NetworkEnvironment::mainnet, mdtest::profile()},
                  SourceCapabilities::of(MarketDataSourceID::providerL4),
                  {2, 20},
                  {},
                  false,
                  Failure::deadline};
    const JSONValue json = report.toJSON();
    // The 999 milliseconds are dropped, not rounded up to second 21.
    EXPECT_EQ(json["startedAt"], JSONValue("2023-11-14T22:13:20Z"));
    EXPECT_EQ(json["completedAt"], JSONValue("2023-11-14T22:14:21Z"));
    EXPECT_EQ(json["failure"], JSONValue("deadline"));
    EXPECT_EQ(json["source"], JSONValue::parse(R"({"id":"quicknodeL4","environment":"mainnet","profileID":")" +
                                               uuidText(mdtest::profile()) + R"("})"));
    EXPECT_EQ(json["capabilities"],
              JSONValue::parse(R"({"granularity":"individualOrder","continuity":"blockWatermark","orderCounts":"derived",
                                   "queueOrdering":"unverified","attributedOrders":true,"historicalReplay":false})"));
    EXPECT_EQ(json["options"], JSONValue::parse(R"({"deltaBatches":2,"secondsPerConnection":20})"));
    EXPECT_EQ(json["market"], mdtest::btc().toJSON());
    // Times before 1970 round down: one millisecond before the epoch belongs to the previous
    // second. Truncating towards zero would print 1970-01-01T00:00:00Z.
    EXPECT_EQ(internetDateTime(-1), "1969-12-31T23:59:59Z");
    // 2000 is divisible by 400 and so a leap year, which a plain rule for century years would
    // miss.
    EXPECT_EQ(internetDateTime(951'782'400'000), "2000-02-29T00:00:00Z");
}

TEST(L4MarketDataProbe, ARoundReadsBackAsWritten) {
    ProbeRig rig;
    rig.feed->deliver(opening(10), 1);
    // The refused removal fills the validation failure, so that nested record takes part in the
    // round trip too.
    rig.feed->deliver(changes(11, {remove(99, Side::bid, "100")}), 2);
    const Round round = rig.run({2, 20}).rounds.at(0);
    // The round goes through written text and the parser, not just through a JSON value in memory.
    EXPECT_EQ(Round::fromJSON(JSONValue::parse(round.toJSON().write())), round);
    // Reading does not check the ranges: 0 batches is read back as it stands, though a run with it
    // is refused.
    EXPECT_EQ(Options::fromJSON(JSONValue::parse(R"({"deltaBatches":0,"secondsPerConnection":0.5})")), (Options{0, 0.5}));
    // A missing key is an error; no default is filled in.
    EXPECT_THROW(Options::fromJSON(JSONValue::parse(R"({"deltaBatches":2})")), JSONError);
    EXPECT_THROW(JSONValue("nope").decode<Failure>(), JSONError);
}

} // namespace
} // namespace veltrane
