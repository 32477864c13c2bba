// The application's start asks the keyring nothing on the main thread: whether a remembered dashboard
// or a saved trading session is there is looked up on the keyring's and the disk's own threads, and the
// answer reaches the workspace afterwards.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestPatience.h"

namespace veltrane {
namespace {

// An in-memory keyring that notes the thread of every call.
class ThreadNotingSecretStore final : public SecretStore {
public:
    std::optional<SecretBytes> read(std::string_view service, std::string_view account) override {
        note();
        return inner_.read(service, account);
    }
    void write(std::string_view service, std::string_view account, std::span<const std::uint8_t> secret,
               std::string_view label) override {
        note();
        inner_.write(service, account, secret, label);
    }
    void remove(std::string_view service, std::string_view account) override {
        note();
        inner_.remove(service, account);
    }
    bool contains(std::string_view service, std::string_view account) override {
        note();
        return inner_.contains(service, account);
    }

    std::vector<std::thread::id> threads() const {
        const std::lock_guard<std::mutex> guard(lock_);
        return threads_;
    }
    // Turns the main loop (which starts the lookup) until the store has been asked something; false:
    // not within `limit`.
    bool waitForACall(std::chrono::milliseconds limit) {
        QEventLoop loop;
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (!threads_.empty()) return true;
            waiter_ = &loop;
        }
        loop.exec();
        const std::lock_guard<std::mutex> guard(lock_);
        waiter_ = nullptr;
        return !threads_.empty();
    }

private:
    void note() {
        const std::lock_guard<std::mutex> guard(lock_);
        threads_.push_back(std::this_thread::get_id());
        if (waiter_ != nullptr) QMetaObject::invokeMethod(waiter_, &QEventLoop::quit, Qt::QueuedConnection);
    }

    InMemorySecretStore inner_;
    mutable std::mutex lock_;
    QEventLoop* waiter_ = nullptr;
    std::vector<std::thread::id> threads_;
};

TEST(ApplicationStart, TheKeyringIsNeverAskedOnTheMainThread) {
    // A session bus with a Secret Service on it, as a desktop has.
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    const test::ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress().c_str());
    auto secrets = std::make_shared<ThreadNotingSecretStore>();
    test::ApplicationFixture f;
    f.adjust = [&](WorkspaceParameters& w) { w.secretStore = secrets; };
    auto app = f.make();
    // The remembered dashboard's lookup is on its way on a thread of its own; its answer comes back to
    // the main thread.
    EXPECT_TRUE(secrets->waitForACall(test::kPatience));
    const auto threads = secrets->threads();
    ASSERT_FALSE(threads.empty()) << "the start looked nothing up";
    for (const std::thread::id thread : threads) EXPECT_NE(thread, std::this_thread::get_id());
    test::settleEvents();
    EXPECT_FALSE(app->workspace().walletServices().dashboard.hasRemembered());
}

} // namespace
} // namespace veltrane
