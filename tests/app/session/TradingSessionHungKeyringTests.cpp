// "Enable trading" with a keyring that has frozen (the real gnome-keyring stopped with SIGSTOP): the
// keyring's calls wait out their time limit on the persistence's worker, the main loop goes on turning
// all the while, and the request ends with the keyring's unavailable text. A saved session read at the
// next start from a keyring that answers late comes back; one that never answers leaves its reason on
// the ticket and keeps the saved authorization.

#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/post.hpp>

#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/app/MainThreadStallWatch.h"
#include "tests/app/TradingSessionFixture.h"

namespace veltrane {
namespace {

using test::kChain;
using test::kDay;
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

// The real keyring behind every call; once a read has come back without an answer (the frozen
// keyring's time limit), the keyring is let go on, when `thaws`: a keyring that answers late.
class LateKeyring final : public SecretStore {
public:
    LateKeyring(std::shared_ptr<SecretStore> keyring, bool thaws) : keyring_(std::move(keyring)), thaws_(thaws) {}

    std::optional<SecretBytes> read(std::string_view service, std::string_view account) override {
        try {
            return keyring_->read(service, account);
        } catch (const SecretStoreError& error) {
            if (error.errorCase() == SecretStoreError::Case::unavailable) {
                ++silences;
                if (thaws_ && !thawed_.exchange(true)) test::PrivateSecretService::shared().resumeKeyring();
            }
            throw;
        }
    }
    void write(std::string_view service, std::string_view account, std::span<const std::uint8_t> secret,
               std::string_view label) override {
        keyring_->write(service, account, secret, label);
    }
    void remove(std::string_view service, std::string_view account) override { keyring_->remove(service, account); }
    bool contains(std::string_view service, std::string_view account) override {
        return keyring_->contains(service, account);
    }

    std::atomic<int> silences{0};

private:
    std::shared_ptr<SecretStore> keyring_;
    bool thaws_;
    std::atomic<bool> thawed_{false};
};

// The saved session at the next start, read from a keyring that gives no answer within its limit: one
// that answers a little later brings the session back; one that never answers leaves trading locked,
// and the ticket says why, with the saved authorization kept for the next attempt.
TEST(TradingSessionHungKeyring, ASavedSessionReadFromAKeyringThatAnswersLateComesBack) {
    struct Case {
        const char* name;
        bool answersLate;
    };
    for (const Case& c : {Case{"answers late", true}, Case{"never answers", false}}) {
        SCOPED_TRACE(c.name);
        TradingSessionFixture f;
        ASSERT_TRUE(f.keyringReady);
        NetworkRuntime worker(1);
        f.persistenceWorker = worker.executor();
        auto keyring = std::make_shared<LateKeyring>(
            std::make_shared<SecretServiceStore>(SecretServiceStore::Options{std::chrono::milliseconds(1000)}),
            c.answersLate);
        f.store = keyring;
        const auto recovery = f.saveRecord(kOwner, kChain, kDay);
        f.list(kOwner, {recovery.approval});
        f.wallet.connect(kOwner, kChain);
        auto& service = f.make();
        bool resumed = false;
        {
            const FrozenKeyring frozen;
            ASSERT_TRUE(frozen.frozen);
            resumed = f.run(service.resume(true));
        }
        EXPECT_GE(keyring->silences.load(), 1);
        if (c.answersLate) {
            EXPECT_TRUE(resumed);
            EXPECT_TRUE(service.active());
            EXPECT_EQ(service.endReason(), std::nullopt);
        } else {
            const std::string locked = "Trading remains locked. Trading authorization keyring: " +
                                       std::string(SecretStoreError::unavailable().what()) + " (0).";
            EXPECT_FALSE(resumed);
            EXPECT_FALSE(service.active());
            EXPECT_EQ(service.detail(), locked);
            EXPECT_EQ(service.endReason(), locked);
            ASSERT_EQ(service.savedAuthorizations().size(), 1u);
            EXPECT_EQ(service.savedAuthorizations().front().recovery.approval.id, recovery.approval.id);
            // The key is still there once the keyring answers again.
            EXPECT_TRUE(keyring->contains(KeychainTradingSessionPersistence::kService,
                                          KeychainTradingSessionPersistence::account(recovery.approval)));
        }
    }
}

} // namespace
} // namespace veltrane
