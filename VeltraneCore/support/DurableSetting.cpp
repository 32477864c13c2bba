/*
 * Stores a setting durably on a worker executor and takes it back when the operation that wanted
 * it has ended. storeDurablyWhileAlive awaits storeDurably, then either returns the store's answer
 * or hands the same key and value to withdrawDurable and throws CancellationError. With an empty
 * worker, both the write and the withdrawal run inline in the caller.
 */
#include "VeltraneCore/support/DurableSetting.h"

#include <utility>

#include <boost/asio/post.hpp>

#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Error.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

Task<bool> storeDurably(std::shared_ptr<SettingsStore> store, boost::asio::any_io_executor worker, std::string key,
                        std::string value) {
    if (!worker) co_return store->setStringDurably(key, std::move(value));
    // Named, not a temporary inside the co_await expression: GCC 12 destroys such temporaries twice.
    auto write = runOn(std::move(worker),
                       [store = std::move(store), key = std::move(key), value = std::move(value)]() mutable -> Task<bool> {
                           co_return store->setStringDurably(key, std::move(value));
                       });
    co_return co_await std::move(write);
}

Task<bool> storeDurablyWhileAlive(std::shared_ptr<bool> alive, std::shared_ptr<SettingsStore> store,
                                  boost::asio::any_io_executor worker, std::string key, std::string value) {
    bool kept = false;
    bool cancelled = false;
    try {
        // Passes copies, since the withdrawal below needs the same store, worker, key and value
        // after this call has taken its own.
        auto write = storeDurably(store, worker, key, value);
        kept = co_await std::move(write);
    } catch (const CancellationError&) {
        // Only cancellation is caught: any other exception from the write passes to the caller
        // with no withdrawal.
        cancelled = true;
    }
    if (cancelled || !*alive) {
        withdrawDurable(std::move(store), std::move(worker), std::move(key), std::move(value));
        throw CancellationError();
    }
    co_return kept;
}

namespace {

// If the key went from "A" to "B" meanwhile, withdrawing "A" finds a mismatch and removes nothing.
void withdrawIfUnchanged(SettingsStore& store, const std::string& key, const std::string& value) {
    if (store.string(key) == value) store.remove(key);
}

} // namespace

void withdrawDurable(std::shared_ptr<SettingsStore> store, boost::asio::any_io_executor worker, std::string key,
                     std::string value) {
    if (!store) return;
    if (!worker) {
        withdrawIfUnchanged(*store, key, value);
        return;
    }
    boost::asio::post(worker, [store = std::move(store), key = std::move(key), value = std::move(value)] {
        withdrawIfUnchanged(*store, key, value);
    });
}

} // namespace veltrane
