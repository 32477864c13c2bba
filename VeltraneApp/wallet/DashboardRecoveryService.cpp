/*
 * Looks up whether a remembered dashboard exists for one network and publishes the answer to
 * observers. The keychain store turns secret store failures into `WalletError`, the one error type
 * the service catches. Constructing the service runs `refresh`, which asks the store on the worker
 * if there is one and on the calling thread otherwise. Either way the result ends up in
 * `hasRemembered_` or, on failure, in `detail_`.
 */
#include "VeltraneApp/wallet/DashboardRecoveryService.h"

#include <QPointer>

#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/SecretStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/DashboardRecovery.h"

namespace veltrane {

KeychainDashboardRecoveryStore::KeychainDashboardRecoveryStore(std::shared_ptr<SecretStore> secrets, std::string group)
    : secrets_(std::move(secrets)), group_(std::move(group)) {}

std::string KeychainDashboardRecoveryStore::service() {
    // Appended to one string of known capacity: GCC 12 takes the temporary of a + on a literal for an
    // overflow of its inline buffer (-Warray-bounds), which it is not.
    constexpr std::string_view suffix = ".mac.dashboard.v1";
    std::string service;
    service.reserve(kApplicationIdentifier.size() + suffix.size());
    service.append(kApplicationIdentifier).append(suffix);
    return service;
}

// Both store operations must pass their failures through here: `refresh` catches only
// `WalletError`, so a raw `SecretStoreError` would escape it. The status is included even when the
// store gave no message.
WalletError KeychainDashboardRecoveryStore::storeError(const SecretStoreError& error) {
    const std::string message = error.message().empty() ? L10n::Common::unknownKeychainError() : error.message();
    return WalletError::invalid(L10n::DashboardRecovery::savedAccountKeychain(message, std::to_string(error.status())));
}

bool KeychainDashboardRecoveryStore::contains(NetworkEnvironment environment) {
    // Every item of the application's store carries its group; the lookup never unlocks, so an item
    // in a locked keyring is found without asking the user.
    try {
        return secrets_->contains(service(), rawValue(environment));
    } catch (const SecretStoreError& error) {
        throw storeError(error);
    }
}

// Deletes only the stored item; a service that already published `hasRemembered_` keeps its value.
void KeychainDashboardRecoveryStore::remove(NetworkEnvironment environment) {
    try {
        secrets_->remove(service(), rawValue(environment));
    } catch (const SecretStoreError& error) {
        throw storeError(error);
    }
}

DashboardRecoveryService::DashboardRecoveryService(NetworkEnvironment environment,
                                                   std::shared_ptr<DashboardRecoveryServices> services,
                                                   FrameChanges& frames)
    : ChangeNotifier(frames), environment_(environment), hasRemembered_(*this, false), busy_(*this, false),
      detail_(*this, std::nullopt), unlockedAddress_(*this, std::nullopt), services_(std::move(services)),
      operation_(randomUUID()) {
    // With a worker this returns before the answer is known, so `hasRemembered()` reads false at
    // first and may turn true later.
    refresh();
}

// Null services make both `refresh` and `cancel` skip the store, so the published values keep
// their defaults.
DashboardRecoveryService::DashboardRecoveryService()
    : DashboardRecoveryService(NetworkEnvironment::mainnet, nullptr) {}

void DashboardRecoveryService::refresh() {
    if (!services_ || !services_->store) return;
    if (services_->worker) {
        // The service may be destroyed while the lookup runs. The task therefore holds its own
        // copies of the services and the network, and reaches the service only through this
        // pointer, which Qt nulls on destruction.
        QPointer<DashboardRecoveryService> self(this);
        (void)TaskHandle::spawn(services_->main, [self, services = services_, environment = environment_]() -> Task<void> {
            // One of the two gets set: `found` when the lookup returns, `failure` when it throws a
            // `WalletError`.
            std::optional<bool> found;
            std::optional<std::string> failure;
            try {
                auto lookup = runOn(*services->worker, [store = services->store, environment]() -> Task<bool> {
                    co_return store->contains(environment);
                });
                found = co_await std::move(lookup);
            } catch (const WalletError& error) {
                failure = error.text();
            }
            // This check has to come after the `co_await`, since the service can go away during
            // the suspension.
            if (!self) co_return;
            if (found) self->hasRemembered_.set(*found);
            if (failure) self->detail_.set(*failure);
        });
        return;
    }
    try {
        hasRemembered_.set(services_->store->contains(environment_));
    } catch (const WalletError& error) {
        // `hasRemembered_` is left as it was, so a failed first lookup reads as nothing
        // remembered, with the reason in `detail_`.
        detail_.set(error.text());
    }
}

void DashboardRecoveryService::cancel() {
    // The new identifier comes first, so work holding the old one is already stale when the store
    // abandons its authentication. A lookup started by `refresh` does not compare identifiers and
    // still publishes its answer after a cancel.
    operation_ = randomUUID();
    if (services_ && services_->store) services_->store->cancelAuthentication();
    busy_.set(false);
}

} // namespace veltrane
