#pragma once

// The trading session of the connected wallet: an agent key, held by the core TradingSession, that
// the wallet approved once for a chosen duration, so that exchange actions are signed without a
// wallet prompt. The service decides when the key may sign (one gate, a fresh venue lookup before
// every signature), checks its registration on the venue, keeps it sealed in the persistence, ends it
// on expiry, wallet change and screen lock, and resumes a saved one after device-owner
// authentication.
//
// A main-thread service. Its public operations never throw (except the signing gate): outcomes are
// its published state, chiefly `state` and `detail`. Every long operation captures the `operation`
// token and, after each suspension, goes on only while it is still current; whatever starts, cancels
// or supersedes session work replaces it.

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
#include "VeltraneApp/session/TradingSessionPersistence.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneCore/signing/SavedTradingAuthorization.h"
#include "VeltraneCore/signing/SessionApproval.h"
#include "VeltraneCore/signing/TradingAuthorizationDuration.h"
#include "VeltraneCore/signing/TradingSession.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

class DeviceAuthenticator;
class TradingSessionWallet;
class VeltraneAPI;

class TradingSessionService final : public ChangeNotifier, public WorkspaceTradingSession {
    Q_OBJECT

public:
    // The venue's agents of an owner address.
    using LookupAgents = std::function<Task<JSONValue>(std::string owner)>;
    // Device-owner authentication; returns when the owner authenticated.
    using UnlockTrading = std::function<Task<void>()>;
    // Posts a signed exchange request body; the venue's reply.
    using PostAuthorization = std::function<Task<JSONValue>(std::string body)>;

    struct Options {
        // Where the service's tasks run; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
        // The wall clock of approvals and expiries; the system's when null.
        std::shared_ptr<Clock> clock;
        // Where changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
        // Asked by the default unlockTrading.
        std::shared_ptr<DeviceAuthenticator> authenticator;
        // Posts approvals; the venue client's exchange request when empty.
        PostAuthorization postAuthorization;
    };

    // The connected wallet's approval of the app's builder fee, when the app charges one.
    struct BuilderFees {
        // Whether the wallet's approval covers the fee for this connection.
        std::function<bool(const std::optional<WalletConnection>&)> ready;
        // Has the wallet sign and post the approval when one is needed; the fee service publishes the
        // outcome itself.
        std::function<Task<bool>()> authorizeIfNeeded;
        // Re-reads the approved maximum.
        std::function<Task<void>()> refresh;
        // Whether the read found that the wallet must approve the fee (rather than failing to read it).
        std::function<bool()> required;
        // Whether the fee approval is being posted (it can no longer be withdrawn).
        std::function<bool()> submitting;
        // The fee service's own status or error text.
        std::function<std::optional<std::string>()> detail;
        // Withdraws a fee approval waiting for the wallet.
        std::function<void()> cancelAuthorization;
        // Forgets what was read for the previous wallet.
        std::function<void()> walletChanged;
    };

    static constexpr std::uint64_t kDefaultDuration = rawValue(TradingAuthorizationDuration::month);

    // Empty lookupAgents asks the venue {"type": "extraAgents", "user": owner}; empty unlockTrading asks
    // the options' authenticator. Reads the saved authorisations and the stored duration.
    TradingSessionService(std::shared_ptr<VeltraneAPI> api, std::shared_ptr<TradingSessionWallet> wallet,
                          std::shared_ptr<TradingSession> signer, LookupAgents lookupAgents,
                          std::unique_ptr<TradingSessionPersistence> persistence,
                          std::shared_ptr<SettingsStore> preferences, UnlockTrading unlockTrading, Options options);
    ~TradingSessionService() override;

    // MARK: Published state

    std::uint64_t duration() const { return *duration_; }
    // Stores the choice, and, for an offered duration with a wallet connected, remembers it for the owner.
    void setDuration(std::uint64_t milliseconds);
    const std::vector<SavedTradingAuthorization>& savedAuthorizations() const { return *savedAuthorizations_; }
    bool renewalDue() const { return *renewalDue_; }
    bool deviceLocked() const { return *deviceLocked_; }
    const std::set<boost::uuids::uuid>& unavailableAuthorityIDs() const { return *unavailableAuthorityIDs_; }
    const std::optional<SessionApproval>& preview() const { return *preview_; }
    const std::optional<SessionApproval>& authority() const { return *authority_; }
    SessionState state() const { return *state_; }
    bool busy() const override { return *busy_; }
    bool submittingAuthorization() const { return *submittingAuthorization_; }
    const std::optional<std::string>& detail() const { return *detail_; }
    std::optional<std::string> endReason() const override { return *endReason_; }
    const std::optional<SessionApproval>& pendingRevocation() const { return *pendingRevocation_; }

    // MARK: Readouts

    // The session can sign now: device unlocked, state active, authority of the connected owner and
    // chain, not found unregistered, unexpired.
    bool active() const override;
    // A saved, unexpired authorisation of the connected owner and chain exists, with the device unlocked.
    bool canResume() const;
    // The expiry to show for a wallet address.
    TradingAuthorizationExpiry expiry(std::string_view owner) const;
    // False while the signed approval or the fee approval is being posted.
    bool canCancelApproval() const override;

    // The venue's agent list holds this approval: an object named "VeltraneX" with its agent address
    // (any letter case) and its validUntil as an integer.
    static bool isRegistered(const SessionApproval& approval, const JSONValue& agents);

    const std::optional<BuilderFees>& builderFees() const { return builderFees_; }
    void setBuilderFees(std::optional<BuilderFees> fees) { builderFees_ = std::move(fees); }

    // The wallet the session belongs to (its connection is the session's owner).
    const TradingSessionWallet& wallet() const { return wallet_; }

    // MARK: Operations

    // After device-owner authentication, a fresh agent key and its approval for `duration`: `preview`,
    // state `prepared`. Nothing while locked, busy, signing, revoking, for an unoffered duration or
    // without a wallet.
    Task<void> prepare();
    // Has the wallet sign the preview and posts it: a session approval is sealed and saved first and
    // ends checked and active; a revocation leaves its marker until the venue acknowledged it.
    Task<void> authorize(bool authorizeBuilder);
    // Ends local signing and makes the revocation approval (the zero agent) the preview.
    Task<void> prepareRevocation();
    // A fresh key approved by the wallet; with `authorizeBuilder` and an active session missing only
    // the fee approval, just that approval.
    Task<void> enableOrRenew(bool authorizeBuilder);

    // Re-checks on the venue which saved authorisations are still registered.
    Task<void> refreshWalletExpiries();
    // The signing gate: the exchange request body of the action, signed by the session's agent key
    // after a fresh venue lookup. Throws WalletError and the checks' errors.
    Task<std::string> signedRequest(WireValue action, std::string owner) override;
    // Starts one managed operation, unless busy, signing or another runs.
    void performManagedOperation(std::function<Task<void>()> operation);
    bool cancelPendingApproval() override;
    // Checks the session's registration, or that a pending revocation took effect.
    Task<void> check();
    // Runs the builder-fee approval for the active session; nothing without a fee service, while busy
    // or while the session cannot sign.
    Task<void> completeBuilderApproval();
    void end() override;
    Task<bool> resume(bool automatically) override;

    void refreshSavedAuthorizations() override;
    void loadDuration() override;
    void tick(std::uint64_t now) override;
    void walletChanged() override;
    void suspend() override;
    Task<void> deviceDidUnlock() override;

    // The preference keys of an owner: "trading.duration.<network>.<owner>" and
    // "trading.revocationPending.<network>.<owner>", owner lower-cased.
    std::string durationKey(std::string_view owner) const;
    std::string revocationKey(std::string_view owner) const;

    // Whether a managed operation is running, and a session-signed request (for tests and views).
    bool managing() const { return managementTask_.has_value(); }
    bool signing() const { return signing_; }
    const std::optional<TaskHandle>& endingTask() const { return endingTask_; }
    bool automaticallyResume() const { return automaticallyResume_; }
    const std::optional<boost::uuids::uuid>& signerID() const { return signerID_; }

private:
    std::uint64_t now() const;
    const std::optional<WalletConnection>& connection() const;
    boost::uuids::uuid freshToken();
    void setDetail(std::optional<std::string> text) { detail_.set(std::move(text)); }
    void startEnding(const boost::uuids::uuid& id);
    void cancelManagementTask();
    void insertUnavailable(const boost::uuids::uuid& id);
    void eraseUnavailable(const boost::uuids::uuid& id);
    Task<void> checkRegistration(boost::uuids::uuid token, SessionApproval value);
    // Writes the current record, durably and off the main thread, then re-reads the saved records.
    Task<void> checkpoint(bool verified);
    // refreshSavedAuthorizations() with the reading off the main thread; a newer refresh wins.
    Task<void> reloadSavedAuthorizations();
    Task<void> checkRevocation(SessionApproval revocation);
    Task<void> checkAuthority();
    // The confirmation summary the wallet shows beside the approval.
    std::string approvalSummary(const SessionApproval& approval) const;
    // The two ways an authorisation run fails: before the post (or refused by the venue), and after a
    // post whose outcome is unknown.
    Task<void> failBeforePost(boost::uuids::uuid token, SessionApproval approval, std::exception_ptr error);
    Task<void> failAfterPost(boost::uuids::uuid token, SessionApproval approval, std::exception_ptr error);
    void finishRevocation(const SessionApproval& approval);
    // `resume` after its preconditions: the candidates were found.
    Task<bool> resumeCandidates(WalletConnection connection, std::vector<SavedTradingAuthorization> candidates);
    // One resume's checks of its token and its two ways out.
    struct ResumeRun;
    // Its second half: the registered candidate is unlocked, restored and verified.
    Task<bool> restoreChosen(boost::uuids::uuid token, WalletConnection connection, TradingSessionRecovery recovery);

    std::shared_ptr<VeltraneAPI> api_;
    std::shared_ptr<TradingSessionWallet> walletHolder_;
    TradingSessionWallet& wallet_;
    std::shared_ptr<TradingSession> signer_;
    LookupAgents lookupAgents_;
    std::unique_ptr<TradingSessionPersistence> persistence_;
    // Counts the refreshes of the saved records, so that an older reading never replaces a newer one.
    std::uint64_t recordsGeneration_ = 0;
    std::shared_ptr<SettingsStore> preferences_;
    UnlockTrading unlockTrading_;
    PostAuthorization postAuthorization_;
    boost::asio::any_io_executor main_;
    std::shared_ptr<Clock> clock_;
    NetworkEnvironment environment_;
    std::optional<BuilderFees> builderFees_;

    Published<std::uint64_t> duration_{*this, kDefaultDuration};
    Published<std::vector<SavedTradingAuthorization>> savedAuthorizations_{*this, {}, Announce::always};
    Published<bool> renewalDue_{*this, false};
    Published<bool> deviceLocked_{*this, false};
    Published<std::set<boost::uuids::uuid>> unavailableAuthorityIDs_{*this, {}};
    std::optional<boost::uuids::uuid> renewalNoticeID_;
    bool automaticallyResume_ = true;
    bool signing_ = false;
    Published<std::optional<SessionApproval>> preview_{*this, std::nullopt, Announce::always};
    Published<std::optional<SessionApproval>> authority_{*this, std::nullopt, Announce::always};
    Published<SessionState> state_{*this, SessionState::inactive};
    Published<bool> busy_{*this, false};
    Published<bool> submittingAuthorization_{*this, false};
    Published<std::optional<std::string>> detail_{*this, std::nullopt};
    Published<std::optional<std::string>> endReason_{*this, std::nullopt};
    boost::uuids::uuid operation_;
    std::optional<boost::uuids::uuid> signerID_;
    std::optional<TaskHandle> endingTask_;
    std::optional<TaskHandle> managementTask_;
    boost::uuids::uuid managementOperation_;
    Published<std::optional<SessionApproval>> pendingRevocation_{*this, std::nullopt, Announce::always};
    // Ends with the service: tasks it started check it before touching the service again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace veltrane
