#pragma once

// The workspace's take-profit / stop-loss service: it prepares one batch (an entry with its two
// children, protection of a whole position, or the replacement of two resting protection orders),
// previews it from fresh account data, has the whole batch signed once (by the trading session's
// agent key or by the connected wallet), keeps every leg as pending on disk before the batch is
// posted, reads the venue's reply into one result per leg, and keeps the results until the user has
// reviewed them, across restarts. While kept results still need review the rest of the workspace
// holds back its wallet operations.
//
// Confined to the main thread. Its operations never throw: outcomes end in `detail`, `preview`,
// `results` and `requiresSessionAuthorization`; refusals because of state are silent. Each
// asynchronous operation takes a fresh `operation` token and, after every wait, goes on only while the
// service is alive and still holds its token, so a wallet change silently abandons what is in flight.
// Venue texts are bounded where they enter; no signature or signed body reaches a text or a log.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/protection/ProtectionResultRow.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/orders/OrderRiskEstimate.h"
#include "VeltraneCore/orders/ProtectionBatch.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class BuilderFeeService;
class Clock;
class ProtectionReadClient;
struct ProtectionAccountSnapshot;
class SettingsStore;
class VeltraneAPI;
class WorkspaceTradingSession;
class WorkspaceWallet;
class WireValue;

// A reviewed batch awaiting confirmation, identified by its batch's id.
struct ProtectionPreview {
    ProtectionBatch batch;
    WalletConnection connection;          // the wallet connection it was made for
    std::vector<OrderFeeEstimate> fees;   // one per leg, in leg order
    std::optional<OrderRiskEstimate> risk;  // the entry's, for a bracket only

    const boost::uuids::uuid& id() const { return batch.id; }
    bool operator==(const ProtectionPreview&) const = default;
};

class ProtectionService final : public ChangeNotifier, public WorkspaceProtection {
    Q_OBJECT

public:
    // Posts a signed request body; the venue's decoded reply.
    using Submit = std::function<Task<JSONValue>(std::string body)>;

    struct Options {
        // Wall-clock milliseconds of nonces, expiries and the record's time; the system's when null.
        std::shared_ptr<Clock> clock;
        // Receipt-clock seconds of every age (snapshots, batches); the clock's monotonic seconds when a
        // clock is given, else ReceiptClock::now.
        std::function<double()> receiptClock;
        // Where changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
        // The trading session's builder-fee service, when the application charges a builder fee.
        BuilderFeeService* builderFees = nullptr;
        // Where the pending legs are written to disk while the batch waits for them; where the
        // service's tasks run when empty.
        boost::asio::any_io_executor fileWorker;
    };

    // A wallet-signed action expires this long after its nonce.
    static constexpr std::uint64_t kExpiryMilliseconds = 120'000;

    // `readClient` null reads through the venue client; `submit` empty posts through its exchange
    // endpoint. Restores the kept results of the API client's network from `preferences`.
    ProtectionService(std::shared_ptr<VeltraneAPI> api, WorkspaceWallet& wallet, WorkspaceTradingSession& session,
                      std::shared_ptr<ProtectionReadClient> readClient, Submit submit,
                      std::shared_ptr<SettingsStore> preferences, Options options);
    ~ProtectionService() override;
    ProtectionService(const ProtectionService&) = delete;
    ProtectionService& operator=(const ProtectionService&) = delete;

    // The factory the workspace calls with its own services.
    static std::unique_ptr<WorkspaceProtection> make(const ProtectionServiceContext& context);

    // MARK: Published

    NetworkEnvironment environment() const { return environment_; }
    const std::optional<Market>& market() const { return *market_; }
    const std::optional<OrderIntent>& parentDraft() const { return *parentDraft_; }
    const std::optional<OpenOrder>& linkedParent() const { return *linkedParent_; }
    const std::optional<std::vector<OpenOrder>>& originals() const { return *originals_; }
    const std::vector<OpenOrder>& positionOrders() const { return *positionOrders_; }
    bool modifying() const { return *modifying_; }
    void setModifying(bool value) { modifying_.set(value); }
    const std::optional<std::int64_t>& selectedTP() const { return *selectedTP_; }
    const std::optional<std::int64_t>& selectedSL() const { return *selectedSL_; }
    const std::string& takeProfit() const override { return *takeProfit_; }
    const std::string& stopLoss() const override { return *stopLoss_; }
    void setTakeProfit(std::string text) override { takeProfit_.set(std::move(text)); }
    void setStopLoss(std::string text) override { stopLoss_.set(std::move(text)); }
    TriggerExecution takeProfitExecution() const { return *takeProfitExecution_; }
    TriggerExecution stopLossExecution() const { return *stopLossExecution_; }
    void setTakeProfitExecution(TriggerExecution value) { takeProfitExecution_.set(value); }
    void setStopLossExecution(TriggerExecution value) { stopLossExecution_.set(value); }
    const std::string& takeProfitLimit() const { return *takeProfitLimit_; }
    const std::string& stopLossLimit() const { return *stopLossLimit_; }
    void setTakeProfitLimit(std::string text) { takeProfitLimit_.set(std::move(text)); }
    void setStopLossLimit(std::string text) { stopLossLimit_.set(std::move(text)); }
    const std::optional<ProtectionPreview>& preview() const { return *preview_; }
    bool busy() const override { return *busy_; }
    bool requiresSessionAuthorization() const override { return *requiresSessionAuthorization_; }
    const std::optional<std::string>& detail() const override { return *detail_; }
    const std::optional<std::string>& resultOwner() const { return *resultOwner_; }
    const std::optional<std::string>& resultCoin() const { return *resultCoin_; }
    const std::vector<ProtectionResultRow>& results() const { return *results_; }
    const boost::uuids::uuid& operation() const { return operation_; }
    const std::set<boost::uuids::uuid>& executed() const { return executed_; }

    // MARK: Derived

    // The review gate over `results`.
    bool needsReview() const override;
    bool hasPreview() const override { return preview_->has_value(); }
    bool hasResults() const override { return !results_->empty(); }

    // MARK: Preparation and preview

    // Puts the service into a mode; false, changing nothing, while busy or while results need review.
    bool prepare(const Market& market, const std::optional<OrderIntent>& parent,
                 const std::optional<std::vector<OpenOrder>>& originals,
                 const std::optional<OpenOrder>& linkedParent) override;
    // Lists the position's replaceable protection orders (the position state only).
    Task<void> loadOrders();
    // Records the chosen originals and copies their trigger settings into the editable fields.
    void selectOriginals(std::optional<std::int64_t> tp, std::optional<std::int64_t> sl);
    Task<void> makePreview() override;
    // Back from a reviewed batch to its editor with the entered fields as they were; nothing while busy.
    void discardPreview() {
        if (!*busy_) preview_.set(std::nullopt);
    }

    // MARK: Confirmation

    // The only road by which a batch reaches the venue.
    Task<void> confirm(bool requireTradingSession) override;
    // Resets the service for another wallet or account; kept results stay under review.
    void walletChanged() override;

    // MARK: Kept results

    // Asks the venue about every kept leg and replaced original, one request at a time.
    Task<void> checkResults();
    // The user has reviewed the results: drops them and the stored record.
    void acknowledgeResults();

private:
    struct Confirmation;

    double receiptNow() const;
    boost::uuids::uuid beginOperation();
    bool current(const boost::uuids::uuid& token) const { return operation_ == token; }
    std::optional<BuilderFee> builderFee() const;
    bool sessionUsable() const;

    Task<std::optional<OrderRiskEstimate>> risk(ProtectionBatch batch, ProtectionAccountSnapshot snapshot,
                                                std::vector<OrderFeeEstimate> fees);
    Task<void> validate(ProtectionPreview preview);
    Task<void> confirmSteps(Confirmation& confirmation);
    Task<std::string> walletSignedBody(const ProtectionPreview& preview, const WireValue& action);
    std::string walletSummary(const ProtectionBatch& batch) const;
    void fail(const boost::uuids::uuid& token, bool requireTradingSession, std::string text);

    // Writes the kept results' record as it stands; false, leaving the stored one, when it cannot be
    // encoded or there are no kept results.
    bool persist();
    void updateDetail();
    void clearResults();
    void restore();
    Task<void> checkRow(std::size_t index, boost::uuids::uuid token, std::vector<std::string>& problems);

    const std::shared_ptr<VeltraneAPI> api_;
    WorkspaceWallet& wallet_;
    WorkspaceTradingSession& session_;
    const NetworkEnvironment environment_;
    const std::shared_ptr<ProtectionReadClient> readClient_;
    const Submit submit_;
    const PendingOutcomeJournal journal_;
    const std::shared_ptr<Clock> clock_;
    const std::function<double()> receiptClock_;
    BuilderFeeService* const builderFees_;

    Published<std::optional<Market>> market_{*this, std::nullopt};
    Published<std::optional<OrderIntent>> parentDraft_{*this, std::nullopt};
    Published<std::optional<OpenOrder>> linkedParent_{*this, std::nullopt};
    Published<std::optional<std::vector<OpenOrder>>> originals_{*this, std::nullopt};
    Published<std::vector<OpenOrder>> positionOrders_{*this, {}};
    Published<bool> modifying_{*this, false};
    Published<std::optional<std::int64_t>> selectedTP_{*this, std::nullopt};
    Published<std::optional<std::int64_t>> selectedSL_{*this, std::nullopt};
    Published<std::string> takeProfit_{*this, {}};
    Published<std::string> stopLoss_{*this, {}};
    Published<TriggerExecution> takeProfitExecution_{*this, TriggerExecution::market};
    Published<TriggerExecution> stopLossExecution_{*this, TriggerExecution::market};
    Published<std::string> takeProfitLimit_{*this, {}};
    Published<std::string> stopLossLimit_{*this, {}};
    Published<std::optional<ProtectionPreview>> preview_{*this, std::nullopt};
    Published<bool> busy_{*this, false};
    Published<bool> requiresSessionAuthorization_{*this, false};
    Published<std::optional<std::string>> detail_{*this, std::nullopt};
    Published<std::optional<std::string>> resultOwner_{*this, std::nullopt};
    Published<std::optional<std::string>> resultCoin_{*this, std::nullopt};
    Published<std::vector<ProtectionResultRow>> results_{*this, {}};
    boost::uuids::uuid operation_;
    std::set<boost::uuids::uuid> executed_;
    // Ends with the service: its coroutines check it after every wait before touching it again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace veltrane
