// "Enable trading" with a keyring that has frozen (the real gnome-keyring stopped with SIGSTOP): the
// keyring's calls wait out their time limit on the persistence's worker, the main loop goes on turning
// all the while, and the request ends with the keyring's unavailable text.

#include <string>

#include <boost/asio/post.hpp>

#include "VeltraneCore/support/NetworkRuntime.h"
#include "tests/app/MainThreadStallWatch.h"
#include "tests/app/TradingSessionFixture.h"

namespace veltrane {
namespace {

using test::kChain;
using test::kOwner;
using test::TradingSessionFixture;

// Lets the keyring go on however the test ends.
struct FrozenKeyring {
    bool frozen = test::PrivateSecretService::shared().pauseKeyring();
    ~FrozenKeyring() {
        if (frozen) test::PrivateSecretService::shared().resumeKeyring();
    }
};

TEST(TradingSessionHungKeyring, EnablingTradingKeepsTheMainLoopTurningAndEndsWithTheUnavailableText) {
    TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    NetworkRuntime worker(1);
    f.persistenceWorker = worker.executor();
    // Each keyring call gives up after its limit: short here, the application's in the program. A call
    // made on the main thread would hold the loop for the whole limit; half of it is far above the
    // hiccups of a loaded machine, so the watch tells the one from the other without a tight clock.
    constexpr auto kLimit = std::chrono::milliseconds(1000);
    constexpr auto kStall = kLimit / 2;
    f.store = std::make_shared<SecretServiceStore>(SecretServiceStore::Options{kLimit});
    f.wallet.connect(kOwner, kChain);
    f.make();
    f.run(f.service->prepare());
    ASSERT_TRUE(f.service->preview().has_value());

    const FrozenKeyring keyring;
    ASSERT_TRUE(keyring.frozen);
    {
        const test::MainThreadStallWatch watch(
            [&f](std::function<void()> beat) { boost::asio::post(f.loop.executor(), std::move(beat)); }, kStall);
        f.run(f.service->authorize(false));
        // The beat queued behind the last step is the one that sees a stall in it.
        bool drained = false;
        boost::asio::post(f.loop.executor(), [&drained] { drained = true; });
        ASSERT_TRUE(f.loop.runUntil([&] { return drained; }));
        EXPECT_EQ(watch.longest(), 0) << "the main loop stalled for " << watch.longest() << " ms";
    }
    // The save read the keyring first; that read gave up as unavailable (no answer in time), so
    // nothing was written and nothing was posted.
    const std::string unavailable =
        "Trading authorization keyring: " + std::string(SecretStoreError::unavailable().what()) + " (0).";
    ASSERT_TRUE(f.service->detail().has_value());
    EXPECT_EQ(*f.service->detail(), unavailable);
    EXPECT_FALSE(f.service->active());
    EXPECT_FALSE(std::filesystem::exists(f.directory()) && !std::filesystem::is_empty(f.directory()));
}

} // namespace
} // namespace veltrane
