// The builder-fee approval service against a loopback HTTPS venue that answers the approved maximum and
// the exchange endpoint (it recovers the signer of a posted approval and refuses any other), a wallet
// signing with a known key, and a manual wall clock.

#include "VeltraneApp/execution/BuilderFeeService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeltraneApp/execution/BuilderFeeEstimateCaption.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/TypedDataDigest.h"
#include "VeltraneCore/signing/TypedDataSigner.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/LoopbackVenueAPI.h"
#include "tests/support/StandInMainExecutor.h"
#include "tests/support/TestCertificates.h"
#include "VeltraneCore/text/l10n/BuilderFees.h"
#include "VeltraneCore/wallet/ActionNonce.h"
#include "tests/app/QuietWorkspaceWallet.h"

namespace veltrane {
namespace {

using test::HTTPTestHold;
using test::HTTPTestReply;
using test::HTTPTestRequest;
using test::HTTPTestServer;
using test::TestCertificateAuthority;
using State = BuilderFeeService::State;

const std::string kBuilder = "0x1111111111111111111111111111111111111111";
constexpr std::int64_t kFee = 10;

// Gives a 32-byte big-endian private key whose only nonzero byte is the last, so key(7) is the
// scalar 7. Different arguments give different addresses, and 0 must not be passed because zero is
// not a valid private key.
Bytes key(std::uint8_t last) {
    Bytes k(32, 0);
    k[31] = last;
    return k;
}

// A wallet holding a known key that signs whatever typed data it is shown, and counts the requests.
class KeySigner final : public TypedDataSigner {
public:
    // key_ is built from a span over secret_, so secret_ has to stay declared first: members are
    // initialised in declaration order, and swapping them would read a vector that does not exist
    // yet.
    explicit KeySigner(std::uint8_t last) : secret_(key(last)), key_(std::span<const std::uint8_t>(secret_)) {}

    Task<WalletSignature> signTypedData(JSONValue typedData, WalletConnection, std::string) override {
        // The count goes up and onSign runs before the signature is made. A test can therefore
        // move the clock or change the venue's answer at the moment the wallet is being asked, and
        // the service sees the change once the signature returns. The connection passed in is
        // ignored, so the key signs even when another address is connected.
        ++calls;
        if (onSign) onSign();
        co_return key_.sign(TypedDataDigest::digest(typedData));
    }

    const std::string& address() const { return key_.address(); }

    int calls = 0;
    std::function<void()> onSign;

private:
    Bytes secret_;
    EphemeralSigningKey key_;
};

// The wallet as the service reaches it: a connection, a link that can be down, and the nonce.
struct TestWallet final : test::QuietWorkspaceWallet {
    const std::optional<WalletConnection>& connection() const override { return current; }
    Task<void> validateConnection(WalletConnection connection) override {
        connection.requireCurrent(current);
        if (linkDown) throw WalletError::invalid("Wallet link is down");
        co_return;
    }
    std::uint64_t lastActionNonce() const override { return nonce.last(); }
    // The nonce is stored as it is handed out, so lastActionNonce() called from onSign shows
    // whether the service advanced it before asking for a signature.
    std::uint64_t advanceActionNonce(std::int64_t start) override { return nonce.next(start); }

    std::optional<WalletConnection> current;
    bool linkDown = false;
    ActionNonce nonce;
};

struct FeeFixture {
    explicit FeeFixture(std::optional<BuilderFee> fee = BuilderFee::make(kBuilder, kFee)) {
        // The handler captures this and reads the fixture's scripted replies, so the fixture must
        // stay at one address. What the handler shares with the test body is reached through the
        // mutex in setApproved(), postCount() and readCount().
        venue.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
        api = test::loopbackVenueAPI(venue, clock);
        wallet.current = WalletConnection::make(signer->address(), 42161, randomUUID());
        BuilderFeeService::Options options;
        options.main = loop.executor();
        options.clock = clock;
        options.frames = &frames;
        service = std::make_unique<BuilderFeeService>(fee, NetworkEnvironment::mainnet, wallet,
                                                      BuilderFeeService::Operations::venue(api, signer), options);
    }

    ~FeeFixture() {
        // The service goes first, while tasks may still be in flight. The next check then proves
        // that every spawned operation ends even when its service is already gone.
        service.reset();
        EXPECT_EQ(test::runTasksToEnd(loop, tasks), "") << "still running";
        // The loop is only held by reference and is not destroyed with the fixture, so work still
        // queued is run here, while the members it may use exist.
        loop.poll();
    }

    HTTPTestReply answer(const HTTPTestRequest& request) {
        const JSONValue body = JSONValue::parse(request.body);
        // Held only while the reply is chosen. A reply under a hold is returned first and waits
        // outside this lock, which is why a test can call setApproved() while a request is being
        // held.
        std::lock_guard lock(mutex);
        if (request.target.ends_with("/exchange")) {
            // Counted before the outcome is decided, so refused posts and dropped connections
            // count too. A scripted exchangeReply then skips the signer check and leaves the
            // approved maximum as it was, whatever applyApproval says.
            ++posts;
            if (exchangeReply) return *exchangeReply;
            // The venue takes an approval only from its owner.
            const JSONValue& action = body["action"];
            // The approval is rebuilt from the connected address, its chain and the posted builder
            // and nonce. If the service signed other values than it posted, the digest would
            // differ and another address would be recovered.
            const BuilderFeeApproval approval = BuilderFeeApproval::make(
                wallet.current->address(), std::string(action["builder"].string().value_or("")), kFee,
                wallet.current->chainID(), static_cast<std::uint64_t>(body["nonce"].int64().value_or(0)),
                NetworkEnvironment::mainnet);
            const WalletSignature signature{std::string(body["signature"]["r"].string().value_or("")),
                                            std::string(body["signature"]["s"].string().value_or("")),
                                            static_cast<std::uint64_t>(body["signature"]["v"].int64().value_or(0))};
            if (EthereumSigning::recover(signature, approval.digest()) != approval.owner) {
                return HTTPTestReply::json(R"({"status":"err","response":"bad signer"})");
            }
            // Acknowledging and applying are separate: with applyApproval false the venue still
            // answers ok while later reads stay below the fee. The text is kFee written as JSON
            // and has to change along with it.
            if (applyApproval) approved = "10";
            return HTTPTestReply::json(R"({"status":"ok","response":{"type":"default"}})");
        }
        const std::string type(body["type"].string().value_or(""));
        if (type == "maxBuilderFee") {
            ++reads;
            // The text is sent as the whole body without checks, so a test can answer with
            // malformed values such as {} or 5.0. It is taken when the request arrives, so a later
            // setApproved() does not alter a reply already held.
            HTTPTestReply reply = HTTPTestReply::json(approved);
            if (readHold) {
                reply = HTTPTestReply::held(readHold, reply);
                // The hold serves one read only. A second overlapping read would be answered at
                // once and raise the count, which is how a test can tell that two refreshes shared
                // one request.
                readHold.reset();
            }
            return reply;
        }
        // Account reads get a fixed account with no positions, and they do not count as approval
        // reads.
        if (type == "clearinghouseState") {
            return HTTPTestReply::json(
                R"({"assetPositions":[],"marginSummary":{"accountValue":"1000","totalMarginUsed":"0","totalNtlPos":"0"},"withdrawable":"1000","time":7})");
        }
        if (type == "userAbstraction") return HTTPTestReply::json(R"("default")");
        return HTTPTestReply::json("null", 404);
    }

    template <class T>
    std::shared_ptr<std::optional<T>> start(std::function<Task<T>()> f) {
        // The result is shared between the task and the test and stays empty until the operation
        // returns. An operation that ends with an exception leaves it empty.
        auto result = std::make_shared<std::optional<T>>();
        tasks.emplace_back("operation", TaskHandle::spawn(loop.executor(), [f, result]() -> Task<void> {
                               *result = co_await f();
                           }));
        return result;
    }
    bool authorize() {
        auto result = start<bool>([this] { return service->authorizeIfNeeded(); });
        EXPECT_TRUE(settle());
        // False covers both a run that returned false and one that never produced a value, so
        // tests also check the state and detail to tell why it failed.
        return result->value_or(false);
    }
    void refresh() {
        tasks.emplace_back("refresh", TaskHandle::spawn(loop.executor(), [this] { return service->refresh(); }));
        EXPECT_TRUE(settle());
    }
    // "" when the operation passed, else its error's text.
    std::string outcome(std::function<Task<void>()> f) {
        // The placeholder keeps a task that never finished from looking like a pass. It becomes
        // empty only after the awaited operation has returned.
        auto error = std::make_shared<std::string>("<not run>");
        tasks.emplace_back("check", TaskHandle::spawn(loop.executor(), [f, error]() -> Task<void> {
                               try {
                                   co_await f();
                                   *error = "";
                               } catch (const std::exception& e) {
                                   *error = e.what();
                               }
                           }));
        EXPECT_TRUE(settle());
        return *error;
    }
    // Runs the loop until the spawned tasks end. The helper returns text about tasks still
    // running, so empty text means that all have finished.
    bool settle() { return test::runTasksToEnd(loop, tasks).empty(); }
    int postCount() {
        std::lock_guard lock(mutex);
        return posts;
    }
    int readCount() {
        std::lock_guard lock(mutex);
        return reads;
    }
    void setApproved(std::string value) {
        std::lock_guard lock(mutex);
        approved = std::move(value);
    }

    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    // Time moves only when a test sets it, which makes nonces and signature ages exact to the
    // millisecond.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000);
    std::mutex mutex;
    // Raw JSON text, not a number. It starts below kFee, so by default authorizeIfNeeded() has to
    // ask the wallet.
    std::string approved = "0";
    bool applyApproval = true;
    std::optional<HTTPTestReply> exchangeReply;
    std::shared_ptr<HTTPTestHold> readHold;
    int posts = 0;
    int reads = 0;
    HTTPTestServer venue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    std::shared_ptr<VeltraneAPI> api;
    std::shared_ptr<KeySigner> signer = std::make_shared<KeySigner>(7);
    TestWallet wallet;
    FrameChanges frames;
    std::unique_ptr<BuilderFeeService> service;
    std::vector<std::pair<std::string, TaskHandle>> tasks;
};

// The reply must be a JSON integer, and 1000 is still accepted while 1001 is not. 10 equals the
// configured fee and is enough, so coverage is at or above the fee. Malformed replies end in
// unavailable rather than required: a failed check is not taken for a missing approval.
TEST(BuilderFeeService, OnlyAnIntegerFromZeroToOneThousandIsAnApprovedMaximum) {
    struct Case {
        const char* reply;
        bool accepted;
    };
    const Case cases[] = {{"1000", true}, {"10", true}, {"1001", false}, {"-1", false},
                          {"5.0", false}, {R"("5")", false}, {"{}", false}};
    for (const auto& c : cases) {
        FeeFixture f;
        f.setApproved(c.reply);
        f.refresh();
        if (c.accepted) {
            EXPECT_EQ(f.service->state(), State::ready) << c.reply;
            EXPECT_TRUE(f.service->ready(f.wallet.current)) << c.reply;
            EXPECT_EQ(f.service->detail(), std::nullopt) << c.reply;
        } else {
            EXPECT_EQ(f.service->state(), State::unavailable) << c.reply;
            EXPECT_EQ(f.service->detail(), "Fee approval could not be checked. Try again.") << c.reply;
            EXPECT_FALSE(f.service->ready(f.wallet.current)) << c.reply;
        }
        EXPECT_FALSE(f.service->checking()) << c.reply;
    }
}

TEST(BuilderFeeService, OverlappingRefreshesShareOneReadAndReadinessNeedsTheSameConnection) {
    FeeFixture f;
    f.setApproved("10");
    f.readHold = std::make_shared<HTTPTestHold>();
    // answer() resets f.readHold once it has used it, so the test keeps its own reference to
    // release the reply later.
    auto hold = f.readHold;
    f.tasks.emplace_back("first", TaskHandle::spawn(f.loop.executor(), [&f] { return f.service->refresh(); }));
    f.tasks.emplace_back("second", TaskHandle::spawn(f.loop.executor(), [&f] { return f.service->refresh(); }));
    // The tasks run on this loop, so it has to be polled between short waits or the request might
    // never be sent. The wait gives up after 500 rounds of 10 ms, about five seconds.
    for (int i = 0; i < 500 && !hold->waitUntilHeld(1, std::chrono::milliseconds(10)); ++i) f.loop.poll();
    EXPECT_TRUE(f.service->checking());
    EXPECT_EQ(f.service->state(), State::checking);
    hold->release();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.readCount(), 1);
    EXPECT_TRUE(f.service->ready(f.wallet.current));

    // A reconnected wallet: same address and chain, another connection.
    const WalletConnection reconnected = WalletConnection::make(f.signer->address(), 42161, randomUUID());
    // Readiness belongs to one connection, not to an address: a new connection identifier alone is
    // enough to lose it.
    EXPECT_FALSE(f.service->ready(reconnected));
    EXPECT_FALSE(f.service->ready(std::nullopt));
    // The approval is dropped here even though wallet.current has not changed, so the service must
    // read again before it is ready.
    f.service->walletChanged();
    EXPECT_FALSE(f.service->ready(f.wallet.current));
    EXPECT_EQ(f.service->state(), State::idle);
}

TEST(BuilderFeeService, AnApprovalIsSignedWithAFreshNonceAndPostedByItsOwner) {
    FeeFixture f;
    // The last nonce is set 50 ms ahead of the clock. With now at 1,700,000,000,000 the last is
    // ...050, so last + 1 = ...051 wins over now. Using the clock alone would repeat or go below a
    // nonce already used.
    f.wallet.nonce = ActionNonce(f.clock->wallMilliseconds() + 50);
    std::uint64_t nonceWhenAsked = 0;
    f.signer->onSign = [&] { nonceWhenAsked = f.wallet.lastActionNonce(); };
    EXPECT_TRUE(f.authorize());
    EXPECT_EQ(f.signer->calls, 1);
    // max(last + 1, now), stored before the wallet was asked.
    EXPECT_EQ(nonceWhenAsked, static_cast<std::uint64_t>(f.clock->wallMilliseconds()) + 51);
    EXPECT_EQ(f.postCount(), 1);
    EXPECT_EQ(f.service->state(), State::ready);
    EXPECT_EQ(f.service->approvedLimit(), 10);
    EXPECT_FALSE(f.service->authorizing());
    EXPECT_TRUE(f.service->ready(f.wallet.current));

    // Covered now: nothing more is signed.
    EXPECT_TRUE(f.authorize());
    // The count staying at 1 shows that the second call returned true from the approval already in
    // place.
    EXPECT_EQ(f.signer->calls, 1);
}

TEST(BuilderFeeService, ASignedApprovalOlderThan119999MillisecondsIsNotPosted) {
    struct Case {
        std::int64_t elapsed;
        bool posted;
    };
    for (const Case c : {Case{119'999, true}, Case{120'000, false}}) {
        FeeFixture f;
        // The clock jumps while the wallet is signing, after the approval was prepared, so the
        // signature comes back exactly elapsed milliseconds old. At 119,999 it is posted, and one
        // millisecond more stops it.
        f.signer->onSign = [&] { f.clock->setWallMilliseconds(f.clock->wallMilliseconds() + c.elapsed); };
        EXPECT_EQ(f.authorize(), c.posted) << c.elapsed;
        EXPECT_EQ(f.postCount(), c.posted ? 1 : 0) << c.elapsed;
        if (!c.posted) {
            // Nothing was sent, so the state goes back to required and a new approval may be asked
            // for. It is not unverified, which is kept for posts whose effect is unknown.
            EXPECT_EQ(f.service->state(), State::required);
            EXPECT_EQ(f.service->detail(), L10n::BuilderFees::changedContext());
        }
    }
}

TEST(BuilderFeeService, ACoveringReadAfterSigningPostsNothing) {
    FeeFixture f;
    // The limit rises from 0 to 10 while the wallet is signing, as if approved elsewhere. The
    // service reads again before posting, finds the fee covered and succeeds without using the
    // signature.
    f.signer->onSign = [&] { f.setApproved("10"); };
    EXPECT_TRUE(f.authorize());
    EXPECT_EQ(f.signer->calls, 1);
    EXPECT_EQ(f.postCount(), 0);
    EXPECT_EQ(f.service->state(), State::ready);
}

// A clear rejection returns to required. An acknowledgement that a read does not confirm, or a
// lost connection, leaves it unknown whether the approval took effect, so both end in unverified.
TEST(BuilderFeeService, PostingOutcomes) {
    struct Case {
        const char* name;
        std::optional<HTTPTestReply> exchange;
        bool applies;
        State state;
        std::string detail;
    };
    HTTPTestReply dropped;
    // The request reaches the venue but no answer comes back, so the service cannot conclude that
    // the approval failed.
    dropped.mode = HTTPTestReply::Mode::dropConnection;
    const Case cases[] = {
        {"acknowledged, still below", std::nullopt, false, State::unverified, L10n::BuilderFees::unverified()},
        {"rejected", HTTPTestReply::json(R"({"status":"err","response":"no"})"), false, State::required,
         L10n::BuilderFees::approvalRejected()},
        {"connection dropped", dropped, false, State::unverified, L10n::BuilderFees::unverified()},
    };
    for (const auto& c : cases) {
        FeeFixture f;
        f.exchangeReply = c.exchange;
        f.applyApproval = c.applies;
        EXPECT_FALSE(f.authorize()) << c.name;
        EXPECT_EQ(f.service->state(), c.state) << c.name;
        EXPECT_EQ(f.service->detail(), c.detail) << c.name;
        if (c.state == State::unverified) {
            // No second approval until a read shows it applied.
            EXPECT_FALSE(f.authorize()) << c.name;
            // The second run ends without asking the wallet, since the first approval may still
            // take effect.
            EXPECT_EQ(f.signer->calls, 1) << c.name;
            EXPECT_EQ(f.service->detail(), L10n::BuilderFees::unverified()) << c.name;
        }
    }
}

TEST(BuilderFeeService, ASignatureOfAnotherKeyIsNotPosted) {
    FeeFixture f;
    // The connected address belongs to key 8 while the fixture's signer holds key 7. The post
    // count of 0 shows that the service itself compares signer and owner, before the venue could
    // refuse.
    f.wallet.current = WalletConnection::make(KeySigner(8).address(), 42161, randomUUID());
    EXPECT_FALSE(f.authorize());
    EXPECT_EQ(f.postCount(), 0);
    EXPECT_EQ(f.service->state(), State::required);
    EXPECT_EQ(f.service->detail(), "The fee authorization signature does not match the connected main wallet.");
}

TEST(BuilderFeeService, AClockBefore1970EndsTheRunBeforeTheWalletIsAsked) {
    FeeFixture f;
    // A negative time cannot serve as an unsigned nonce. Neither the signer count nor the stored
    // nonce moves, so the run ends before either is touched.
    f.clock->setWallMilliseconds(-1);
    EXPECT_FALSE(f.authorize());
    EXPECT_EQ(f.signer->calls, 0);
    EXPECT_EQ(f.wallet.lastActionNonce(), 0u);
    EXPECT_EQ(f.service->state(), State::required);
    EXPECT_EQ(f.service->detail(), L10n::BuilderFees::approvalRejected());
}

// Once the approval is on its way it cannot be taken back, so cancelling leaves the state at
// submitting and the run goes on to report the real result.
TEST(BuilderFeeService, CancellingWhileSubmittingChangesNothing) {
    FeeFixture f;
    auto hold = std::make_shared<HTTPTestHold>();
    f.exchangeReply = HTTPTestReply::held(hold, HTTPTestReply::json(R"({"status":"ok","response":{"type":"default"}})"));
    f.setApproved("0");
    auto result = f.start<bool>([&f] { return f.service->authorizeIfNeeded(); });
    for (int i = 0; i < 500 && !hold->waitUntilHeld(1, std::chrono::milliseconds(10)); ++i) f.loop.poll();
    ASSERT_EQ(f.service->state(), State::submitting);
    f.service->cancelAuthorization();
    EXPECT_EQ(f.service->state(), State::submitting);
    EXPECT_TRUE(f.service->authorizing());
    // A scripted exchange reply does not change the approved maximum, so the test raises it by
    // hand. This has to happen before the release, or the read that follows the post could still
    // see 0 and end in unverified.
    f.setApproved("10");
    hold->release();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(*result, true);
    EXPECT_EQ(f.service->state(), State::ready);
}

// Builds an order action whose entries keep the order in which they are added. The defaults give
// type, orders, grouping, builder; with last false the builder entry comes before grouping, which
// has the same content but another position.
WireValue order(bool withBuilder, std::string builder = kBuilder, std::uint64_t fee = kFee, bool last = true) {
    WireValue::Map entries{
        {"type", WireValue::string("order")},
        {"orders", WireValue::array({WireValue::map({{"a", WireValue::uint(0)},
                                                     {"b", WireValue::bool_(true)},
                                                     {"p", WireValue::string("100")},
                                                     {"s", WireValue::string("1")},
                                                     {"r", WireValue::bool_(false)}})})},
    };
    const WireValue::Entry entry{
        "builder", WireValue::map({{"b", WireValue::string(std::move(builder))}, {"f", WireValue::uint(fee)}})};
    if (withBuilder && !last) entries.push_back(entry);
    entries.push_back({"grouping", WireValue::string("na")});
    if (withBuilder && last) entries.push_back(entry);
    return WireValue::map(std::move(entries));
}

// Actions other than orders pass without a read of the approved maximum. An order is first
// compared with the configured builder, rate and position, and only a matching one costs a read.
TEST(BuilderFeeService, OrderActionsMustCarryExactlyTheConfiguredBuilderEntry) {
    FeeFixture f;
    f.setApproved("10");
    const std::string owner = f.signer->address();
    const std::string invalid = "The order's Builder fee does not match its signed action. Prepare a new preview.";
    struct Case {
        const char* name;
        WireValue action;
        std::string outcome;
        int reads;
    };
    const Case cases[] = {
        {"cancel", WireValue::map({{"type", WireValue::string("cancel")}}), "", 0},
        {"batch modify", WireValue::map({{"type", WireValue::string("batchModify")}}), "", 0},
        {"leverage", WireValue::map({{"type", WireValue::string("updateLeverage")}}), "", 0},
        {"no builder entry", order(false), invalid, 0},
        {"builder entry not last", order(true, kBuilder, kFee, false), invalid, 0},
        {"another builder", order(true, "0x2222222222222222222222222222222222222222"), invalid, 0},
        {"another rate", order(true, kBuilder, kFee + 1), invalid, 0},
        {"the configured entry", order(true), "", 1},
    };
    // A running total, because all cases share one fixture and its read counter. It reaches 1 only
    // at the last case, so each refusal before it is shown to happen without asking the venue.
    int reads = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(f.outcome([&] { return f.service->validateOrderAction(c.action, owner); }), c.outcome) << c.name;
        reads += c.reads;
        EXPECT_EQ(f.readCount(), reads) << c.name;
    }
    // The owner's letter case must match the connection's exactly.
    std::string upper = owner;
    // Starts at 2 to leave the 0x prefix as it is.
    for (std::size_t i = 2; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    EXPECT_EQ(f.outcome([&] { return f.service->validateForTrading(upper); }), L10n::BuilderFees::changedContext());
    // The earlier answer of 10 is not reused: validation reads again, and 9 is below the fee of
    // 10.
    f.setApproved("9");
    EXPECT_EQ(f.outcome([&] { return f.service->validateForTrading(owner); }), L10n::BuilderFees::approvalRequired());
}

// With no fee configured, authorization reports the configuration as invalid, while trading
// validation fails with the changed-context text. Callers therefore get different messages for the
// same missing fee.
TEST(BuilderFeeService, WithoutAFeeNothingIsReady) {
    FeeFixture f(std::nullopt);
    EXPECT_FALSE(f.service->ready(f.wallet.current));
    EXPECT_FALSE(f.authorize());
    EXPECT_EQ(f.service->state(), State::required);
    EXPECT_EQ(f.service->detail(), L10n::BuilderFees::invalidConfiguration());
    EXPECT_EQ(f.outcome([&] { return f.service->validateForTrading(f.signer->address()); }),
              L10n::BuilderFees::changedContext());
}

TEST(BuilderFeeService, TheEstimateCaptionStatesAmountAndRate) {
    OrderFeeEstimate estimate;
    EXPECT_EQ(BuilderFeeEstimateCaption::text(estimate, NumberFormattingStyle::commaDot), std::nullopt);
    // A fee of 100 is shown as 0.1%, so one unit is 0.001% and the kFee of 10 used elsewhere is
    // 0.01%. The amount comes from builderAmount and is padded to cents, 1.5 becoming $1.50.
    estimate.builder = BuilderFee::make(kBuilder, 100);
    estimate.builderAmount = Decimal::parse("1.5").value();
    EXPECT_EQ(BuilderFeeEstimateCaption::text(estimate, NumberFormattingStyle::commaDot),
              "Includes $1.50 VeltraneX fee (0.1%).");
}

} // namespace
} // namespace veltrane
