// The trading session's hot paths: the signing gate's local work (the registration check answered
// from memory, the core signature, two checkpoints, each re-listing 32 saved files), the main thread's
// share of it when the checkpoints run on the file worker, and the expiry readout of a wallet over 200
// saved records.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "bench/RunOnContext.h"

#include "VeltraneApp/platform/DeviceAuthenticator.h"
#include "VeltraneApp/platform/FileWorker.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/session/KeychainTradingSessionPersistence.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneApp/session/TradingSessionWallet.h"
#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/signing/SavedTradingAuthorization.h"
#include "VeltraneCore/signing/TradingSession.h"
#include "VeltraneCore/support/SecretStore.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace {

using namespace veltrane;

// Each benchmark builds a World: a temporary folder filled with saved session records, a scripted
// wallet and authenticator, and a service resumed on the first record. Setup stays outside the
// timed loop, which asks the service to sign a cancel or to read an expiry. One event loop stands
// for the main thread, and the persistence runs either on it or on a given worker. The first case
// counts the whole request, the second only the time spent inside the loop's handlers.
constexpr std::uint64_t kChain = 42161;
// Milliseconds, like the wall time it is passed with: 30 days × 86,400,000 = 2,592,000,000.
constexpr std::uint64_t kMonth = 2'592'000'000;

// Gives each index its own address: 0 ends in 01 and 150 ends in 97, since the number is i + 1 in
// hex. The buffer holds "0x", 40 digits and the terminating zero, 43 in all.
std::string owner(int i) {
    char text[43];
    std::snprintf(text, sizeof text, "0x%040x", i + 1);
    return text;
}

// Grants each evaluation at once, so no prompt or waiting for a person enters the setup or the
// timings.
class Approving final : public DeviceAuthenticator {
    struct Context final : DeviceAuthenticationContext {
        Task<bool> evaluate(std::string) override { co_return true; }
        void invalidate() override {}
    };

public:
    std::shared_ptr<DeviceAuthenticationContext> makeContext() override { return std::make_shared<Context>(); }
};

class Connected final : public TradingSessionWallet {
public:
    std::optional<WalletConnection> current;
    const std::optional<WalletConnection>& connection() const override { return current; }
    Task<void> validateConnection(WalletConnection) override { co_return; }
    // The measured work signs with the session's own key; the wallet is never asked.
    Task<WalletSignature> sign(JSONValue, std::string, std::string, std::optional<std::uint64_t>,
                               std::optional<WalletConnection>, bool) override {
        throw std::logic_error("the bench's wallet does not sign");
        // Never reached, but it makes the function a coroutine: the throw then surfaces where the
        // task is awaited, not at the call.
        co_return WalletSignature{};
    }
};

using bench::run;

// Member order matters: the service is declared last and so is destroyed first, while the loop,
// clock and frames it was given still exist. The service also holds a callback that captures this
// object, so a World must stay where it was built.
struct World {
    boost::asio::io_context io;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::filesystem::path folder;
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<Connected> wallet = std::make_shared<Connected>();
    // Passed to the service by pointer, so it has to outlive it.
    FrameChanges frames;
    std::shared_ptr<VeltraneAPI> api =
        VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(HTTPTransportOptions{}),
                            VeltraneAPI::Options{"https://127.0.0.1:9/", clock});
    JSONValue agents = JSONValue(JSONValue::Array{});
    std::unique_ptr<TradingSessionService> service;

    // `worker` runs the persistence's disk and keyring work: the bench's own loop when empty.
    explicit World(int records, boost::asio::any_io_executor worker = {}) {
        // mkdtemp overwrites the six X's in place, hence the writable string; each World gets a
        // folder of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-bench-session-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) folder = pattern;
        auto persistence = std::make_unique<KeychainTradingSessionPersistence>(
            store, std::make_shared<Approving>(), folder, clock,
            worker ? std::move(worker) : boost::asio::any_io_executor(io.get_executor()));
        // Read once, so the records' times differ by exactly their index: record 5 is 5 ms older
        // than record 0.
        const auto now = static_cast<std::uint64_t>(clock->wallMilliseconds());
        JSONValue::Array listed;
        for (int i = 0; i < records; ++i) {
            // A new core for each record; none of them is handed to the service, which gets
            // another new one below.
            auto core = TradingSession::create(io.get_executor());
            const SessionApproval a =
                run(io, core->prepare(owner(i), kChain, NetworkEnvironment::mainnet, now - i, randomUUID(), kMonth));
            std::vector<std::uint8_t> key(32);
            secureRandomBytes(key);
            const auto recovery = run(io, core->enableRecovery(key, TradingSessionBinding::data(a), now - i));
            persistence->save(recovery, key);
            // Only the first record's agent is listed, with the same address and end time as its
            // approval. It belongs to owner(0), the account the wallet connects as below, so that
            // is the session to resume.
            if (i == 0) {
                listed.push_back(JSONValue(JSONValue::Object{{"name", JSONValue(std::string_view("VeltraneX"))},
                                                             {"address", JSONValue(a.agentAddress)},
                                                             {"validUntil", JSONValue(static_cast<std::int64_t>(a.validUntil))}}));
            }
        }
        agents = JSONValue(std::move(listed));
        wallet->current = WalletConnection::make(owner(0), kChain, randomUUID());
        TradingSessionService::Options options;
        options.main = io.get_executor();
        options.clock = clock;
        options.frames = &frames;
        // The records must be saved before this point, because the persistence is moved into the
        // service.
        service = std::make_unique<TradingSessionService>(
            api, wallet, TradingSession::create(io.get_executor()),
            [this](std::string) -> Task<JSONValue> { co_return agents; }, std::move(persistence), nullptr, nullptr,
            std::move(options));
        // Resuming may wait for the file worker, hence runWaiting. A session that did not resume
        // ends the program, so the benchmarks start only from a resumed one.
        if (!runWaiting(service->resume(false)).first) std::abort();
    }
    // Runs the task on the bench's loop (the main thread) until it ends, waiting for other threads'
    // work meanwhile: its value and the time the loop was busy with it.
    template <class T>
    std::pair<T, double> runWaiting(Task<T> task) {
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
        // The handler runs on this same loop, so the locals it captures by reference need no
        // locking. They stay valid because the function does not return before done is set. A
        // value that arrives with an error is dropped.
        boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
            error = e;
            if (!e) result.emplace(std::move(value));
            done = true;
        });
        double busy = 0;
        while (!done) {
            // A loop that runs out of work stops, and a stopped loop runs nothing more. While the
            // task waits for another thread that can happen, and without the restart its
            // continuation would never run.
            if (io.stopped()) io.restart();
            const auto start = std::chrono::steady_clock::now();
            // An empty poll adds nothing to the busy time: three handlers of 0.2 ms around a 5 ms
            // wait on the worker give 0.6 ms.
            if (io.poll_one() == 0) {
                std::this_thread::yield();
                continue;
            }
            // Kept in seconds, the unit SetIterationTime expects.
            busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        if (error) std::rethrow_exception(error);
        return {std::move(*result), busy};
    }

    ~World() {
        // The service goes first, and the persistence it owns with it, so the folder is removed
        // after its user. The error code keeps a failed removal from throwing out of the
        // destructor.
        service.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void BM_SignedRequestLocalWork(benchmark::State& state) {
    World world(32);
    const WireValue action = ExchangeAction::cancel(3, 12345);
    for (auto _ : state) {
        benchmark::DoNotOptimize(run(world.io, world.service->signedRequest(action, owner(0))));
    }
}
BENCHMARK(BM_SignedRequestLocalWork)->Unit(benchmark::kMillisecond);

// The same request with the persistence on the application's file worker: the time the main thread
// is busy with it (the checkpoints' flushes to disk and the re-listings run on the worker meanwhile).
void BM_SignedRequestMainThreadShare(benchmark::State& state) {
    World world(32, fileWorker());
    const WireValue action = ExchangeAction::cancel(3, 12345);
    for (auto _ : state) {
        auto [body, busy] = world.runWaiting(world.service->signedRequest(action, owner(0)));
        benchmark::DoNotOptimize(body);
        state.SetIterationTime(busy);
    }
}
// Manual time makes the reported figure the busy time set in each iteration; wall time would
// include the waits for the worker.
BENCHMARK(BM_SignedRequestMainThreadShare)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ExpiryOver200Records(benchmark::State& state) {
    World world(200);
    // An owner with a saved record (150 is below 200) but not the connected one, which is
    // owner(0).
    const std::string other = owner(150);
    for (auto _ : state) benchmark::DoNotOptimize(world.service->expiry(other));
}
BENCHMARK(BM_ExpiryOver200Records)->Unit(benchmark::kMicrosecond);

} // namespace
