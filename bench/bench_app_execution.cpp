// The execution service's hot paths: one account tick over 2,000 history records and 2,000 fills while
// an order is tracked, and the local work of one session-signed order body (the place action with its
// client order id, the agent key's signature and the body's expiry read back).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "bench/RunOnContext.h"

#include "VeltraneApp/execution/ExecutionService.h"
#include "VeltraneCore/orders/ExchangeReceipt.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/signing/SavedTradingAuthorization.h"
#include "VeltraneCore/signing/TradingSession.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/app/QuietWorkspaceWallet.h"

namespace {

using namespace veltrane;

const std::string kOwner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";
constexpr std::uint64_t kChain = 42161;

using bench::run;

// Reports one fixed connection for kOwner on kChain, and its validation finishes at once, so the
// benchmark waits on no wallet.
struct Wallet final : test::QuietWorkspaceWallet {
    std::optional<WalletConnection> current = WalletConnection::make(kOwner, kChain, randomUUID());
    const std::optional<WalletConnection>& connection() const override { return current; }
    Task<void> validateConnection(WalletConnection) override { co_return; }
    std::uint64_t lastActionNonce() const override { return 0; }
    // Hands the start back unchanged and keeps no count: two calls with the same start give the
    // same nonce.
    std::uint64_t advanceActionNonce(std::int64_t start) override { return static_cast<std::uint64_t>(start); }
};

// The base address is on the loopback interface, so a request sent through this API would not
// leave the machine. It shares the caller's clock.
std::shared_ptr<VeltraneAPI> offlineAPI(std::shared_ptr<Clock> clock) {
    return VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(HTTPTransportOptions{}),
                               VeltraneAPI::Options{"https://127.0.0.1:9/", std::move(clock)});
}

// The order and both lists are prepared once. Each pass offers the same lists again, so from the
// second pass on the input holds nothing new.
void BM_ObserveAccount2000History2000Fills(benchmark::State& state) {
    // Nothing in this function runs the context, so work queued on it stays out of the
    // measurement.
    boost::asio::io_context io;
    auto clock = std::make_shared<ManualClock>();
    FrameChanges frames;
    Wallet wallet;
    IdleTradingSession session;
    ExecutionService::Options options;
    options.main = io.get_executor();
    options.clock = clock;
    options.frames = &frames;
    // Declared after io, frames, wallet and session, so it is destroyed before the objects it was
    // given.
    ExecutionService service(offlineAPI(clock), wallet, session, options);
    // Must come before the loop: the receipt reports order 1000 as resting, and the records below
    // are built around that id.
    service.applyOrderReceipt(
        ExchangeReceipt::parse(JSONValue::parse(
            R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":1000}}]}}})")),
        kOwner, "ETH", "1", false, std::nullopt);

    std::vector<JSONValue> history;
    std::vector<Fill> fills;
    // Ids run from 0 to 1999, so exactly one history record is for order 1000: at i = 1000 it is
    // ETH (1000 % 3 is 1), "open" (even) and stamped 2000.
    for (int i = 0; i < 2000; ++i) {
        // The longest record, a "filled" one with a four-digit id, takes 121 characters plus the
        // terminator. A longer format needs a larger buffer, because snprintf would cut the JSON
        // short and the parse would get a broken record.
        char record[200];
        std::snprintf(record, sizeof record,
                      R"({"order":{"oid":%d,"coin":"%s","cloid":"0x%032x"},"status":"%s","statusTimestamp":%d})", i,
                      i % 3 == 0 ? "BTC" : "ETH", i, i % 2 == 0 ? "open" : "filled", 1'000 + i);
        history.push_back(JSONValue::parse(record));
        Fill fill;
        fill.coin = i % 3 == 0 ? "BTC" : "ETH";
        // Multiples of 7 below 2000 give 286 fills for order 1000, and i = 1000 adds one by its
        // own id, so 287 in all. Of these, the 96 where i is also a multiple of 3 carry BTC, not
        // the order's ETH.
        fill.oid = i % 7 == 0 ? 1000 : i;
        fill.time = 5'000 + i;
        fill.tid = i;
        fills.push_back(fill);
    }
    // Both lists are built before timing starts, so parsing and filling them is not measured.
    const SharedList<JSONValue> historyList(std::move(history));
    const SharedList<Fill> fillList(std::move(fills));
    for (auto _ : state) {
        service.observeAccount(kOwner, historyList, fillList);
        benchmark::DoNotOptimize(service.latestFill());
    }
}
BENCHMARK(BM_ObserveAccount2000History2000Fills)->Unit(benchmark::kMicrosecond);

// One session prepares an approval and exports its recovery data; a second restores from that
// data, has its agent verified and does the signing. Only building, signing and reading back the
// body are timed.
void BM_SessionSignedOrderBody(benchmark::State& state) {
    boost::asio::io_context io;
    auto clock = std::make_shared<ManualClock>();
    // Read once and used for every setup step, so approval, recovery and verification all happen
    // at the same instant.
    const auto now = static_cast<std::uint64_t>(clock->wallMilliseconds());
    // An active core session: approved earlier, restored, its agent found registered.
    auto earlier = TradingSession::create(io.get_executor());
    const SessionApproval approval =
        run(io, earlier->prepare(kOwner, kChain, NetworkEnvironment::mainnet, now, randomUUID(), 2'592'000'000));
    // The same key and the same binding data go to enableRecovery and then to restore, so the
    // second session opens exactly what the first one sealed.
    std::vector<std::uint8_t> key(32);
    secureRandomBytes(key);
    const auto recovery = run(io, earlier->enableRecovery(key, TradingSessionBinding::data(approval), now));
    auto core = TradingSession::create(io.get_executor());
    const SessionApproval restored = run(io, core->restore(recovery, key, TradingSessionBinding::data(approval),
                                                           NetworkEnvironment::mainnet, now));
    // The address and expiry are copied from the restored approval, so the listed agent is the one
    // this session holds. A change to either would describe another registration.
    const JSONValue agents = JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{
        {"name", JSONValue(std::string_view("VeltraneX"))},
        {"address", JSONValue(restored.agentAddress)},
        {"validUntil", JSONValue(static_cast<std::int64_t>(restored.validUntil))}})});
    run(io, core->verifyRegistration(restored.id, agents, now));

    OrderIntent intent;
    intent.id = randomUUID();
    intent.market = Market("ETH", "ETH", 1, 4, 25, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt,
                           false, std::nullopt, std::nullopt);
    intent.size = "1";
    intent.price = "3000";
    intent.leverage = 10;
    // Incremented before each use: the first body carries now + 1, the second now + 2, so no nonce
    // repeats within a run.
    std::uint64_t nonce = now;
    for (auto _ : state) {
        // Dropping the four dashes from a 36-character UUID leaves 32 hex digits, 34 characters
        // with the prefix. A new id is drawn for each order, and that cost is part of the timing.
        std::string cloid = "0x";
        for (char c : uuidText(randomUUID())) {
            if (c != '-') cloid.push_back(c);
        }
        const WireValue action = ExchangeAction::place(intent, cloid);
        const std::string body = run(io, core->signedRequest(action, kOwner, NetworkEnvironment::mainnet, ++nonce));
        // Parsing the body is timed too, and keeping the value stops the compiler from discarding
        // the read.
        benchmark::DoNotOptimize(JSONValue::parse(body)["expiresAfter"].int64());
    }
}
BENCHMARK(BM_SessionSignedOrderBody)->Unit(benchmark::kMicrosecond);

} // namespace
