#pragma once

// Where saved trading sessions are kept: each as a protection key in the secret store, released only
// after the device owner authenticated, and a file holding the approval with the agent key sealed
// under that key. Neither is useful alone. Main thread only; the ...InBackground members do their disk
// and keyring work elsewhere and resume the caller when it is done, for the signing path, which must
// not hold the main thread while a record is flushed to disk.

#include <cstdint>
#include <span>
#include <vector>

#include "VeltraneCore/signing/LockedBytes.h"
#include "VeltraneCore/signing/SavedTradingAuthorization.h"
#include "VeltraneCore/signing/TradingSessionRecovery.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class TradingSessionPersistence {
public:
    virtual ~TradingSessionPersistence() = default;

    // The saved records of one network, expired ones included. One unreadable or inconsistent file
    // fails the whole call.
    virtual std::vector<SavedTradingAuthorization> records(NetworkEnvironment environment) = 0;
    // Keeps the 32-byte protection key and writes the record, not yet verified.
    virtual void save(const TradingSessionRecovery& recovery, std::span<const std::uint8_t> key) = 0;
    // Asks the device owner to authenticate, then returns the protection key.
    virtual Task<LockedBytes> unlock(TradingSessionRecovery recovery) = 0;
    // Rewrites the record's file.
    virtual void checkpoint(const TradingSessionRecovery& recovery, bool verified) = 0;
    // Deletes the key and the file; works for any record, expired or not.
    virtual void remove(const TradingSessionRecovery& recovery) = 0;
    // Takes down the prompt of an unlock in progress, which then ends with an error.
    virtual void cancelUnlock() = 0;

    // records(), checkpoint() and remove() off the caller's thread, with the same outcomes: each returns
    // (or throws) once its work is done, so a checkpoint is on disk when it returns. The caller may
    // be gone by then; these never touch the persistence after their work. Inline by default.
    virtual Task<std::vector<SavedTradingAuthorization>> recordsInBackground(NetworkEnvironment environment) {
        co_return records(environment);
    }
    virtual Task<void> checkpointInBackground(TradingSessionRecovery recovery, bool verified) {
        checkpoint(recovery, verified);
        co_return;
    }
    virtual Task<void> removeInBackground(TradingSessionRecovery recovery) {
        remove(recovery);
        co_return;
    }
    // save() off the caller's thread: the keyring's calls never hold the main thread. The key is the
    // hop's own copy, wiped when it ends.
    virtual Task<void> saveInBackground(TradingSessionRecovery recovery, LockedBytes key) {
        save(recovery, key.span());
        key.wipe();
        co_return;
    }
};

} // namespace veltrane
