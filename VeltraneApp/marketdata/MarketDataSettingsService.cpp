/*
 * Carries out changes to provider profiles across two stores, one for profiles and one for tokens,
 * and switches the market data service's book source to match. The coroutines are static and hold
 * a weak pointer, because the service can be destroyed while they wait. Each takes the busy flag
 * and a fresh operation id in begin(), works on a snapshot loaded from the store, and publishes a
 * changed snapshot only after it was written. Helpers signal failure by throwing, and report()
 * turns the exception into the issue shown.
 */
#include "VeltraneApp/marketdata/MarketDataSettingsService.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QString>
#include <boost/asio/this_coro.hpp>

#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {

namespace {

using Issue = MarketDataSettingsIssue;

[[noreturn]] void fail(Issue issue) { throw MarketDataSettingsIssueError(issue); }

// Whitespace and line breaks off both ends; the endpoint only, never a token.
std::string trimmed(const std::string& text) {
    // The explicit size keeps an embedded null character from cutting the text short.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

// The token rule of the provider, checked without keeping the token anywhere.
void validateToken(const std::string& token) {
    if (!ProviderL4Credential::isValidToken(token)) fail(Issue::invalidToken);
}

// Compares a profile read before an await with one read after it. The id alone would miss a
// configuration that changed in between.
bool sameProfile(const MarketDataProfile& a, const MarketDataProfile& b) {
    return a.id == b.id && a.configuration == b.configuration;
}

// Deletes the token of a profile whose add failed, to its end even when the add's task was cancelled
// (the token must not outlive the profile it was saved for). Throws what the token store throws.
Task<void> removeUncancelled(std::shared_ptr<MarketDataCredentialStoring> credentials, MarketDataProfile profile) {
    const auto executor = co_await boost::asio::this_coro::executor;
    OneShot<Unit> done;
    // A task of its own, which the add's cancellation does not reach; this one waits for its end.
    TaskHandle::spawn(executor, [credentials, profile, done]() mutable -> Task<void> {
        // The outcome, failure included, travels through done, because an exception thrown in this
        // separate task would not reach the waiting coroutine by itself.
        try {
            co_await credentials->remove(profile);
            done.complete(Unit{});
        } catch (...) {
            done.fail(std::current_exception());
        }
    });
    // The empty handler takes the cancellation request and does nothing with it, so the wait goes
    // on until the removal has finished.
    auto waiting = done.waitHandlingCancellation([](boost::asio::cancellation_type) {});
    co_await std::move(waiting);
}

} // namespace

const MarketBookGate& MarketDataSettingsService::bookGate() const { return market_.bookGate(); }

MarketDataSettingsService::MarketDataSettingsService(MarketDataService& market,
                                                     std::shared_ptr<MarketDataProfileStoring> store,
                                                     std::shared_ptr<MarketDataCredentialStoring> credentials,
                                                     ProviderL4Domains domains, FrameChanges& frames,
                                                     boost::asio::any_io_executor writer)
    : ChangeNotifier(frames),
      market_(market),
      store_(std::move(store)),
      credentials_(std::move(credentials)),
      domains_(std::move(domains)),
      writer_(std::move(writer)),
      operationID_(randomUUID()) {
    // Loading and applying are tried separately. If the load fails, the snapshot stays empty and
    // the market's source is not touched; if only applying fails, the saved profiles are still
    // published next to the issue.
    Snapshot loaded;
    try {
        loaded = load();
    } catch (...) {
        report(std::current_exception());
        return;
    }
    snapshot_.set(loaded);
    try {
        market_.setL4Profile(loaded.profile(market_.environment()), false);
    } catch (...) {
        report(std::current_exception());
    }
}

std::vector<MarketDataProfile> MarketDataSettingsService::profiles() const {
    std::vector<MarketDataProfile> result;
    for (const MarketDataProfile& profile : snapshot_->profiles) {
        // The store holds the profiles of both networks in one list, so they are filtered on each
        // call.
        if (profile.configuration.environment() == market_.environment()) result.push_back(profile);
    }
    return result;
}

std::string MarketDataSettingsService::providerSuffix() const {
    return std::string(domains_.suffix(market_.environment()));
}

// MARK: - Shared rules

MarketDataSettingsService::Snapshot MarketDataSettingsService::load() const {
    try {
        return store_->load();
    } catch (...) {
        fail(Issue::unreadableSettings);
    }
}

void MarketDataSettingsService::save(const Snapshot& snapshot) {
    try {
        store_->save(snapshot);
    } catch (...) {
        fail(Issue::storageUnavailable);
    }
}

// The snapshot is taken by value because the write may outlast the caller's turn on the main
// thread. Without a writer the store is written right here, with no suspension.
Task<void> MarketDataSettingsService::saveAway(const Weak& weak, Snapshot snapshot) {
    if (!weak) throw CancellationError();
    if (!weak->writer_) {
        weak->save(snapshot);
        co_return;
    }
    std::exception_ptr failure;
    try {
        // Named, not a temporary inside the co_await expression: GCC 12 destroys such temporaries twice.
        auto write = runOn(weak->writer_, [store = weak->store_, snapshot = std::move(snapshot)]() -> Task<void> {
            store->save(snapshot);
            co_return;
        });
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) fail(Issue::storageUnavailable);
}

MarketDataProfile MarketDataSettingsService::find(const boost::uuids::uuid& id, const Snapshot& snapshot) const {
    const auto found = std::find_if(snapshot.profiles.begin(), snapshot.profiles.end(),
                                    [&](const MarketDataProfile& profile) { return profile.id == id; });
    // A profile of the other network counts as missing, so an operation cannot select or change it
    // from this workspace.
    if (found == snapshot.profiles.end() || found->configuration.environment() != market_.environment()) {
        fail(Issue::missingProfile);
    }
    return *found;
}

// Both networks share the capacity, and a duplicate is judged by configuration, not by id, since a
// new profile has a fresh random id. With the limit of 32, a store holding 31 accepts one more and
// a store holding 32 refuses.
void MarketDataSettingsService::validateAddition(const MarketDataProfile& profile, const Snapshot& snapshot) {
    if (snapshot.profiles.size() >= MarketDataProfileStore::kMaximumProfiles) fail(Issue::capacity);
    for (const MarketDataProfile& saved : snapshot.profiles) {
        if (saved.configuration == profile.configuration) fail(Issue::duplicateEndpoint);
    }
}

// Rethrows the stored exception to choose the issue by its type; an unknown type ends as
// storageUnavailable. The pointer must not be null, as rethrowing a null one is undefined.
void MarketDataSettingsService::report(const std::exception_ptr& error) {
    if (isCancellation(error)) return;
    try {
        std::rethrow_exception(error);
    } catch (const MarketDataSettingsIssueError& e) {
        issue_.set(e.issue());
    } catch (const ProviderL4ConfigurationError& e) {
        switch (e.errorCase()) {
        case ProviderL4ConfigurationError::Case::environmentMismatch: issue_.set(Issue::wrongNetwork); break;
        case ProviderL4ConfigurationError::Case::invalidCredential: issue_.set(Issue::invalidToken); break;
        // Without a provider domain for the network no endpoint can be valid.
        case ProviderL4ConfigurationError::Case::invalidEndpoint:
        case ProviderL4ConfigurationError::Case::notConfigured: issue_.set(Issue::invalidEndpoint); break;
        }
    } catch (const MarketDataCredentialError&) {
        issue_.set(Issue::keychainUnavailable);
    } catch (const L4MarketDataSourceError& e) {
        issue_.set(e.errorCase() == L4MarketDataSourceError::Case::requiresNewerMacOS ? Issue::requiresNewerMacOS
                                                                                       : Issue::storageUnavailable);
    } catch (...) {
        issue_.set(Issue::storageUnavailable);
    }
}

// The fresh id marks every earlier operation as outdated for ensureCurrent and end. Callers test
// busy and call this with no await in between, so a second operation on the main thread cannot
// slip in.
boost::uuids::uuid MarketDataSettingsService::begin() {
    operationID_ = randomUUID();
    busy_.set(true);
    issue_.set(std::nullopt);
    return operationID_;
}

void MarketDataSettingsService::end(const boost::uuids::uuid& id) {
    // If operation A was followed by B, end(A) finds B's id here and leaves busy set for B.
    if (operationID_ == id) busy_.set(false);
}

void MarketDataSettingsService::failed(const Weak& weak, const boost::uuids::uuid& id,
                                       const std::exception_ptr& failure) {
    // A service that is gone has no issue or busy flag left to update.
    if (!weak) return;
    weak->report(failure);
    weak->end(id);
}

Task<void> MarketDataSettingsService::ensureCurrent(const Weak& weak, boost::uuids::uuid id) {
    const bool cancelled = co_await isCancelled();
    // Tested after the await above, since the service may go during a suspension. Once this
    // returns without throwing, the caller can dereference weak until its next await.
    if (cancelled || !weak || weak->operationID_ != id) throw CancellationError();
}

// MARK: - Synchronous operations

void MarketDataSettingsService::reload() {
    if (*busy_) return;
    try {
        // If load() throws, the assignment is not reached and the last good snapshot stays
        // published.
        snapshot_.set(load());
        issue_.set(std::nullopt);
    } catch (...) {
        report(std::current_exception());
    }
}

// The order matters: validation comes before the save, so a rejected profile is not stored as
// selected, and the save comes before the switch, so a failed write leaves the book on its current
// source.
bool MarketDataSettingsService::select(const std::optional<boost::uuids::uuid>& id) {
    if (*busy_) return false;
    try {
        Snapshot snapshot = load();
        std::optional<MarketDataProfile> profile;
        if (id) profile = find(*id, snapshot);
        market_.validateL4Profile(profile);
        if (id) {
            // One selection is kept per network. Only this network's entry is set or erased; the
            // other network's choice is written back as it was loaded.
            snapshot.selected[market_.environment()] = *id;
        } else {
            snapshot.selected.erase(market_.environment());
        }
        save(snapshot);
        market_.setL4Profile(profile, false);
        snapshot_.set(std::move(snapshot));
        issue_.set(std::nullopt);
        return true;
    } catch (...) {
        report(std::current_exception());
        return false;
    }
}

void MarketDataSettingsService::retryConnection() {
    if (*busy_) return;
    // Takes the profile the gate is using, not the saved selection. With the built-in feed there
    // is none, and nothing is retried.
    const std::optional<MarketDataProfile> profile = market_.bookGate().l4Profile();
    if (!profile) return;
    try {
        // The profile equals the active one, so without reconnect set to true the call would
        // return early and restart nothing.
        market_.setL4Profile(profile, true);
        issue_.set(std::nullopt);
    } catch (...) {
        report(std::current_exception());
    }
}

// MARK: - Asynchronous operations

Task<bool> MarketDataSettingsService::add(std::string endpoint, std::string token) {
    // Hands over a weak pointer instead of this, so the coroutine can notice that the service has
    // gone.
    return runAdd(Weak(this), std::move(endpoint), std::move(token));
}

Task<bool> MarketDataSettingsService::replaceToken(boost::uuids::uuid profileID, std::string token) {
    return runReplaceToken(Weak(this), profileID, std::move(token));
}

Task<bool> MarketDataSettingsService::remove(boost::uuids::uuid profileID) {
    return runRemove(Weak(this), profileID);
}

// Works in three stages: check everything, store the token, then store and activate the profile.
// The token goes first so that a profile is not written before its token exists; the price is that
// a later failure has to take the token back out.
Task<bool> MarketDataSettingsService::runAdd(Weak weak, std::string endpoint, std::string token) {
    if (!weak || *weak->busy_) co_return false;
    const boost::uuids::uuid id = weak->begin();
    // A shared copy, so the token can still be removed after the service is destroyed.
    const std::shared_ptr<MarketDataCredentialStoring> credentials = weak->credentials_;

    std::optional<MarketDataProfile> profile;
    try {
        MarketDataSettingsService& self = *weak;
        const NetworkEnvironment environment = self.market_.environment();
        // Building the configuration may throw for a bad endpoint, which is why it sits inside the
        // try. The random id belongs to this profile and ties the token to it.
        profile = MarketDataProfile{randomUUID(),
                                    ProviderL4Configuration(environment, trimmed(endpoint), self.domains_)};
        self.market_.validateL4Profile(profile);
        validateToken(token);
        // Checked before the token is written, so a full store or a duplicate endpoint leaves
        // nothing to clean up.
        validateAddition(*profile, self.load());
    } catch (...) {
        failed(weak, id, std::current_exception());
        co_return false;
    }

    std::exception_ptr failure;
    bool saved = false;
    try {
        co_await credentials->save(std::move(token), *profile);
        saved = true;
    } catch (...) {
        failure = std::current_exception();
        // A cancelled wait may have come after the store took the token: it is removed below.
        saved = isCancellation(failure);
    }
    if (!failure) {
        try {
            co_await ensureCurrent(weak, id);
            // The store is read and checked again because it may have changed during the token
            // save. If an equal configuration was added meanwhile, this throws duplicateEndpoint
            // and the new token is removed below.
            Snapshot snapshot = weak->load();
            validateAddition(*profile, snapshot);
            snapshot.profiles.push_back(*profile);
            snapshot.selected[weak->market_.environment()] = profile->id;
            // Passes a copy, since the same snapshot is published once the write has succeeded.
            auto saving = saveAway(weak, snapshot);
            co_await std::move(saving);
            // Stored with its token: a service that went meanwhile leaves a whole profile behind.
            if (!weak) co_return true;
            MarketDataSettingsService& self = *weak;
            self.market_.setL4Profile(profile, false);
            self.snapshot_.set(std::move(snapshot));
            self.end(id);
            co_return true;
        } catch (...) {
            failure = std::current_exception();
        }
    }

    // The cleanup stands outside the handlers above because co_await is not allowed inside a catch
    // block.
    bool cleanupFailed = false;
    // An ordinary failure of the token save leaves saved false, so no removal is tried.
    if (saved) {
        try {
            co_await removeUncancelled(credentials, *profile);
        } catch (...) {
            cleanupFailed = true;
        }
    }
    if (weak) {
        // A token left behind outranks the error that led here, so the original failure is not
        // shown in that case.
        if (cleanupFailed) {
            weak->issue_.set(Issue::credentialCleanupFailed);
        } else {
            // After a cancellation this sets nothing, and the issue stays empty as begin() left
            // it; end() must still run to clear busy.
            weak->report(failure);
        }
        weak->end(id);
    }
    co_return false;
}

// Overwrites the token under an unchanged profile, so the profile store is read twice but never
// written. The second read confirms that the profile still exists with the same configuration.
Task<bool> MarketDataSettingsService::runReplaceToken(Weak weak, boost::uuids::uuid profileID, std::string token) {
    if (!weak || *weak->busy_) co_return false;
    const boost::uuids::uuid id = weak->begin();
    const std::shared_ptr<MarketDataCredentialStoring> credentials = weak->credentials_;
    std::exception_ptr failure;
    try {
        validateToken(token);
        // Looked up before the token is saved, so an unknown id, or one of the other network,
        // stores no token.
        const MarketDataProfile before = weak->find(profileID, weak->load());
        co_await credentials->save(std::move(token), before);
        co_await ensureCurrent(weak, id);
        MarketDataSettingsService& self = *weak;
        Snapshot snapshot = self.load();
        const MarketDataProfile after = self.find(profileID, snapshot);
        if (!sameProfile(before, after)) fail(Issue::changedConfiguration);
        const std::optional<MarketDataProfile>& active = self.market_.bookGate().l4Profile();
        // The profile itself has not changed, so reconnect must be true; otherwise setL4Profile
        // would see an equal profile and skip the restart.
        if (active && active->id == profileID) self.market_.setL4Profile(after, true);
        self.snapshot_.set(std::move(snapshot));
        self.end(id);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    failed(weak, id, failure);
    co_return false;
}

// Removes in two store writes with the token deletion between them: first the profile is
// deselected, then its token goes, then the profile itself. If the token deletion fails, the
// profile is still listed, no longer selected on this network, and the removal can be tried again.
Task<bool> MarketDataSettingsService::runRemove(Weak weak, boost::uuids::uuid profileID) {
    if (!weak || *weak->busy_) co_return false;
    const boost::uuids::uuid id = weak->begin();
    const std::shared_ptr<MarketDataCredentialStoring> credentials = weak->credentials_;
    std::exception_ptr failure;
    try {
        std::optional<MarketDataProfile> before;
        {
            const NetworkEnvironment environment = weak->market_.environment();
            Snapshot snapshot = weak->load();
            before = weak->find(profileID, snapshot);
            const auto selected = snapshot.selected.find(environment);
            // Another profile's selection is left alone, so removing an unselected profile does
            // not move the book.
            if (selected != snapshot.selected.end() && selected->second == profileID) snapshot.selected.erase(selected);
            auto saving = saveAway(weak, snapshot);
            co_await std::move(saving);
            // No longer selected, its token still kept: whole as a profile that is not chosen.
            if (!weak) co_return false;
            MarketDataSettingsService& self = *weak;
            // The gate's active profile is asked, not the saved selection, because the stream
            // follows the gate.
            const std::optional<MarketDataProfile>& active = self.market_.bookGate().l4Profile();
            // The book leaves the profile before its token goes.
            if (active && active->id == profileID) self.market_.setL4Profile(std::nullopt, false);
            self.snapshot_.set(std::move(snapshot));
        }
        co_await credentials->remove(*before);
        co_await ensureCurrent(weak, id);
        MarketDataSettingsService& self = *weak;
        // The first snapshot ended with its block; the store is read afresh, so changes made
        // during the token deletion are not overwritten by old data.
        Snapshot snapshot = self.load();
        if (!sameProfile(*before, self.find(profileID, snapshot))) fail(Issue::changedConfiguration);
        std::erase_if(snapshot.profiles, [&](const MarketDataProfile& profile) { return profile.id == profileID; });
        // Clears the id under whichever network it is still selected, so no selection points to a
        // profile that is gone.
        std::erase_if(snapshot.selected, [&](const auto& entry) { return entry.second == profileID; });
        auto saving = saveAway(weak, snapshot);
        co_await std::move(saving);
        // Token and profile are already gone from both stores, so the removal counts as done even
        // with no service left to publish it.
        if (!weak) co_return true;
        weak->snapshot_.set(std::move(snapshot));
        weak->end(id);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    failed(weak, id, failure);
    co_return false;
}

} // namespace veltrane
