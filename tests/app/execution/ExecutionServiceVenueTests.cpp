// The execution service against the loopback HTTPS venue, whose exchange endpoint recovers the signer of
// every body: order submission signed by the real trading session, wallet-signed cancels and leverage
// updates, status lookups of unverified replies, in virtual time.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <QTemporaryDir>
#include <QTest>

#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/execution/PendingOrderRecord.h"
#include "VeltraneApp/platform/FileSettingsStore.h"
#include "VeltraneApp/ticket/ExecutionStatusView.h"
#include "tests/app/ExecutionServiceFixture.h"
#include "tests/support/HeldDurableStore.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using ExecutionAccess = ExecutionServiceTestAccess;
using test::ExecutionFixture;
using test::HTTPTestHold;
using test::HTTPTestReply;
using test::kOwner;

// Serves as both the phase's text and the detail, so the two expired cases compare one string
// twice.
const std::string kExpired = "Preview expired. Create a fresh preview using current market data.";

using test::typeOf;

// Keeps the order of posting, so comparing the result checks the sequence of actions as well as
// their number.
std::vector<std::string> types(const std::vector<std::string>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(typeOf(a));
    return out;
}

// The connection closes with no reply, so the service cannot tell whether the venue acted on the
// request. That makes it the plainest way to produce an unverified outcome.
HTTPTestReply dropped() {
    HTTPTestReply reply;
    reply.mode = HTTPTestReply::Mode::dropConnection;
    return reply;
}

using test::runUntilHeld;

// MARK: Submission

TEST(ExecutionServiceSubmission, PhasesOfASessionSignedOrderAndOnePost) {
    ExecutionFixture f;
    const OrderIntent intent = f.intent();
    // The phase is sampled each time the loop evaluates the condition, and recorded only when it
    // differs from the last sample. The first sample is taken before the order has started, hence
    // the leading `idle`.
    std::vector<ExecutionPhase> phases;
    bool taken = false;
    // The task refers to locals of this test, so the test must not go on to its end before the
    // handle has finished; the wait below sees to that.
    auto handle = TaskHandle::spawn(f.session.loop.executor(), [&]() -> Task<void> {
        taken = co_await f.service->execute(intent, kOwner, f.fees(intent), f.reviewed(), std::nullopt, std::nullopt);
    });
    ASSERT_TRUE(f.session.loop.runUntil([&] {
        if (phases.empty() || !(phases.back() == f.service->phase())) phases.push_back(f.service->phase());
        return handle.isFinished();
    }));
    EXPECT_TRUE(taken);
    // `checking` appears twice: the account is checked before signing and again between signing
    // and submitting, so that a signature is not sent on conditions that changed meanwhile.
    const std::vector<ExecutionPhase> expected = {ExecutionPhase::idle, ExecutionPhase::checking, ExecutionPhase::signing,
                                                  ExecutionPhase::checking, ExecutionPhase::submitting,
                                                  ExecutionPhase::resting(12)};
    EXPECT_EQ(phases, expected);
    EXPECT_EQ(f.service->detail(), OrderResultReadout::submitted(intent));

    const auto posted = f.postedActions();
    ASSERT_EQ(posted.size(), 1u);
    // The venue recovers the signer from the posted body, so this compares the real signature with
    // the session's agent key, not with the owner's address.
    EXPECT_EQ(f.recoveredSigners(), std::vector<std::string>{*f.agent});
    const JSONValue order = JSONValue::parse(posted[0]);
    const std::string cloid(order["orders"].array()[0]["c"].string().value_or(""));
    // "0x" and 32 lower-case hexadecimal digits, 34 characters in all. Status lookups name an
    // order by this id when no exchange id is known.
    ASSERT_EQ(cloid.size(), 34u);
    EXPECT_EQ(cloid.substr(0, 2), "0x");
    EXPECT_TRUE(std::all_of(cloid.begin() + 2, cloid.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }));
    EXPECT_EQ(f.wallet.signs, 0);  // the wallet is never asked on the order road

    // The same intent again: refused at once, nothing sent.
    EXPECT_FALSE(f.execute(intent));
    EXPECT_EQ(f.postedActions().size(), 1u);
    EXPECT_EQ(f.service->phase(), ExecutionPhase::resting(12));
}

TEST(ExecutionServiceSubmission, RefusedBeforeAnyRequest) {
    // `taken` is what execute returns. A service that is busy or has an unresolved order returns
    // false and keeps its state, while a taken order that fails a check returns true and explains
    // itself through phase and detail.
    const struct {
        const char* name;
        std::function<void(ExecutionFixture&, OrderIntent&, std::string&)> arrange;
        bool taken;
        std::optional<ExecutionPhase> phase;
        std::optional<std::string> detail;
    } cases[] = {
        {"busy", [](ExecutionFixture& f, OrderIntent&, std::string&) { ExecutionAccess::setPhase(*f.service, ExecutionPhase::submitting); },
         false, ExecutionPhase::submitting, std::nullopt},
        {"unresolved",
         [](ExecutionFixture& f, OrderIntent&, std::string&) {
             ExecutionAccess::setPhase(*f.service, ExecutionPhase::unknown("lost"));
             ExecutionAccess::setUnresolvedOrder(*f.service, "0x0123456789abcdef0123456789abcdef", kOwner, "ETH", std::nullopt);
         },
         false, ExecutionPhase::unknown("lost"), std::nullopt},
        {"address in another case",
         [](ExecutionFixture&, OrderIntent&, std::string& address) { address = "0x2B5AD5C4795C026514F8317C7A215E218DCCD6CF"; },
         true, ExecutionPhase::failed("Signing account changed"), "Place the order again from the connected account."},
        {"thirty seconds old",
         [](ExecutionFixture& f, OrderIntent& intent, std::string&) { intent.createdAt = f.now() - 30; }, true,
         ExecutionPhase::failed(kExpired), kExpired},
        {"made in the future",
         [](ExecutionFixture& f, OrderIntent& intent, std::string&) { intent.createdAt = f.now() + 1; }, true,
         ExecutionPhase::failed(kExpired), kExpired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecutionFixture f;
        OrderIntent intent = f.intent();
        std::string address = kOwner;
        c.arrange(f, intent, address);
        // The fixture may have made requests of its own already, so the test compares with this
        // count instead of zero.
        const auto before = f.session.venue.received().size();
        EXPECT_EQ(f.execute(intent, address), c.taken);
        EXPECT_EQ(f.session.venue.received().size(), before);
        EXPECT_EQ(f.service->phase(), *c.phase);
        EXPECT_EQ(f.service->detail(), c.detail);
        // An age of exactly 30 seconds is already too old, while 29.9 passes. Only `createdAt`
        // changes between the two attempts, so a refusal that marked the intent as executed would
        // make the second one return false.
        if (std::string(c.name) == "thirty seconds old") {
            // Not marked as executed: the same intent, fresh, goes through.
            intent.createdAt = f.now() - 29.9;
            EXPECT_TRUE(f.execute(intent));
            EXPECT_EQ(f.service->phase(), ExecutionPhase::resting(12));
        }
    }
}

// A missing session is reported through the phase, not by refusing the call. The wallet must not
// be asked to sign the order in its place, hence the check that it signed nothing.
TEST(ExecutionServiceSubmission, WithoutASessionTradingAuthorizationIsRequired) {
    ExecutionFixture f(false);
    EXPECT_TRUE(f.execute(f.intent()));
    EXPECT_TRUE(f.service->requiresSessionAuthorization());
    EXPECT_EQ(f.service->phase(), ExecutionPhase::failed("Trading authorization required"));
    EXPECT_EQ(f.service->detail(), "Open Manage Session authorization to unlock or renew this wallet's session.");
    EXPECT_TRUE(f.postedActions().empty());
    EXPECT_EQ(f.wallet.signs, 0);
}

TEST(ExecutionServiceSubmission, LeverageActionBeforeTheOrder) {
    // `posted` lists the expected actions in their order and `cross` the margin mode sent with the
    // leverage. A market that allows only isolated margin must send `isCross` as false, and a
    // reduce-only order must leave the leverage alone.
    const struct {
        const char* name;
        Market market;
        std::string marginType;
        bool reduceOnly;
        std::vector<std::string> posted;
        bool cross;
    } cases[] = {
        {"cross", test::ethPerp(), "cross", false, {"updateLeverage", "order"}, true},
        {"isolated-only market",
         Market("ETH", "ETH", 1, 4, 25, Market::Kind::perp, true, std::nullopt, std::nullopt, std::nullopt, false,
                std::nullopt, std::nullopt),
         "isolated", false, {"updateLeverage", "order"}, false},
        {"reduce-only", test::ethPerp(), "cross", true, {"order"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecutionFixture f;
        f.assetType = c.marginType;
        // A short position of 2 ETH at 10× gives the reduce-only case something to reduce and puts
        // the account at another leverage than the intent asks for.
        f.positions =
            R"({"type":"oneWay","position":{"coin":"ETH","szi":"-2","entryPx":"3000","positionValue":"6000",)"
            R"("unrealizedPnl":"0","returnOnEquity":"0","liquidationPx":null,"marginUsed":"600","maxLeverage":25,)"
            R"("leverage":{"type":"cross","value":10},"cumFunding":{"allTime":"0","sinceOpen":"0","sinceChange":"0"}}})";
        // 5 is the wanted leverage. As the account reports 10, the service has to post an update
        // before an order that adds to the position.
        OrderIntent intent = f.intent(5, c.market);
        intent.reduceOnly = c.reduceOnly;
        EXPECT_TRUE(f.execute(intent));
        const auto posted = f.postedActions();
        EXPECT_EQ(types(posted), c.posted);
        EXPECT_EQ(f.service->phase(), ExecutionPhase::resting(12)) << f.service->detail().value_or("");
        // The reduce-only case posts a single action, the order itself, which has no leverage
        // fields to compare.
        if (c.posted.size() == 2) {
            EXPECT_EQ(JSONValue::parse(posted[0])["isCross"].bool_(), c.cross);
            EXPECT_EQ(JSONValue::parse(posted[0])["leverage"].int64(), 5);
        }
        // The leverage update is signed by the session's agent like the order, so neither action
        // interrupts the trader with a wallet prompt.
        for (const auto& signer : f.recoveredSigners()) EXPECT_EQ(signer, *f.agent);
    }
}

TEST(ExecutionServiceSubmission, TheBuilderFeeEndsNewPerpetualOrdersOnly) {
    ExecutionFixture f;
    const BuilderFee fee = BuilderFee::make("0x1111111111111111111111111111111111111111", 10);
    BuilderFeeService::Operations operations;
    // The approval is answered locally with 100, which covers the fee of 10, so no request for it
    // reaches the venue.
    operations.readApproval = [](std::string, std::string) -> Task<JSONValue> { co_return JSONValue(100); };
    BuilderFeeService::Options feeOptions;
    feeOptions.main = f.session.loop.executor();
    feeOptions.clock = f.session.clock;
    feeOptions.frames = &f.session.frames;
    BuilderFeeService fees(fee, NetworkEnvironment::mainnet, f.wallet, operations, feeOptions);
    // The approval has to be read before any order runs; without it `ready` would be false and the
    // cases would test a missing approval instead.
    f.session.run(fees.refresh());
    ASSERT_TRUE(fees.ready(f.wallet.connection()));
    ExecutionService::Options options;
    options.builderFees = &fees;
    // Replaces the fixture's service with one that knows the fee service. The options are moved,
    // so they cannot be used again afterwards.
    f.make(std::move(options));

    const struct {
        const char* name;
        OrderIntent intent;
        bool builder;
    } cases[] = {
        {"perpetual", f.intent(), true},
        {"spot buy", f.intent(1, test::purrSpot()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases post through one fixture and its list keeps growing, so each case looks for
        // exactly one action more than before.
        const auto before = f.postedActions().size();
        EXPECT_TRUE(f.execute(c.intent, kOwner, std::nullopt, fee));
        EXPECT_EQ(f.service->phase(), ExecutionPhase::resting(12)) << f.service->detail().value_or("");
        const auto posted = f.postedActions();
        ASSERT_EQ(posted.size(), before + 1);
        // The search covers the start of the builder object with its address. The spot buy passes
        // the same fee to execute, yet its posted body must not contain it.
        EXPECT_EQ(posted.back().find("\"builder\":{\"b\":\"0x1111111111111111111111111111111111111111\"") !=
                      std::string::npos,
                  c.builder)
            << posted.back();
        EXPECT_EQ(f.service->unresolvedClientID(), std::nullopt);
        // Returns to idle before the next case. This works only because nothing is unresolved,
        // which the line above has just checked.
        f.service->reset();
    }
}

TEST(ExecutionServiceSubmission, ACheckFailingAfterTheLeveragePostSendsNoOrder) {
    ExecutionFixture f;
    f.applyLeverage = false;  // the venue acknowledges, but still reports the old leverage
    // The update to 5× is posted and acknowledged, but the account read that follows still shows
    // the old leverage. The check between the two posts then fails and the order is held back.
    EXPECT_TRUE(f.execute(f.intent(5)));
    EXPECT_EQ(types(f.postedActions()), std::vector<std::string>{"updateLeverage"});
    // Failed and not unknown: the order never left, so there is nothing to look up and no reason
    // to block the next one.
    EXPECT_EQ(f.service->phase().kind, ExecutionPhase::Case::failed);
    ASSERT_TRUE(f.service->detail());
    // Only the ending is compared, because the words before it come from whichever check failed.
    // The ending matters to the trader, whose account was changed although no order was sent.
    EXPECT_TRUE(f.service->detail()->ends_with(" Leverage was already updated; the order was not submitted."))
        << *f.service->detail();
}

TEST(ExecutionServiceSubmission, RejectedReplyIsAFailureNothingUnresolved) {
    ExecutionFixture f;
    // An "err" reply is a definite answer from the venue, unlike a lost one, so the order ends as
    // failed and its client id is released.
    f.scriptExchange("order", HTTPTestReply::json(R"({"status":"err","response":"Insufficient margin"})"));
    EXPECT_TRUE(f.execute(f.intent()));
    EXPECT_EQ(f.service->phase(), ExecutionPhase::failed("Insufficient margin"));
    EXPECT_FALSE(f.service->unresolvedClientID());
}

// MARK: Unverified replies

// Runs the loop until the status lookups have reached `count` and the last one has ended.
bool lookupsSettle(ExecutionFixture& f, std::size_t count) {
    // The wait accepts more lookups than asked for and the comparison after it then fails, so a
    // surplus lookup is reported as such and does not leave the loop waiting.
    return f.session.loop.runUntil([&] { return f.statusLookups() >= count && !f.service->checkingStatus(); }) &&
           f.statusLookups() == count;
}

TEST(ExecutionServiceUnverified, ADroppedPostIsUnresolvedAndLookedUpOnASchedule) {
    ExecutionFixture f;
    f.scriptExchange("order", dropped());
    const OrderIntent intent = f.intent();
    EXPECT_TRUE(f.execute(intent));
    EXPECT_EQ(f.service->phase().kind, ExecutionPhase::Case::unknown);
    EXPECT_EQ(f.service->detail(), "The response was not verified. Check account orders and fills before trying again.");
    // The client id, owner and coin are kept together: the id and the owner make up the lookup,
    // and all three identify the order once it is found.
    ASSERT_TRUE(f.service->unresolvedClientID());
    EXPECT_EQ(f.service->unresolvedAddress(), kOwner);
    EXPECT_EQ(f.service->unresolvedCoin(), "ETH");
    EXPECT_EQ(f.postedActions().size(), 1u);
    // Nothing new is taken meanwhile.
    EXPECT_FALSE(f.execute(f.intent()));

    // Runs whatever became due while virtual time moves, so that timers can start their lookups
    // without any real waiting.
    const auto drain = [&] { f.session.loop.poll(); };
    // At 1.9 seconds nothing has been asked yet. The first step of the table, 100 ms, reaches the
    // 2 seconds at which the first lookup is due.
    f.session.clock->advance(1900ms, drain);
    EXPECT_EQ(f.statusLookups(), 0u);
    // Added to the 1.9 seconds, the lookups fall at 2, 5, 15 and 30 seconds. The step of 59
    // seconds brings none, and one second more, at 90, brings the fifth, so from there the pause
    // is a minute.
    const struct {
        std::chrono::milliseconds step;
        std::size_t lookups;
    } schedule[] = {{100ms, 1}, {3s, 2}, {10s, 3}, {15s, 4}, {59s, 4}, {1s, 5}};
    for (const auto& s : schedule) {
        f.session.clock->advance(s.step, drain);
        EXPECT_TRUE(lookupsSettle(f, s.lookups)) << f.statusLookups();
    }
    {
        std::lock_guard lock(f.mutex);
        // No exchange id is known after a lost reply, so the `oid` field of the lookup carries the
        // client id as a string.
        EXPECT_EQ(f.statusRequests.back()["oid"].string(), *f.service->unresolvedClientID());
    }
    EXPECT_EQ(f.service->detail(), "Not yet found. Wait and check again; this does not prove the order was rejected.");

    // Found by its client id: tracked, and the schedule ends.
    f.scriptInfo("orderStatus", R"({"status":"order","order":{"order":{"oid":77,"coin":"ETH","cloid":")" +
                                    *f.service->unresolvedClientID() + R"("},"status":"open","statusTimestamp":9}})");
    f.session.clock->advance(60s, drain);
    EXPECT_TRUE(lookupsSettle(f, 6));
    EXPECT_FALSE(f.service->unresolvedClientID());
    EXPECT_EQ(f.service->phase(), ExecutionPhase::resting(77));
    // Two minutes are twice the longest pause in the schedule, so a timer left running would have
    // shown up as a seventh lookup.
    f.session.clock->advance(120s, drain);
    EXPECT_EQ(f.statusLookups(), 6u);
}

// The client id of the one order action posted last.
std::string postedClientID(ExecutionFixture& f) {
    // Returns an empty string when nothing was posted. The last posted action must be an order, as
    // its first entry in `orders` is read directly.
    const auto posted = f.postedActions();
    if (posted.empty()) return {};
    const JSONValue order = JSONValue::parse(posted.back());
    return std::string(order["orders"].array()[0]["c"].string().value_or(""));
}

TEST(ExecutionServiceUnverified, AStatusCarryingTwoOutcomesIsUnknownAndLookedUpByClientID) {
    // The three replies pair up resting, error and filled, with the error once last and once
    // first, so that the result cannot depend on which key is read first.
    for (const char* status : {R"({"resting":{"oid":12},"error":"Order has invalid price."})",
                               R"({"error":"Order has invalid price.","filled":{"oid":12,"totalSz":"1","avgPx":"3000"}})",
                               R"({"resting":{"oid":12},"filled":{"oid":12,"totalSz":"1","avgPx":"3000"}})"}) {
        SCOPED_TRACE(status);
        ExecutionFixture f;
        // The status is the only element of the array, so the count of statuses is right and only
        // its content is contradictory.
        f.scriptExchange("order", HTTPTestReply::json(R"({"status":"ok","response":{"type":"order","data":{"statuses":[)" +
                                                      std::string(status) + "]}}}"));
        EXPECT_TRUE(f.execute(f.intent()));
        // Neither a rejection (the order may rest) nor a placement.
        EXPECT_EQ(f.service->phase(), ExecutionPhase::unknown("Exchange status carries more than one outcome"));
        EXPECT_EQ(f.service->detail(),
                  "The response was not verified. Check account orders and fills before trying again.");
        // The replies name order 12, but an id taken from a contradictory status is not relied on.
        // Only the client id the service made itself is kept.
        EXPECT_FALSE(f.service->trackedOrder());
        const std::string clientID = postedClientID(f);
        // An empty id would make the comparison and the scripted reply below meaningless, so the
        // test stops here in that case.
        ASSERT_FALSE(clientID.empty());
        EXPECT_EQ(f.service->unresolvedClientID(), clientID);
        EXPECT_FALSE(f.execute(f.intent()));

        // The order is looked up by its client id, and found resting.
        f.scriptInfo("orderStatus", R"({"status":"order","order":{"order":{"oid":12,"coin":"ETH","cloid":")" + clientID +
                                        R"("},"status":"open","statusTimestamp":9}})");
        // Two seconds are the first step of the lookup schedule, so exactly one lookup follows.
        f.session.clock->advance(2s, [&] { f.session.loop.poll(); });
        ASSERT_TRUE(lookupsSettle(f, 1));
        {
            std::lock_guard lock(f.mutex);
            EXPECT_EQ(f.statusRequests.back()["oid"].string(), clientID);
        }
        EXPECT_FALSE(f.service->unresolvedClientID());
        EXPECT_EQ(f.service->phase(), ExecutionPhase::resting(12));
    }
}

TEST(ExecutionServiceUnverified, AFillBeyondTheSignedLimitIsUnverifiedNotASuccess) {
    // The limit is 3000. A buy may fill at 3000 or lower and a sell at 3000 or higher, so 2999.5
    // is a better price for a buy and an impossible one for a sell.
    const struct {
        OrderSide side;
        const char* averagePrice;
        bool verified;
    } cases[] = {
        {OrderSide::buy, "3000.5", false},  // above a buy's limit of 3000
        {OrderSide::sell, "2999.5", false}, // below a sell's limit of 3000
        {OrderSide::buy, "3000", true},
        {OrderSide::buy, "2999.5", true},
        {OrderSide::sell, "3000.5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.side == OrderSide::buy ? "buy " : "sell ") + c.averagePrice);
        ExecutionFixture f;
        // The filled size is 1, the whole order, so the quantity check passes and only the price
        // can make the reply unverified.
        f.scriptExchange("order",
                         HTTPTestReply::json(R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"filled":)"
                                             R"({"oid":12,"totalSz":"1","avgPx":")" + std::string(c.averagePrice) +
                                             R"("}}]}}})"));
        OrderIntent intent = f.intent();
        intent.side = c.side;
        EXPECT_TRUE(f.execute(intent));
        if (c.verified) {
            EXPECT_EQ(f.service->phase(), ExecutionPhase::filled("1", c.averagePrice));
            EXPECT_FALSE(f.service->unresolvedClientID());
        } else {
            EXPECT_EQ(f.service->phase(),
                      ExecutionPhase::unknown("Exchange fill price is beyond the order's limit price"));
            EXPECT_EQ(f.service->detail(),
                      "The response was not verified. Check account orders and fills before trying again.");
            // The reply names order 12, but tracking it would present an impossible fill as the
            // result. The submission stays unresolved under its client id, and a lookup can still
            // settle it.
            EXPECT_FALSE(f.service->trackedOrder());
            EXPECT_EQ(f.service->unresolvedClientID(), postedClientID(f));
        }
    }
}

// The settings file of one run of the program, in a folder of the test's own.
struct OrderRunSettings {
    // The folder is deleted together with this object, so it is declared before the fixture in the
    // tests and outlives the service that writes to it.
    QTemporaryDir dir;
    std::filesystem::path path() const { return std::filesystem::path(dir.path().toStdString()) / "settings.json"; }
    // Every call makes a new store over the same file, so a second one knows only what the first
    // has written to disk, as a new run would.
    std::shared_ptr<FileSettingsStore> open() const { return std::make_shared<FileSettingsStore>(path()); }
};

// The key depends on the network. Taking it from the same function as the record keeps the tests
// on the right entry if its form changes.
const std::string kPendingOrderKey = PendingOrderRecord::storageKey(NetworkEnvironment::mainnet);

// The service of a new run of the program over the settings file the last one left.
void restart(ExecutionFixture& f, const OrderRunSettings& folder) {
    // The old service goes first and the loop then runs its leftovers, so the two runs never work
    // on the file at the same time.
    f.service.reset();
    f.session.loop.poll();
    ExecutionService::Options options;
    options.preferences = folder.open();
    f.make(std::move(options));
}

TEST(ExecutionServiceDurability, TheMarkerIsOnDiskWhileThePostIsInFlightAndGoneWithADefiniteReply) {
    OrderRunSettings folder;
    ExecutionFixture f;
    ExecutionService::Options options;
    options.preferences = folder.open();
    f.make(std::move(options));
    // The venue keeps the order's request without answering, which gives the test time to look at
    // the state between sending and reply.
    auto hold = f.hold("order");
    auto running = f.start(f.service->execute(f.intent(), kOwner, f.fees(f.intent()), f.reviewed(), std::nullopt,
                                              std::nullopt));
    ASSERT_TRUE(runUntilHeld(f, *hold));
    EXPECT_TRUE(f.service->orderPostInFlight());
    // Read back from the file, as the next run would.
    const auto stored = FileSettingsStore(folder.path()).string(kPendingOrderKey);
    ASSERT_TRUE(stored);
    const auto record = PendingOrderRecord::read(*stored, NetworkEnvironment::mainnet);
    ASSERT_TRUE(record);
    // The marker must name the id that was actually posted; with any other, the next run would
    // look up an order that does not exist.
    EXPECT_EQ(record->clientID, postedClientID(f));
    EXPECT_EQ(record->owner, kOwner);
    EXPECT_EQ(record->coin, "ETH");
    EXPECT_TRUE(record->expiresAfter);

    hold->release();
    ASSERT_TRUE(f.session.loop.runUntil([&] { return running.isFinished(); }));
    EXPECT_FALSE(f.service->orderPostInFlight());
    EXPECT_EQ(f.service->phase(), ExecutionPhase::resting(12));
    // The reply placed the order for certain, so the marker has to go. If it stayed, the next
    // start would block trading over an order that is already known.
    EXPECT_EQ(FileSettingsStore(folder.path()).string(kPendingOrderKey), std::nullopt);

    // A refusal is definite too.
    f.scriptExchange("order", HTTPTestReply::json(R"({"status":"err","response":"Insufficient margin"})"));
    EXPECT_TRUE(f.execute(f.intent()));
    EXPECT_EQ(f.service->phase(), ExecutionPhase::failed("Insufficient margin"));
    EXPECT_EQ(FileSettingsStore(folder.path()).string(kPendingOrderKey), std::nullopt);
}

TEST(ExecutionServiceDurability, AMarkerThatCannotReachTheDiskSendsNothing) {
    OrderRunSettings folder;
    // A settings folder that is a regular file: no write can succeed, whoever runs the test.
    const auto blocked = std::filesystem::path(folder.dir.path().toStdString()) / "Blocked";
    // The temporary stream closes at the end of the statement, so the file exists before the store
    // tries to use its path as a folder.
    std::ofstream(blocked) << "not a folder";
    ExecutionFixture f;
    ExecutionService::Options options;
    options.preferences = std::make_shared<FileSettingsStore>(blocked / "settings.json");
    f.make(std::move(options));
    EXPECT_TRUE(f.execute(f.intent()));
    EXPECT_TRUE(f.postedActions().empty());
    // The marker comes before the post, so a failed write means that nothing was sent. The result
    // is therefore a definite failure with no unresolved id.
    EXPECT_EQ(f.service->phase(), ExecutionPhase::failed("The order was not sent: its record could not be saved."));
    EXPECT_FALSE(f.service->unresolvedClientID());
}

// An order on its way while the disk holds its marker's write on a file worker of its own.
struct HeldMarkerWrite {
    std::shared_ptr<test::HeldDurableStore> store = std::make_shared<test::HeldDurableStore>();
    // A single thread, so writes handed to it run one after another, and the held write keeps back
    // those that follow it.
    boost::asio::thread_pool disk{1};
    const test::HeldDurableStore::Releasing releasing{store};
    ExecutionFixture f;
    TaskHandle running;

    HeldMarkerWrite() {
        ExecutionService::Options options;
        options.preferences = store;
        options.fileWorker = disk.get_executor();
        f.make(std::move(options));
        // The hold begins only once the service exists, so what it catches is the order's marker
        // and not an access made while the service was built.
        store->hold();
        running = f.start(f.service->execute(f.intent(), kOwner, f.fees(f.intent()), f.reviewed(), std::nullopt,
                                             std::nullopt));
    }
    // Until the marker's write is held (or, in code that writes it on the service's own thread, made).
    bool reachedTheDisk() {
        // Accepting a write on the service's own thread as well ends the wait in that case too,
        // and the caller can then fail with a clear message.
        return f.session.loop.runUntil([&] { return store->writeHeld() || store->writesOnTheHeldThread() > 0; });
    }
};

// A disk slow to flush holds the marker's write on the file worker: the order waits for it while the
// service's loop goes on (the window paints), and leaves once the marker is on disk.
TEST(ExecutionServiceDurability, TheMarkerIsWrittenOnTheFileWorkerAndTheOrderLeavesOnlyOnceItIsDurable) {
    HeldMarkerWrite held;
    const auto& store = held.store;
    auto& disk = held.disk;
    auto& f = held.f;
    auto& running = held.running;
    ASSERT_TRUE(held.reachedTheDisk());
    EXPECT_EQ(store->writesOnTheHeldThread(), 0) << "the marker was flushed on the service's own thread";
    bool turned = false;
    // A small task is posted to the service's loop while the write is held. That it runs shows
    // that the loop is not waiting for the disk.
    boost::asio::post(f.session.loop.executor(), [&] { turned = true; });
    EXPECT_TRUE(f.session.loop.runUntil([&] { return turned; }));
    // The marker is not yet durable, so the order must not have left. If it had, a crash at this
    // moment would lose all trace of it.
    EXPECT_TRUE(f.postedActions().empty());
    EXPECT_FALSE(f.service->orderPostInFlight());

    store->release();
    ASSERT_TRUE(f.session.loop.runUntil([&] { return running.isFinished(); }));
    EXPECT_EQ(f.postedActions().size(), 1u);
    EXPECT_EQ(f.service->phase(), ExecutionPhase::resting(12));
    // The marker was written and then removed by the definite reply, all before execute finished.
    EXPECT_EQ(store->string(kPendingOrderKey), std::nullopt);
    disk.join();
}

// The workspace closes while the disk holds the marker: nothing is sent, and the marker of an order
// that never left is not there at the next start.
TEST(ExecutionServiceDurability, AServiceClosedWhileTheMarkerIsWrittenSendsNothingAndLeavesNoMarker) {
    HeldMarkerWrite held;
    const auto& store = held.store;
    auto& disk = held.disk;
    auto& f = held.f;
    auto& running = held.running;
    ASSERT_TRUE(held.reachedTheDisk());
    ASSERT_EQ(store->writesOnTheHeldThread(), 0) << "the marker was flushed on the service's own thread";
    // The service is destroyed while its execute call waits for the disk. The write is let go only
    // afterwards, so the call resumes with its service already gone and must end without posting.
    f.service.reset();
    store->release();
    ASSERT_TRUE(f.session.loop.runUntil([&] { return running.isFinished(); }));
    // Joining waits for the work already given to the file worker, including the removal of the
    // marker. Reading the store before this could still find it.
    disk.join();
    EXPECT_TRUE(f.postedActions().empty());
    EXPECT_EQ(store->string(kPendingOrderKey), std::nullopt);
}

TEST(ExecutionServiceDurability, AnOrderUnresolvedAtQuitIsLookedUpByClientIDAtTheNextStart) {
    OrderRunSettings folder;
    ExecutionFixture f;
    {
        ExecutionService::Options options;
        options.preferences = folder.open();
        f.make(std::move(options));
    }
    f.scriptExchange("order", dropped());
    EXPECT_TRUE(f.execute(f.intent()));
    const std::string clientID = postedClientID(f);
    ASSERT_EQ(f.service->unresolvedClientID(), clientID);

    // The next start: unresolved again, new orders and leverage changes blocked, looked up at once.
    f.scriptInfo("orderStatus", R"({"status":"order","order":{"order":{"oid":77,"coin":"ETH","cloid":")" + clientID +
                                    R"("},"status":"filled","statusTimestamp":9}})");
    // The lookup is held because the new service starts it at once. Its reply would otherwise
    // settle the order before the blocked state could be examined.
    auto lookupHold = f.hold("orderStatus");
    // Virtual time has not moved since the order was sent, so the first run made no lookup and the
    // one seen below belongs to the new service.
    restart(f, folder);
    EXPECT_EQ(f.service->unresolvedClientID(), clientID);
    EXPECT_EQ(f.service->unresolvedAddress(), kOwner);
    EXPECT_EQ(f.service->unresolvedCoin(), "ETH");
    EXPECT_EQ(f.service->phase().kind, ExecutionPhase::Case::unknown);
    EXPECT_EQ(f.service->detail(), "An order sent before the app closed has an unverified outcome. It is being looked "
                                   "up; check account orders and fills before trading again.");
    // The block has to survive the restart: the earlier order may have filled, and a second one
    // would double the position.
    EXPECT_FALSE(f.execute(f.intent()));
    ASSERT_TRUE(runUntilHeld(f, *lookupHold));
    {
        std::lock_guard lock(f.mutex);
        ASSERT_EQ(f.statusRequests.size(), 1u);
        EXPECT_EQ(f.statusRequests.back()["type"].string(), "orderStatus");
        EXPECT_EQ(f.statusRequests.back()["user"].string(), kOwner);
        // The client id comes from the marker on disk, the only thing the two services share.
        EXPECT_EQ(f.statusRequests.back()["oid"].string(), clientID);
    }
    lookupHold->release();
    ASSERT_TRUE(lookupsSettle(f, 1));
    EXPECT_FALSE(f.service->unresolvedClientID());
    // The status reply says "filled" without size or price, so the phase holds empty strings.
    EXPECT_EQ(f.service->phase(), ExecutionPhase::filled("", ""));
    EXPECT_EQ(FileSettingsStore(folder.path()).string(kPendingOrderKey), std::nullopt);
    EXPECT_TRUE(f.execute(f.intent()));
}

TEST(ExecutionServiceDurability, AnOrderTheVenueDoesNotKnowStaysBlockedUntilTheTraderAcknowledgesIt) {
    OrderRunSettings folder;
    ExecutionFixture f;
    {
        ExecutionService::Options options;
        options.preferences = folder.open();
        f.make(std::move(options));
    }
    f.scriptExchange("order", dropped());
    EXPECT_TRUE(f.execute(f.intent()));
    restart(f, folder);
    // The fixture's own answer to a lookup is that the order is unknown. At this point that
    // settles nothing, since the venue may not have recorded it yet.
    ASSERT_TRUE(lookupsSettle(f, 1));
    EXPECT_EQ(f.service->detail(), "Not yet found. Wait and check again; this does not prove the order was rejected.");
    ASSERT_TRUE(f.service->unresolvedClientID());
    EXPECT_FALSE(f.execute(f.intent()));

    // The status view offers the acknowledgement; pressing it clears the order and its marker.
    ExecutionStatusView view([] { return 0.0; }, [] {}, ColorScheme::light, ColorSchemeContrast::standard, 1);
    // The service is looked up through the fixture when the button is pressed, not when the action
    // is set.
    view.setAcknowledgeAction([&] { f.service->acknowledgeUnresolved(); });
    // The view shows the status it was last given and does not follow the service, so it is set
    // again after the acknowledgement before the button is checked.
    view.setStatus(ExecutionStatus::of(*f.service));
    ASSERT_TRUE(view.acknowledgeButton()->isVisibleTo(&view));
    EXPECT_EQ(view.acknowledgeButton()->text().toStdString(), "I checked the account's orders and fills");
    // A real click, so the test covers the path from the button through the view's action to the
    // service.
    QTest::mouseClick(view.acknowledgeButton(), Qt::LeftButton);
    EXPECT_FALSE(f.service->unresolvedClientID());
    EXPECT_EQ(f.service->phase(), ExecutionPhase::idle);
    EXPECT_EQ(FileSettingsStore(folder.path()).string(kPendingOrderKey), std::nullopt);
    view.setStatus(ExecutionStatus::of(*f.service));
    EXPECT_FALSE(view.acknowledgeButton()->isVisibleTo(&view));
    // No more lookups, and a new order goes out.
    f.session.clock->advance(300s, [&] { f.session.loop.poll(); });
    EXPECT_EQ(f.statusLookups(), 1u);
    EXPECT_TRUE(f.execute(f.intent()));
    EXPECT_EQ(f.service->phase(), ExecutionPhase::resting(12));
}

TEST(ExecutionServiceDurability, ADamagedMarkerBlocksUntilAcknowledgedWithNothingToLookUp) {
    OrderRunSettings folder;
    // A JSON text cut off in the middle, as a damaged file might hold. It is stored before the
    // restart, so the new service finds it as it starts.
    folder.open()->setString(kPendingOrderKey, "{\"cloid\":");
    ExecutionFixture f;
    restart(f, folder);
    // The id is present but empty, which differs from having none: some order is unresolved, but
    // which one cannot be told.
    EXPECT_EQ(f.service->unresolvedClientID(), std::string());
    EXPECT_EQ(f.service->detail(), "A record of an order sent before the app closed could not be read. Check account "
                                   "orders and fills before trading again.");
    // A lookup needs an id, so no check is asked for, and two minutes of virtual time bring none.
    // Only the acknowledgement can end the block.
    EXPECT_FALSE(f.service->needsStatusVerification());
    EXPECT_FALSE(f.execute(f.intent()));
    f.session.clock->advance(120s, [&] { f.session.loop.poll(); });
    EXPECT_EQ(f.statusLookups(), 0u);
    f.service->acknowledgeUnresolved();
    EXPECT_FALSE(f.service->unresolvedClientID());
    EXPECT_EQ(FileSettingsStore(folder.path()).string(kPendingOrderKey), std::nullopt);
    EXPECT_TRUE(f.execute(f.intent()));
}

TEST(ExecutionServiceUnverified, UnknownOidAMinutePastTheExpirySettlesAsNotPlaced) {
    ExecutionFixture f;
    f.scriptExchange("order", dropped());
    EXPECT_TRUE(f.execute(f.intent()));
    // The expiry is kept with the unresolved order. Past it the venue no longer accepts the order,
    // which is what allows an unknown id to count as not placed.
    ASSERT_TRUE(f.service->unresolvedExpiresAfter());
    const auto expiry = static_cast<std::int64_t>(*f.service->unresolvedExpiresAfter());

    // Here 59 seconds after the expiry are too few and below 61 are enough. The margin leaves the
    // venue time to record an order accepted at the last moment.
    f.session.clock->setWallMilliseconds(expiry + 59'000);
    f.session.run(f.service->reconcile());
    EXPECT_TRUE(f.service->unresolvedClientID());
    EXPECT_FALSE(f.execute(f.intent()));

    f.session.clock->setWallMilliseconds(expiry + 61'000);
    f.session.run(f.service->reconcile());
    EXPECT_FALSE(f.service->unresolvedClientID());
    EXPECT_EQ(f.service->phase().kind, ExecutionPhase::Case::failed);
    EXPECT_EQ(f.service->detail(), "The order was not placed: it expired before the exchange recorded it.");
    // The reply uses order 13 so that the result of the new order cannot be mistaken for that of
    // the expired one.
    f.scriptExchange("order", HTTPTestReply::json(
                                  R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":13}}]}}})"));
    EXPECT_TRUE(f.execute(f.intent()));
    EXPECT_EQ(f.service->phase(), ExecutionPhase::resting(13));
}

TEST(ExecutionServiceUnverified, LookupsByIdAndStaleReplies) {
    ExecutionFixture f(false);
    auto& s = *f.service;
    // An id above the signed range is never sent.
    ExecutionAccess::setTracked(s, TrackedOrder(kOwner, "ETH", 1ULL << 63, OrderLifecycle::open()));
    // A tracked order is looked up only while the phase is `unknown`, so without this line the
    // absence of a request would prove nothing about the id.
    ExecutionAccess::setPhase(s, ExecutionPhase::unknown("x"));
    f.session.run(s.reconcile());
    EXPECT_EQ(f.statusLookups(), 0u);

    // By id, as a number; a reply held past a newer account record is dropped.
    ExecutionAccess::setTracked(s, TrackedOrder(kOwner, "ETH", 12, OrderLifecycle::open()));
    auto hold = f.hold("orderStatus");
    // The held reply reports "canceled" at time 3. The account record that overtakes it says
    // "filled" at time 5.
    f.scriptInfo("orderStatus", R"({"status":"order","order":{"order":{"oid":12,"coin":"ETH"},"status":"canceled","statusTimestamp":3}})");
    auto lookup = f.start(s.reconcile());
    ASSERT_TRUE(runUntilHeld(f, *hold));
    EXPECT_TRUE(s.checkingStatus());
    s.observeAccount(kOwner, SharedList<JSONValue>(std::vector<JSONValue>{JSONValue::parse(
                                 R"({"order":{"oid":12,"coin":"ETH"},"status":"filled","statusTimestamp":5})")}),
                     {});
    // The newer record answers the question the lookup was asking, so the check ends at once
    // although its request is still open.
    EXPECT_FALSE(s.checkingStatus());
    hold->release();
    ASSERT_TRUE(f.session.loop.runUntil([&] { return lookup.isFinished(); }));
    // The late reply has arrived by now. Had it been applied, a filled order would be shown as
    // canceled.
    EXPECT_EQ(s.trackedOrder()->status(), OrderLifecycle::filled());
    EXPECT_EQ(s.phase(), ExecutionPhase::filled("", ""));
    std::lock_guard lock(f.mutex);
    ASSERT_EQ(f.statusRequests.size(), 1u);
    EXPECT_EQ(f.statusRequests[0]["oid"].int64(), 12);
}

// MARK: Wallet signing (no session: cancels)

OpenOrder restingOrder(std::int64_t oid = 12, std::string coin = "ETH") {
    OpenOrder o;
    o.coin = std::move(coin);
    o.limitPx = "3000";
    o.sz = "1";
    o.side = "B";
    o.oid = oid;
    return o;
}

TEST(ExecutionServiceSigning, WalletSignedCancelAndItsNonces) {
    ExecutionFixture f(false);
    // Virtual time stands still unless a test moves it, so the first nonce can be compared with
    // this value exactly.
    const auto wall = static_cast<std::uint64_t>(f.session.clock->wallMilliseconds());
    f.session.run(f.service->cancel(restingOrder(), test::ethPerp(), kOwner));
    EXPECT_EQ(f.service->phase(), ExecutionPhase::canceled);
    EXPECT_EQ(f.service->detail(), "Cancellation acknowledged by the exchange.");
    EXPECT_EQ(f.service->trackedOrder()->status(), OrderLifecycle::canceled("Cancellation acknowledged"));
    EXPECT_EQ(f.wallet.lastActionNonce(), wall);
    ASSERT_EQ(f.wallet.summaries.size(), 1u);
    EXPECT_EQ(f.wallet.summaries[0], "Cancel order 12\n" + test::ethPerp().title() + " · 1 at 3000\nNetwork: mainnet");
    // Within the same millisecond the next nonce is the last plus one.
    f.session.run(f.service->cancel(restingOrder(), test::ethPerp(), kOwner));
    EXPECT_EQ(f.wallet.lastActionNonce(), wall + 1);
    EXPECT_EQ(f.recoveredSigners(), (std::vector<std::string>{kOwner, kOwner}));
    // Another coin than the market's: nothing.
    f.session.run(f.service->cancel(restingOrder(12, "BTC"), test::ethPerp(), kOwner));
    EXPECT_EQ(f.postedActions().size(), 2u);
}

TEST(ExecutionServiceSigning, RefusedSignatures) {
    // Each case fails in the signing step, two before the wallet's answer is of any use and two
    // after it has signed. In all of them nothing may reach the venue.
    const struct {
        const char* name;
        std::function<void(ExecutionFixture&)> arrange;
        std::string failure;
    } cases[] = {
        {"approval at the expiry",
         [](ExecutionFixture& f) {
             // The approval is valid for 120,000 ms. Moving the clock by exactly that much while
             // the wallet signs shows that the last instant already counts as expired.
             f.wallet.onSign = [&f] { f.session.clock->setWallMilliseconds(f.session.clock->wallMilliseconds() + 120'000); };
         },
         "Wallet approval expired"},
        {"another signer", [](ExecutionFixture& f) { f.wallet.signingKey = test::testKey(3); },
         "Signature does not match the connected wallet"},
        {"last nonce past the bound", [](ExecutionFixture& f) { f.wallet.nonce = ActionNonce(18'446'744'073'709'431'615ULL); },
         "Signing clock is outside the supported range."},
        {"clock before 1970", [](ExecutionFixture& f) { f.session.clock->setWallMilliseconds(-5); },
         "Signing clock is outside the supported range."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecutionFixture f(false);
        c.arrange(f);
        f.session.run(f.service->cancel(restingOrder(), test::ethPerp(), kOwner));
        EXPECT_EQ(f.service->phase(), ExecutionPhase::failed(c.failure));
        EXPECT_TRUE(f.postedActions().empty());
    }
    // The last nonce at the bound is still accepted.
    ExecutionFixture f(false);
    f.wallet.nonce = ActionNonce(18'446'744'073'709'431'614ULL);
    // A time of 1 lies far below the last nonce, so the next one comes from the last plus one and
    // not from the clock.
    f.session.clock->setWallMilliseconds(1);
    // Checked inside the wallet's callback, because the nonce is already taken by the time the
    // signature is asked for. The count of signatures below proves that the callback ran.
    f.wallet.onSign = [&f] { EXPECT_EQ(f.wallet.lastActionNonce(), 18'446'744'073'709'431'615ULL); };
    f.session.run(f.service->cancel(restingOrder(), test::ethPerp(), kOwner));
    EXPECT_EQ(f.wallet.signs, 1);
}

TEST(ExecutionServiceCancel, UnverifiedRepliesLeaveTheOrderToCheck) {
    // One cancel expects exactly one status, and that one a success or an error. Two statuses, a
    // resting order, a server error and a lost connection all leave open whether the order was
    // canceled.
    const struct {
        const char* name;
        HTTPTestReply reply;
    } cases[] = {
        {"two statuses", HTTPTestReply::json(R"({"status":"ok","response":{"type":"cancel","data":{"statuses":["success","success"]}}})")},
        {"a resting status", HTTPTestReply::json(R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"resting":{"oid":12}}]}}})")},
        {"HTTP 500", HTTPTestReply::json("{}", 500)},
        {"dropped", dropped()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecutionFixture f(false);
        f.scriptExchange("cancel", c.reply);
        f.session.run(f.service->cancel(restingOrder(), test::ethPerp(), kOwner));
        EXPECT_EQ(f.service->phase().kind, ExecutionPhase::Case::unknown);
        EXPECT_EQ(f.service->detail(), "Check the order status before retrying cancellation.");
        // The order stays tracked by its id with an unrecognized status. Together with the phase
        // `unknown` this lets a lookup find out what became of it.
        EXPECT_EQ(f.service->trackedOrder()->status(), OrderLifecycle::unrecognized("Cancellation response unverified"));
        EXPECT_TRUE(f.service->needsStatusVerification());
    }
    ExecutionFixture f(false);
    // An error in the status is a clear refusal, so the cancel fails with the venue's words and
    // leaves nothing to check.
    f.scriptExchange("cancel", HTTPTestReply::json(R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"error":"Order was never placed"}]}}})"));
    f.session.run(f.service->cancel(restingOrder(), test::ethPerp(), kOwner));
    EXPECT_EQ(f.service->phase(), ExecutionPhase::failed("Order was never placed"));
    EXPECT_FALSE(f.service->trackedOrder());
}

// MARK: Leverage update

LeverageAdjustment adjustment(ExecutionFixture& f, std::string type, std::int64_t value) {
    // Each call makes a new id, so a test that later dismisses its adjustment has to keep the
    // value. The wallet must be connected, as its connection is dereferenced; the leverage given
    // is the one the editor started from.
    return LeverageAdjustment{randomUUID(), test::ethPerp(), *f.session.wallet.current, Leverage(std::move(type), value, std::nullopt)};
}

TEST(ExecutionServiceLeverage, WalletSignedUpdateWithItsSummaryAndDetail) {
    ExecutionFixture f(false);
    // The account reports isolated 3×, the same as the adjustment passed below, so the update
    // starts from values that agree.
    f.assetType = "isolated";
    f.assetLeverage = 3;
    const std::string title = test::ethPerp().title();
    EXPECT_TRUE(f.session.run(f.service->updateLeverage(adjustment(f, "isolated", 3), 5, [] { return true; })));
    EXPECT_EQ(f.service->phase(), ExecutionPhase::leverageUpdated(5));
    EXPECT_EQ(f.service->detail(), title + " · 5× · Isolated");
    ASSERT_EQ(f.wallet.summaries.size(), 1u);
    EXPECT_EQ(f.wallet.summaries[0], "Set " + title + " leverage to 5× · Isolated");
    EXPECT_EQ(types(f.postedActions()), std::vector<std::string>{"updateLeverage"});
    EXPECT_EQ(JSONValue::parse(f.postedActions()[0])["isCross"].bool_(), false);
    // Already at the value: nothing signed or posted.
    EXPECT_TRUE(f.session.run(f.service->updateLeverage(adjustment(f, "isolated", 5), 5, [] { return true; })));
    EXPECT_EQ(f.wallet.signs, 1);
    // Out of range.
    EXPECT_FALSE(f.session.run(f.service->updateLeverage(adjustment(f, "isolated", 5), 26, [] { return true; })));
    EXPECT_EQ(f.service->phase(), ExecutionPhase::failed("Choose leverage between 1× and 25×."));
}

TEST(ExecutionServiceLeverage, TheVenuesAnswerDecidesBetweenFailedAndUnverified) {
    const std::string unverified =
        "The leverage update response was not verified. Refresh current leverage before trying again.";
    // A refusal in the venue's own words is final. A reply of another type and a lost connection
    // do not say whether the leverage changed, so they ask for a refresh instead of reporting a
    // failure.
    const struct {
        const char* name;
        HTTPTestReply reply;
        ExecutionPhase::Case kind;
        std::string text;    // the phase's text
        std::string detail;
    } cases[] = {
        {"err", HTTPTestReply::json(R"({"status":"err","response":"Leverage too high for position"})"),
         ExecutionPhase::Case::failed, "Leverage too high for position", "Leverage too high for position"},
        {"not default", HTTPTestReply::json(R"({"status":"ok","response":{"type":"order"}})"),
         ExecutionPhase::Case::leverageUnverified, "", unverified},
        {"dropped", dropped(), ExecutionPhase::Case::leverageUnverified, "", unverified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExecutionFixture f(false);
        f.scriptExchange("updateLeverage", c.reply);
        EXPECT_FALSE(f.session.run(f.service->updateLeverage(adjustment(f, "cross", 10), 5, [] { return true; })));
        EXPECT_EQ(f.service->phase().kind, c.kind);
        // An empty `text` in the table means that this case makes no claim about the phase's text.
        if (!c.text.empty()) { EXPECT_EQ(f.service->phase().text, c.text); }
        EXPECT_EQ(f.service->detail(), c.detail);
        EXPECT_EQ(f.postedActions().size(), 1u);  // posted once, never again
        // An unverified update blocks nothing: another one may start.
        EXPECT_FALSE(f.service->busy());
        EXPECT_FALSE(f.service->unresolvedClientID());
    }
}

TEST(ExecutionServiceLeverage, ACallerNoLongerCurrentWhileTheWalletApprovesPostsNothing) {
    ExecutionFixture f(false);
    OneShot<Unit> approval;
    // The wallet waits on this one-shot before it signs, so the test decides when the approval
    // arrives.
    f.wallet.hold = approval;
    bool current = true;
    // Starts as true so that the false expected at the end can only come from the call.
    bool result = true;
    const auto a = adjustment(f, "cross", 10);
    auto handle = TaskHandle::spawn(f.session.loop.executor(), [&]() -> Task<void> {
        result = co_await f.service->updateLeverage(a, 5, [&] { return current; });
    });
    // Waits until the wallet has been asked. Changing `current` earlier would test a check before
    // the prompt and not the one after the approval.
    ASSERT_TRUE(f.session.loop.runUntil([&] { return f.wallet.signs == 1; }));
    current = false;  // the editor moved on while the wallet was asking
    approval.complete(Unit{});
    ASSERT_TRUE(f.session.loop.runUntil([&] { return handle.isFinished(); }));
    EXPECT_FALSE(result);
    EXPECT_EQ(f.service->phase().kind, ExecutionPhase::Case::failed);
    EXPECT_EQ(f.service->detail(), "Leverage adjustment canceled.");
    EXPECT_TRUE(f.postedActions().empty());
    EXPECT_FALSE(f.service->busy());
}

TEST(ExecutionServiceLeverage, ReadsOfFifteenSecondsAreStale) {
    const struct {
        double took;
        bool updated;
    } cases[] = {{14.9, true}, {15, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.took);
        ExecutionFixture f(false);
        // A clock of the test's own for when data was received. The read itself moves it by
        // `took`, so the data seems to have needed that long to arrive.
        double receipt = 100;
        auto operations = std::make_shared<LeverageUpdateOperations>();
        // A coroutine lambda reads its captures from the closure, which must therefore live until
        // the read ends; `operations` keeps it alive through the options. `c` is copied, while
        // `receipt` is shared with the clock below.
        operations->read = [&f, &receipt, c](std::string address, Market market) -> Task<ActiveAssetData> {
            receipt += c.took;
            co_return ActiveAssetData::fromJSON(JSONValue::parse(f.assetReply(address, market.coin)));
        };
        ExecutionService::Options options;
        options.leverageOperations = operations;
        options.receiptClock = [&receipt] { return receipt; };
        f.make(std::move(options));
        // At 14.9 seconds the read is still used, and at exactly 15 it is stale. The refusal comes
        // before the post, so the venue sees nothing.
        EXPECT_EQ(f.session.run(f.service->updateLeverage(adjustment(f, "cross", 10), 5, [] { return true; })), c.updated);
        if (!c.updated) {
            EXPECT_EQ(f.service->phase(), ExecutionPhase::failed("Leverage data is stale. Refresh and try again."));
            EXPECT_TRUE(f.postedActions().empty());
        }
    }
}

TEST(ExecutionServiceLeverage, DismissalWhileTheWalletApprovesCancelsButNotWhileSubmitting) {
    {
        ExecutionFixture f(false);
        OneShot<Unit> approval;
        f.wallet.hold = approval;
        const auto a = adjustment(f, "cross", 10);
        bool result = true;
        auto handle = TaskHandle::spawn(f.session.loop.executor(), [&]() -> Task<void> {
            result = co_await f.service->updateLeverage(a, 5, [] { return true; });
        });
        ASSERT_TRUE(f.session.loop.runUntil([&] { return f.wallet.signs == 1; }));
        EXPECT_EQ(f.service->phase(), ExecutionPhase::wallet);
        // A dismissal counts only with the id of the running adjustment, so an editor that closes
        // late cannot cancel the update of another.
        f.service->cancelLeverageUpdate(randomUUID());  // another editor's: nothing
        EXPECT_EQ(f.service->phase(), ExecutionPhase::wallet);
        f.service->cancelLeverageUpdate(a.id);
        EXPECT_EQ(f.service->phase(), ExecutionPhase::canceled);
        EXPECT_EQ(f.service->detail(), "Leverage adjustment canceled.");
        // The approval comes after the dismissal. The resumed call must neither post nor replace
        // the phase `canceled` with a result of its own.
        approval.complete(Unit{});
        ASSERT_TRUE(f.session.loop.runUntil([&] { return handle.isFinished(); }));
        EXPECT_FALSE(result);
        EXPECT_EQ(f.service->phase(), ExecutionPhase::canceled);
        EXPECT_TRUE(f.postedActions().empty());
    }
    {
        ExecutionFixture f(false);
        // The venue holds the reply, so the dismissal arrives while the post is on its way.
        auto hold = f.hold("updateLeverage");
        const auto a = adjustment(f, "cross", 10);
        bool result = false;
        auto handle = TaskHandle::spawn(f.session.loop.executor(), [&]() -> Task<void> {
            result = co_await f.service->updateLeverage(a, 5, [] { return true; });
        });
        ASSERT_TRUE(runUntilHeld(f, *hold));
        EXPECT_EQ(f.service->phase(), ExecutionPhase::submitting);
        // The action has left and cannot be taken back, so the dismissal is ignored. Showing it as
        // canceled would be wrong, because the venue goes on to accept the update.
        f.service->cancelLeverageUpdate(a.id);
        EXPECT_EQ(f.service->phase(), ExecutionPhase::submitting);
        hold->release();
        ASSERT_TRUE(f.session.loop.runUntil([&] { return handle.isFinished(); }));
        EXPECT_TRUE(result);
        EXPECT_EQ(f.service->phase(), ExecutionPhase::leverageUpdated(5));
    }
}

} // namespace
} // namespace veltrane
