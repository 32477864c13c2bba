#pragma once

// The funding service behind the funding sheet: the user's funding inputs, the reads that fill the
// sheet (source-wallet balance, transfer tokens and withdrawable USDC, the Unit deposit address), the
// reviewed preview, confirmation (a CCTP deposit or approval sent by the wallet, or a wallet-signed
// withdrawal or send posted to the venue), the one pending operation per network kept durably in the
// settings store, and the status loop that verifies a pending CCTP deposit or approval.
//
// Confined to the main thread; its operations never throw. Each asynchronous step takes a fresh token
// (`operation`, `balanceOperation`, `addressOperation`) and writes only while the token is still its
// own, so a newer step, a clear, an acknowledgement or a wallet change silences a step still waiting.
// Confirmation runs as a task of its own: a caller that stops waiting never cancels a wallet request or
// a post in flight, and the outcome still lands in the state and the stored record.
//
// Every text from outside (wallet, venue, chain and Unit replies) is bounded where it enters.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneCore/funding/CCTPDepositCreditVerifier.h"
#include "VeltraneCore/funding/CCTPDepositIntent.h"
#include "VeltraneCore/funding/CCTPDepositSnapshot.h"
#include "VeltraneCore/funding/DepositAsset.h"
#include "VeltraneCore/funding/FundingAccountClient.h"
#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/funding/FundingNetworkClients.h"
#include "VeltraneCore/funding/FundingPendingRecord.h"
#include "VeltraneCore/funding/UnitDepositAddress.h"
#include "VeltraneCore/funding/UnitDepositClient.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

class Clock;
class FundingWalletRequests;
class SettingsStore;
class VeltraneAPI;
class WorkspaceWallet;

// "Deposit", "Withdraw", "Send".
std::string_view rawValue(FundingMode mode) noexcept;
std::optional<FundingMode> parseFundingMode(std::string_view text) noexcept;
// The sheet's text of a phase; empty for idle and failed.
std::string title(FundingPhase phase);

// The reviewed operation: a CCTP deposit with the chain snapshot read for it, or a withdrawal or send;
// each with the connection it was made for. Identified by its intent's id.
struct FundingPreview {
    struct CCTP {
        CCTPDepositIntent intent;
        CCTPDepositSnapshot snapshot;
        WalletConnection connection;
    };
    struct Transfer {
        FundingIntent intent;
        WalletConnection connection;
    };
    std::variant<CCTP, Transfer> value;

    const boost::uuids::uuid& id() const;
};

// Previews have no equality of their own; an observed field compares them by identity only.
bool operator==(const FundingPreview& a, const FundingPreview& b);

// The wallet chain switch being awaited.
struct FundingNetworkSwitch {
    boost::uuids::uuid id{};
    WalletConnection connection;
    EVMDepositNetwork network;
};

class FundingService final : public ChangeNotifier, public WorkspaceFunding {
    Q_OBJECT

public:
    // Posts a signed request body; the venue's decoded reply.
    using Submit = std::function<Task<JSONValue>(std::string body)>;

    // Collaborators a caller may inject; the workspace injects none.
    struct Collaborators {
        std::shared_ptr<const FundingReadClient> readClient;
        std::shared_ptr<const CCTPDepositReadClient> cctpClient;          // Arbitrum
        std::shared_ptr<const CCTPDepositReadClient> ethereumCCTPClient;
        std::shared_ptr<const DepositBalanceReadClient> ethereumBalanceClient;
        std::shared_ptr<const DepositBalanceReadClient> balanceClient;   // Arbitrum USDC
        std::shared_ptr<const UnitDepositReadClient> unitClient;
        std::optional<FundingNetworkClients> networkClients;
        Submit submit;
        std::optional<FundingAccountClient> fundingClient;
    };

    struct Options {
        // Wall-clock milliseconds (nonces) and receipt-clock seconds (every age), and the status loop's
        // sleeps; the system clock when null.
        std::shared_ptr<Clock> clock;
        // Where changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
        // Where the status loop and confirmations run; the main executor when empty.
        boost::asio::any_io_executor main;
        // The funding-only wallet requests; refused ones when null.
        std::shared_ptr<FundingWalletRequests> walletRequests;
        // Where the record before a request is written to disk while the request waits for it; where
        // the service's tasks run when empty.
        boost::asio::any_io_executor fileWorker;
    };

    static constexpr double kStatusInterval = 5;

    // Restores the pending record of the API client's network from `preferences`.
    FundingService(std::shared_ptr<VeltraneAPI> api, WorkspaceWallet& wallet, std::shared_ptr<SettingsStore> preferences,
                   Collaborators collaborators, Options options);
    ~FundingService() override;
    FundingService(const FundingService&) = delete;
    FundingService& operator=(const FundingService&) = delete;

    // The factory the workspace calls with its own services.
    static std::unique_ptr<WorkspaceFunding> make(const FundingServiceContext& context);

    // MARK: Published

    FundingMode mode() const { return *mode_; }
    USDCSourceNetwork depositSourceNetwork() const { return *depositSourceNetwork_; }
    DepositAsset depositAsset() const { return *depositAsset_; }
    const std::optional<UnitDepositAddress>& depositAddress() const { return *depositAddress_; }
    bool depositAddressLoading() const { return *depositAddressLoading_; }
    const std::optional<std::string>& depositAddressError() const { return *depositAddressError_; }
    const std::string& amount() const { return *amount_; }
    void setAmount(std::string text) { amount_.set(std::move(text)); }
    const std::string& destination() const { return *destination_; }
    void setDestination(std::string text) { destination_.set(std::move(text)); }
    FundingSource source() const override { return *source_; }
    void setSource(FundingSource value) override { source_.set(value); }
    std::int64_t tokenIndex() const { return *tokenIndex_; }
    void setTokenIndex(std::int64_t value) { tokenIndex_.set(value); }
    const std::vector<FundingToken>& tokens() const { return *tokens_; }
    const std::optional<FundingPreview>& preview() const { return *preview_; }
    FundingPhase phase() const override { return *phase_; }
    const std::optional<std::string>& detail() const override { return *detail_; }
    bool unknown() const override { return *unknown_; }
    const std::optional<std::string>& transactionHash() const { return *transactionHash_; }
    const std::optional<Decimal>& depositBalance() const { return *depositBalance_; }
    bool depositBalanceLoading() const { return *depositBalanceLoading_; }
    const std::optional<std::string>& depositBalanceError() const { return *depositBalanceError_; }
    const std::optional<Decimal>& withdrawBalance() const { return *withdrawBalance_; }
    bool withdrawBalanceLoading() const { return *withdrawBalanceLoading_; }
    const std::optional<std::string>& withdrawBalanceError() const { return *withdrawBalanceError_; }
    bool checkingStatus() const { return *checkingStatus_; }
    NetworkEnvironment environment() const { return environment_; }
    const FundingNetworkClients& networkClients() const { return networkClients_; }
    const std::set<boost::uuids::uuid>& executed() const { return executed_; }
    const boost::uuids::uuid& operation() const { return operation_; }
    // The pending record (for the sheet's review and tests).
    const std::optional<FundingPendingRecord>& submission() const { return *submission_; }
    // A status loop runs.
    bool monitoring() const { return statusMonitor_.has_value(); }

    // MARK: Derived

    bool approvalPending() const;
    bool retiredDepositPending() const;
    EVMDepositNetwork transactionNetwork() const;
    // Why a deposit of the chosen asset cannot be made with this build's funding configuration, naming the
    // file and the entry to set; nothing outside deposit mode or when the route is configured. While it
    // stands no deposit step asks the wallet or a chain anything.
    std::optional<std::string> configurationGap() const;
    bool needsDepositNetworkSwitch() const override;
    std::string depositNetworkName() const;
    std::string balanceRefreshID() const;
    const std::string& depositSourceAddress() const;
    void setDepositSourceAddress(std::string text);

    // MARK: Editing

    void setMode(FundingMode mode) override;
    void setDepositAsset(DepositAsset asset);
    void setDepositSourceNetwork(USDCSourceNetwork network);
    void clearPreview();
    void acknowledgeReview();

    // MARK: Reads

    Task<void> refreshDepositBalance();
    Task<void> refreshTokens();
    Task<void> refreshDepositAddress();

    // MARK: Preview and confirmation

    Task<void> makePreview() override;
    Task<void> prepareDepositNetwork() override;
    Task<void> confirm() override;

    // MARK: Status

    void startStatusMonitoring() override;
    Task<void> checkDepositStatus(bool silently);
    void walletChanged() override;

private:
    friend struct FundingServiceTestAccess;

    boost::uuids::uuid beginOperation();
    bool current(const boost::uuids::uuid& token) const { return operation_ == token; }
    bool openForEdits() const;
    bool resting() const;
    void closeStep(const boost::uuids::uuid& token);
    void resetDepositBalance();
    void resetDepositAddress();
    void resetWithdrawBalance();
    std::optional<WalletConnection> connection() const;
    double receiptNow() const;

    // The pending record of an operation already under way: `store` writes it durably on the file
    // worker (none forgets it); a record the disk did not keep stays in memory and is written again on
    // the next status round.
    void store(std::optional<FundingPendingRecord> record);
    void restore();

    Task<void> previewSteps(boost::uuids::uuid token);
    Task<void> switchSteps(boost::uuids::uuid token, WalletConnection connection, EVMDepositNetwork network);
    Task<void> confirmRun(boost::uuids::uuid token, FundingPreview preview);
    Task<void> confirmTransfer(const boost::uuids::uuid& token, const FundingPreview::Transfer& preview,
                               bool& postStage);
    Task<void> confirmCCTP(const boost::uuids::uuid& token, const FundingPreview::CCTP& preview, bool& requestStage);
    // The record before a wallet request or a post, written on the file worker; throws (leaving
    // nothing) when it cannot be kept, and says false (withdrawing it) when the operation of `token`
    // was superseded meanwhile.
    Task<bool> storeBeforeRequest(FundingPendingRecord record, boost::uuids::uuid token);
    void landHash(const FundingPendingRecord& sent, const std::string& hash);
    void fail(const boost::uuids::uuid& token, std::exception_ptr failure, bool open);
    std::string transferSummary(const FundingIntent& intent) const;

    Task<void> statusLoop();
    Task<void> checkSteps(boost::uuids::uuid token, FundingPendingRecord record, bool silently);

    const std::shared_ptr<VeltraneAPI> api_;
    WorkspaceWallet& wallet_;
    const std::shared_ptr<SettingsStore> preferences_;
    const PendingOutcomeJournal journal_;
    const std::shared_ptr<Clock> clock_;
    const boost::asio::any_io_executor main_;
    const std::shared_ptr<FundingWalletRequests> walletRequests_;
    const NetworkEnvironment environment_;
    Submit submit_;
    FundingAccountClient readClient_;
    FundingNetworkClients networkClients_;
    std::shared_ptr<const DepositBalanceReadClient> balanceClient_;
    std::shared_ptr<const UnitDepositReadClient> unitClient_;

    Published<FundingMode> mode_{*this, FundingMode::deposit};
    Published<USDCSourceNetwork> depositSourceNetwork_{*this, USDCSourceNetwork::arbitrum};
    Published<DepositAsset> depositAsset_{*this, DepositAsset::usdc};
    Published<std::optional<UnitDepositAddress>> depositAddress_{*this, std::nullopt};
    Published<bool> depositAddressLoading_{*this, false};
    Published<std::optional<std::string>> depositAddressError_{*this, std::nullopt};
    Published<std::map<std::string, std::string>> sourceWallets_{*this, {}};
    Published<std::string> amount_{*this, {}};
    Published<std::string> destination_{*this, {}};
    Published<FundingSource> source_{*this, FundingSource::perp};
    Published<std::int64_t> tokenIndex_{*this, 0};
    Published<std::vector<FundingToken>> tokens_{*this, {}};
    Published<std::optional<FundingPreview>> preview_{*this, std::nullopt, Announce::always};
    Published<FundingPhase> phase_{*this, FundingPhase::idle};
    Published<std::optional<std::string>> detail_{*this, std::nullopt};
    Published<bool> unknown_{*this, false};
    Published<std::optional<std::string>> transactionHash_{*this, std::nullopt};
    Published<std::optional<Decimal>> depositBalance_{*this, std::nullopt};
    Published<bool> depositBalanceLoading_{*this, false};
    Published<std::optional<std::string>> depositBalanceError_{*this, std::nullopt};
    Published<std::optional<Decimal>> withdrawBalance_{*this, std::nullopt};
    Published<bool> withdrawBalanceLoading_{*this, false};
    Published<std::optional<std::string>> withdrawBalanceError_{*this, std::nullopt};
    std::optional<TaskHandle> statusMonitor_;
    Published<bool> checkingStatus_{*this, false};
    boost::uuids::uuid operation_;
    boost::uuids::uuid balanceOperation_;
    boost::uuids::uuid addressOperation_;
    std::set<boost::uuids::uuid> executed_;
    std::optional<FundingNetworkSwitch> networkSwitch_;
    Published<std::optional<FundingPendingRecord>> submission_{*this, std::nullopt, Announce::always};
    // The record in memory is not yet on disk as it stands.
    bool unsaved_ = false;
    // A stored value could not be read: it stays under review until acknowledged.
    bool unreadable_ = false;
    // Ends with the service: its tasks check it after every wait before touching it again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace veltrane
