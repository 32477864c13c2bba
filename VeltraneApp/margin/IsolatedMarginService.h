#pragma once

// The workspace's isolated-margin service: it adds USDC margin to, or removes it from, the connected
// account's isolated position in one market. `makePreview()` reads the position's margin state and
// turns the typed amount into an IsolatedMarginIntent for review; `confirm()` reads again, has the
// user's own wallet sign "updateIsolatedMargin" as typed data (never the trading session's agent key),
// reads and checks once more, keeps a marker of the adjustment on disk, posts it and reads the reply.
// When the outcome of a post cannot be established the adjustment stays unverified, across restarts,
// until the user acknowledges having reviewed the account.
//
// Confined to the main thread. Its operations never throw: outcomes end in `detail`, `preview` and
// `unknown`; refusals because of state are silent. Each asynchronous operation takes a fresh
// `generation` token and, after every wait, goes on only while the service is alive and still holds
// its token, so a wallet change or a dismissal silently abandons what is in flight. Ages are measured
// on the receipt clock; only the nonce and its expiry are on the wall clock, as the venue judges them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneCore/orders/IsolatedMarginState.h"
#include "VeltraneCore/signing/IsolatedMarginIntent.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class Clock;
class SettingsStore;
class VeltraneAPI;
class WorkspaceWallet;

class IsolatedMarginService final : public ChangeNotifier, public WorkspaceMargins {
    Q_OBJECT

public:
    // Reads the margin state of an owner's position in a market.
    using Read = std::function<Task<IsolatedMarginState>(std::string owner, Market market)>;
    // Posts a signed exchange request body; the venue's decoded reply.
    using Post = std::function<Task<JSONValue>(std::string body)>;
    // Asks the connected wallet for a typed-data signature, with the summary it shows.
    using Sign = std::function<Task<WalletSignature>(JSONValue typedData, WalletConnection connection, std::string summary)>;
    // Throws unless the connection is still live.
    using CheckWallet = std::function<Task<void>(WalletConnection connection)>;

    struct Options {
        // Wall-clock milliseconds of nonces and expiries; the system's when null.
        std::shared_ptr<Clock> clock;
        // Receipt-clock seconds of every age (reads, previews); the clock's monotonic seconds when a
        // clock is given, else ReceiptClock::now.
        std::function<double()> receiptClock;
        // Where changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
        // Each one left empty is the default over the venue client or the wallet.
        Read read;
        Post post;
        Sign sign;
        CheckWallet checkWallet;
        // Where the marker is written to disk while the adjustment waits for it; where the service's
        // tasks run when empty.
        boost::asio::any_io_executor fileWorker;
    };

    // A read (and the path from the second read to the post) must end within this many seconds.
    static constexpr double kReadSeconds = 15;
    // A preview must be younger than this when its confirmation starts...
    static constexpr double kPreviewSeconds = 30;
    // ...and than this once the wallet has signed.
    static constexpr double kSignedSeconds = 120;
    // A wallet-signed action expires this long after its nonce.
    static constexpr std::uint64_t kExpiryMilliseconds = 120'000;

    // Restores an unverified adjustment of the API client's network from `preferences`.
    IsolatedMarginService(std::shared_ptr<VeltraneAPI> api, WorkspaceWallet& wallet,
                          std::shared_ptr<SettingsStore> preferences, Options options);
    ~IsolatedMarginService() override;
    IsolatedMarginService(const IsolatedMarginService&) = delete;
    IsolatedMarginService& operator=(const IsolatedMarginService&) = delete;

    // The factory the workspace calls with its own services.
    static std::unique_ptr<WorkspaceMargins> make(const MarginServiceContext& context);

    // The default read: the account, its mode, the market's margin table and the catalog, requested at
    // once and awaited in that order; the first failure is rethrown and the rest cancelled.
    static Read venueRead(std::shared_ptr<VeltraneAPI> api);

    // MARK: Published

    const std::string& amount() const { return *amount_; }
    void setAmount(std::string text) { amount_.set(std::move(text)); }
    bool adding() const { return *adding_; }
    void setAdding(bool value) { adding_.set(value); }
    const std::optional<Market>& market() const { return *market_; }
    const std::optional<IsolatedMarginIntent>& preview() const { return *preview_; }
    bool busy() const override { return *busy_; }
    bool confirming() const override { return *confirming_; }
    const std::optional<std::string>& detail() const override { return *detail_; }
    bool unknown() const override { return *unknown_; }
    const std::optional<std::string>& reviewOwner() const { return *reviewOwner_; }
    const std::optional<std::string>& reviewCoin() const { return *reviewCoin_; }

    NetworkEnvironment environment() const { return environment_; }
    const boost::uuids::uuid& generation() const { return generation_; }
    const std::set<boost::uuids::uuid>& executed() const { return executed_; }

    // A preparation is held for the connected wallet.
    bool canPrepare() const;

    // MARK: Operations

    bool prepare(const Position& position, const Market& market, const std::string& owner) override;
    Task<void> makePreview();
    Task<void> confirm() override;
    void acknowledgeReview();
    void dismiss();
    void walletChanged() override;

private:
    friend struct IsolatedMarginServiceTestAccess;

    double receiptNow() const;
    boost::uuids::uuid beginOperation();
    bool current(const boost::uuids::uuid& token) const { return generation_ == token; }
    Task<IsolatedMarginState> currentState(std::string owner, Market market);
    std::string walletSummary(const IsolatedMarginIntent& intent) const;
    // Stores the marker durably on the file worker: the record kept, none when it could not be written.
    // Cancelled (the marker withdrawn) when the service goes meanwhile.
    Task<std::optional<std::string>> keepPending(const IsolatedMarginIntent& intent, std::uint64_t nonce,
                                                 std::shared_ptr<bool> alive);
    void dropPending();
    void restore();

    struct Confirmation;
    Task<void> confirmSteps(Confirmation& confirmation);

    const std::shared_ptr<VeltraneAPI> api_;
    WorkspaceWallet& wallet_;
    const NetworkEnvironment environment_;
    const PendingOutcomeJournal journal_;
    const std::shared_ptr<Clock> clock_;
    const std::function<double()> receiptClock_;
    Read read_;
    Post post_;
    Sign sign_;
    CheckWallet checkWallet_;

    Published<std::string> amount_{*this, {}};
    Published<bool> adding_{*this, true};
    Published<std::optional<Market>> market_{*this, std::nullopt};
    Published<std::optional<IsolatedMarginIntent>> preview_{*this, std::nullopt, Announce::always};
    Published<bool> busy_{*this, false};
    Published<bool> confirming_{*this, false};
    Published<std::optional<std::string>> detail_{*this, std::nullopt};
    Published<bool> unknown_{*this, false};
    Published<std::optional<std::string>> reviewOwner_{*this, std::nullopt};
    Published<std::optional<std::string>> reviewCoin_{*this, std::nullopt};
    boost::uuids::uuid generation_;
    std::optional<Position> prepared_;
    std::optional<std::string> preparedOwner_;
    std::set<boost::uuids::uuid> executed_;
    // Ends with the service: its coroutines check it after every wait before touching it again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace veltrane
