#include "VeltraneCore/support/PendingOutcomeJournal.h"

#include <boost/asio/post.hpp>

#include "VeltraneCore/support/DurableSetting.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

PendingOutcomeJournal::PendingOutcomeJournal(std::shared_ptr<SettingsStore> store,
                                             boost::asio::any_io_executor fileWorker, std::string key)
    : store_(std::move(store)), fileWorker_(std::move(fileWorker)), key_(std::move(key)) {}

std::optional<std::string> PendingOutcomeJournal::stored() const {
    if (!store_) return std::nullopt;
    return store_->string(key_);
}

Task<bool> PendingOutcomeJournal::keep(std::shared_ptr<bool> alive, std::string text) const {
    if (!store_ || !withinBound(text)) co_return false;
    // Named, not a temporary inside the co_await expression: GCC 12 destroys such temporaries twice.
    auto write = storeDurablyWhileAlive(std::move(alive), store_, fileWorker_, key_, std::move(text));
    co_return co_await std::move(write);
}

void PendingOutcomeJournal::withdraw(std::string text) const {
    withdrawDurable(store_, fileWorker_, key_, std::move(text));
}

void PendingOutcomeJournal::rewrite(std::string text, boost::asio::any_io_executor caller,
                                    std::function<void(bool)> answered) const {
    if (!store_) return;
    if (!withinBound(text)) {
        answered(false);
        return;
    }
    if (!fileWorker_) {
        answered(store_->setStringDurably(key_, std::move(text)));
        return;
    }
    // The count of forgotten records is read on the caller's executor only, where forget() runs.
    boost::asio::post(fileWorker_, [store = store_, worker = fileWorker_, key = key_, text = std::move(text),
                                    caller = std::move(caller), answered = std::move(answered),
                                    forgotten = forgotten_, generation = *forgotten_]() mutable {
        bool kept = false;
        try {
            kept = store->setStringDurably(key, text);
        } catch (...) {
            kept = false;  // no caller waits here: a write that failed is a write the disk refused
        }
        boost::asio::post(caller, [store = std::move(store), worker = std::move(worker), key = std::move(key),
                                   text = std::move(text), answered = std::move(answered),
                                   forgotten = std::move(forgotten), generation, kept]() mutable {
            if (*forgotten != generation) {
                // Forgotten while the disk worked: the text written after the removal goes again.
                withdrawDurable(std::move(store), std::move(worker), std::move(key), std::move(text));
                return;
            }
            answered(kept);
        });
    });
}

void PendingOutcomeJournal::update(std::string text) const {
    if (store_ && withinBound(text)) store_->setString(key_, std::move(text));
}

void PendingOutcomeJournal::forget() const {
    if (!store_) return;
    ++*forgotten_;
    store_->remove(key_);
}

} // namespace veltrane
