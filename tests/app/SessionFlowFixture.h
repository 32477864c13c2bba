#pragma once

// The trading session's approval road in a test: the world of TradingSessionFixture (loopback HTTPS
// venue, private keyring, real core session, scripted wallet and device authentication, virtual time)
// with the venue's exchange endpoint answering posts as the test says, a persistence that can refuse
// to remove chosen records, and a scripted builder-fee service.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/TradingSessionFixture.h"

namespace veltrane::test {

// The keyring persistence, except that removing a record of a listed approval fails.
class StubbornPersistence final : public TradingSessionPersistence {
public:
    explicit StubbornPersistence(std::unique_ptr<TradingSessionPersistence> inner) : inner_(std::move(inner)) {}

    std::set<boost::uuids::uuid> unremovable;
    int saves = 0;

    std::vector<SavedTradingAuthorization> records(NetworkEnvironment environment) override {
        return inner_->records(environment);
    }
    void save(const TradingSessionRecovery& recovery, std::span<const std::uint8_t> key) override {
        ++saves;
        inner_->save(recovery, key);
    }
    Task<LockedBytes> unlock(TradingSessionRecovery recovery) override {
        co_return co_await inner_->unlock(std::move(recovery));
    }
    void checkpoint(const TradingSessionRecovery& recovery, bool verified) override {
        inner_->checkpoint(recovery, verified);
    }
    void remove(const TradingSessionRecovery& recovery) override {
        if (unremovable.contains(recovery.approval.id)) {
            throw WalletError::invalid("The record file is busy");
        }
        inner_->remove(recovery);
    }
    void cancelUnlock() override { inner_->cancelUnlock(); }

private:
    std::unique_ptr<TradingSessionPersistence> inner_;
};

// A builder-fee service as the session sees it, with its answers set by the test.
struct ScriptedBuilderFees {
    bool ready = false;
    bool required = true;
    bool submitting = false;
    bool readyAfterApproval = true;
    std::optional<std::string> detail;
    int refreshes = 0;
    int approvals = 0;
    int cancels = 0;
    std::optional<OneShot<Unit>> approvalHold;

    TradingSessionService::BuilderFees fees() {
        return TradingSessionService::BuilderFees{
            .ready = [this](const std::optional<WalletConnection>&) { return ready; },
            .authorizeIfNeeded = [this]() -> Task<bool> {
                ++approvals;
                if (approvalHold) {
                    auto waiting = *approvalHold;
                    co_await waiting.wait();
                }
                ready = readyAfterApproval;
                co_return ready;
            },
            .refresh = [this]() -> Task<void> {
                ++refreshes;
                co_return;
            },
            .required = [this] { return required; },
            .submitting = [this] { return submitting; },
            .detail = [this] { return detail; },
            .cancelAuthorization = [this] { ++cancels; },
            .walletChanged = [] {},
        };
    }
};

struct SessionFlowFixture : TradingSessionFixture {
    StubbornPersistence* stubborn = nullptr;
    // What the exchange endpoint answers (read on the server's thread: set before the post).
    std::string exchangeReply = R"({"status":"ok","response":{"type":"default"}})";
    unsigned exchangeStatus = 200;

    SessionFlowFixture() {
        venue.setHandler([this](const HTTPTestRequest& request) {
            if (request.target.find("exchange") != std::string::npos) {
                std::lock_guard lock(mutex);
                return HTTPTestReply::json(exchangeReply, exchangeStatus);
            }
            return HTTPTestReply::json("{}", 404);
        });
    }

    void answerPosts(std::string reply, unsigned status = 200) {
        std::lock_guard lock(mutex);
        exchangeReply = std::move(reply);
        exchangeStatus = status;
    }

    // The service over the keyring persistence wrapped to refuse chosen removals.
    TradingSessionService& makeFlowService(bool withPersistence = true) {
        std::unique_ptr<StubbornPersistence> made;
        if (withPersistence) {
            made = std::make_unique<StubbornPersistence>(makePersistence());
            stubborn = made.get();
        }
        TradingSessionService::Options options;
        options.main = loop.executor();
        options.clock = clock;
        options.frames = &frames;
        options.authenticator = authenticator;
        service = std::make_unique<TradingSessionService>(api, walletHolder, signer, nullptr, std::move(made),
                                                          preferences, nullptr, std::move(options));
        return *service;
    }

    // The exchange posts the venue received, in order.
    std::vector<HTTPTestRequest> posts() const {
        std::vector<HTTPTestRequest> out;
        for (auto& r : venue.received()) {
            if (r.target.find("exchange") != std::string::npos) out.push_back(r);
        }
        return out;
    }

    // Prepares a session key for kOwner on kChain and lists its agent on the venue.
    SessionApproval prepared() {
        run(service->prepare());
        EXPECT_TRUE(service->preview().has_value());
        if (!service->preview()) return {};
        list(kOwner, {*service->preview()});
        return *service->preview();
    }

    std::size_t savedFiles() const {
        std::error_code ignored;
        if (!std::filesystem::exists(directory(), ignored)) return 0;
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(directory(), ignored)) {
            (void)entry;
            ++n;
        }
        return n;
    }

    SessionState coreState() { return run(signer->state()); }

    std::mutex mutex;
};

} // namespace veltrane::test
