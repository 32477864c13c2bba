#pragma once

// Moves USDC between the connected account's spot and perpetual balances. It reads what the source side
// can pay, builds and re-checks a BalanceTransferIntent, has the user's own wallet sign it, posts it and
// classifies the venue's reply. A transfer whose outcome cannot be confirmed blocks further transfers
// until the user says the account was checked; a marker of it reaches the disk before the post, so a
// crash or a restart during the post still shows the transfer as unverified at the next start, and a
// marker that cannot be stored sends nothing.
//
// Confined to the main thread. Its operations never throw: outcomes end in `detail`, `preview` and
// `unknown`; refusals because of state are silent. Each operation takes a fresh `operation` token and,
// after every wait, goes on only while the service is alive and still holds its token, so a wallet
// change silently abandons what is in flight. Preview ages are read on the clock's monotonic (receipt)
// seconds, so a wall clock set back cannot make an old preview look fresh.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/activity/PendingTransferMarker.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneCore/funding/BalanceTransferIntent.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class Clock;
class SettingsStore;
class VeltraneAPI;
class WorkspaceWallet;

class BalanceTransferService final : public ChangeNotifier, public WorkspaceTransfers {
    Q_OBJECT

public:
    struct Options {
        // Wall-clock milliseconds of nonces; monotonic (receipt-clock) seconds of preview ages. The
        // system's when null.
        std::shared_ptr<Clock> clock;
        // Where changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
        // Where the marker is written to disk while the transfer waits for it; where the service's
        // tasks run when empty.
        boost::asio::any_io_executor fileWorker;
    };

    // A preview is signed only while younger than this, and posted only when the signature came back
    // within the second limit.
    static constexpr double kConfirmAge = 30;
    static constexpr double kSignedAge = 120;

    // Restores an unverified transfer of the venue client's network kept in `preferences`.
    BalanceTransferService(std::shared_ptr<VeltraneAPI> api, WorkspaceWallet& wallet,
                           std::shared_ptr<SettingsStore> preferences, Options options);
    ~BalanceTransferService() override;
    BalanceTransferService(const BalanceTransferService&) = delete;
    BalanceTransferService& operator=(const BalanceTransferService&) = delete;

    // The factory the workspace calls with its own services.
    static std::unique_ptr<WorkspaceTransfers> make(const TransferServiceContext& context);

    // MARK: Published

    const std::string& amount() const override { return *amount_; }
    void setAmount(std::string text) override { amount_.set(std::move(text)); }
    bool toPerp() const override { return *toPerp_; }
    void setToPerp(bool value) override { toPerp_.set(value); }
    const std::optional<BalanceTransferIntent>& preview() const override { return preview_; }
    void clearPreview() override;
    bool busy() const override { return *busy_; }
    const std::optional<std::string>& detail() const override { return *detail_; }
    bool unknown() const override { return *unknown_; }
    const std::optional<std::string>& submittedOwner() const { return submittedOwner_; }
    ChangeNotifier* changes() override { return this; }
    NetworkEnvironment environment() const { return environment_; }

    // MARK: Operations

    Task<void> makePreview() override;
    Task<void> confirm() override;
    void acknowledgeReview() override;
    void walletChanged() override;

private:
    struct Confirmation;

    boost::uuids::uuid beginOperation();
    bool current(const boost::uuids::uuid& token) const { return operation_ == token; }
    void setPreview(std::optional<BalanceTransferIntent> preview);
    // The USDC that can leave the source side of `owner` in the direction.
    Task<Decimal> available(std::string owner, bool toPerp);
    Task<void> confirmSteps(Confirmation& confirmation);
    // Throws "Transfer wallet changed" unless the operation is current and the wallet still holds the
    // preview's owner on the chain of the first check.
    void requireSameWallet(const Confirmation& confirmation) const;
    std::string walletSummary(const BalanceTransferIntent& preview) const;
    void forgetMarker();
    void restore();

    const std::shared_ptr<VeltraneAPI> api_;
    WorkspaceWallet& wallet_;
    const NetworkEnvironment environment_;
    const std::shared_ptr<SettingsStore> preferences_;
    const PendingOutcomeJournal journal_;
    const std::shared_ptr<Clock> clock_;

    Published<std::string> amount_{*this, {}};
    Published<bool> toPerp_{*this, true};
    // The intent has no equality of its own: its writes go through setPreview, which compares ids.
    std::optional<BalanceTransferIntent> preview_;
    Published<bool> busy_{*this, false};
    Published<std::optional<std::string>> detail_{*this, std::nullopt};
    Published<bool> unknown_{*this, false};
    boost::uuids::uuid operation_;
    std::set<boost::uuids::uuid> executed_;
    std::optional<std::string> submittedOwner_;
    // Ends with the service: its coroutines check it after every wait before touching it again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace veltrane
