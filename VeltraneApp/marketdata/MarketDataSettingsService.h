#pragma once

// The service behind the market-data settings pane: adds a provider profile from an endpoint and a
// token, selects one profile (or none: the built-in feed) for the workspace's network, replaces a
// profile's token, removes a profile and retries the provider connection. It is the only writer of the
// profile store and of provider tokens, and switches the market data service's book source whenever
// the selection of the workspace's network changes. Every failure becomes one MarketDataSettingsIssue.
//
// Confined to the main thread. Every operation reads the store afresh; a store that cannot be read
// stops every operation before any write, so an unreadable document is never overwritten. The three
// asynchronous operations suspend only while awaiting the token store and, given a writer, while the
// profile store is written there (a flush to the disk, which must not hold up the main thread); while
// one runs (`busy`) every entry point refuses to start, and after each await on the token store an
// operation goes on only while it is still the latest one started and its task has not been cancelled.
// A profile write that has begun is carried through. Tokens pass through only as call arguments:
// none is kept, shown, logged or written anywhere but the token store.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/MarketDataCredentialStoring.h"
#include "VeltraneCore/marketdata/MarketDataProfileStore.h"
#include "VeltraneCore/marketdata/MarketDataSettingsIssue.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class MarketBookGate;
class MarketDataService;

class MarketDataSettingsService : public ChangeNotifier {
    Q_OBJECT

public:
    using Snapshot = MarketDataProfileStoring::Snapshot;

    // Applies the saved selection of the market's network to `market`, which must outlive the
    // service. `domains` are the provider's domains endpoints are checked against: while the market's
    // network has none, no endpoint can be added (invalidEndpoint).
    MarketDataSettingsService(MarketDataService& market, std::shared_ptr<MarketDataProfileStoring> store,
                              std::shared_ptr<MarketDataCredentialStoring> credentials, ProviderL4Domains domains,
                              FrameChanges& frames = FrameChanges::main(),
                              boost::asio::any_io_executor writer = {});

    // MARK: Published

    const Snapshot& snapshot() const { return *snapshot_; }
    const std::optional<MarketDataSettingsIssue>& issue() const { return *issue_; }
    bool busy() const { return *busy_; }

    // The market data service whose book source the selection drives.
    MarketDataService& market() const { return market_; }
    // The book source in use and its connection issue, announced on the gate's notifier.
    const MarketBookGate& bookGate() const;
    // The saved profiles of the workspace's network, in stored order.
    std::vector<MarketDataProfile> profiles() const;
    // The provider's domain of the workspace's network (a dot and host labels), or empty.
    std::string providerSuffix() const;

    // MARK: Operations

    // Reads the store again.
    void reload();
    // Selects a profile of the workspace's network, or none; true on success.
    bool select(const std::optional<boost::uuids::uuid>& id);
    // Restarts the provider stream of the active profile.
    void retryConnection();

    // Creates, stores, selects and activates a new profile; true on success. The endpoint is trimmed,
    // the token never.
    Task<bool> add(std::string endpoint, std::string token);
    // Stores a new token for a saved profile; restarts the stream when the profile is active.
    Task<bool> replaceToken(boost::uuids::uuid profileID, std::string token);
    // Deletes a profile and its token; the book leaves it before its token is deleted.
    Task<bool> remove(boost::uuids::uuid profileID);

private:
    using Weak = QPointer<MarketDataSettingsService>;

    static Task<bool> runAdd(Weak weak, std::string endpoint, std::string token);
    static Task<bool> runReplaceToken(Weak weak, boost::uuids::uuid profileID, std::string token);
    static Task<bool> runRemove(Weak weak, boost::uuids::uuid profileID);

    // A new operation id, busy, no issue.
    boost::uuids::uuid begin();
    // Ends the operation `id` unless a newer one began.
    void end(const boost::uuids::uuid& id);
    // Reports how the operation `id` failed and ends it, while the service lives.
    static void failed(const Weak& weak, const boost::uuids::uuid& id, const std::exception_ptr& failure);
    // Throws CancellationError unless the service lives, `id` is still the latest operation and the
    // task was not cancelled.
    static Task<void> ensureCurrent(const Weak& weak, boost::uuids::uuid id);

    // The store's snapshot; unreadableSettings for any failure of the store.
    Snapshot load() const;
    // Writes the store; storageUnavailable for any failure of the store.
    void save(const Snapshot& snapshot);
    // Writes the store on the writer and resumes on the caller's executor (here, without a writer);
    // storageUnavailable for any failure of the store. The service may have gone when it resumes.
    static Task<void> saveAway(const Weak& weak, Snapshot snapshot);
    // The profile with `id` of the workspace's network; missingProfile otherwise.
    MarketDataProfile find(const boost::uuids::uuid& id, const Snapshot& snapshot) const;
    // capacity at 32 saved profiles (both networks), then duplicateEndpoint.
    static void validateAddition(const MarketDataProfile& profile, const Snapshot& snapshot);
    // Shows the issue an error stands for; a cancellation leaves the issue as it is.
    void report(const std::exception_ptr& error);

    MarketDataService& market_;
    const std::shared_ptr<MarketDataProfileStoring> store_;
    const std::shared_ptr<MarketDataCredentialStoring> credentials_;
    const ProviderL4Domains domains_;
    const boost::asio::any_io_executor writer_;
    boost::uuids::uuid operationID_;

    Published<Snapshot> snapshot_{*this, {}};
    Published<std::optional<MarketDataSettingsIssue>> issue_{*this, std::nullopt};
    Published<bool> busy_{*this, false};
};

} // namespace veltrane
