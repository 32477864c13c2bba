/*
 * Loads account histories page by page for one bound address and publishes a state per kind. A
 * load picks or makes a cursor, marks the state as loading and starts a task that alternates
 * between asking the reader and merging the reply on the background executor. The task holds the
 * service only weakly while it waits for a reply, and writes to the maps only after checking that
 * its address and token are still current. Binding another address or stopping a kind makes that
 * check fail for older tasks. The maps have no lock, so calls belong on the executor the tasks run
 * on.
 */
#include "VeltraneCore/account/AccountHistoryService.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {

// What one load task carries: the cursor it continues, and what it must still match to write.
struct AccountHistoryService::Load {
    AccountHistoryKind kind;
    std::string address;
    std::uint64_t token = 0;
    std::size_t pages = 0;
    Reader reader;
    std::shared_ptr<const AccountHistoryCursor> cursor;
    // Shared with the Running entry. The merge looks at this flag alone between elements, so
    // cancelling the handle without setting it would let the merge run to its end.
    std::shared_ptr<std::atomic<bool>> stopped;
    boost::asio::any_io_executor background;
};

std::shared_ptr<AccountHistoryService> AccountHistoryService::create(std::shared_ptr<VeltraneAPI> api, Options options) {
    Reader reader = [api = std::move(api)](JSONValue::Object request) { return api->info(std::move(request)); };
    return create(std::move(reader), std::move(options));
}

// A load takes weak_from_this(), which is empty unless a shared_ptr owns the service; its task
// would then give up after the first reply. Instances therefore come from here.
std::shared_ptr<AccountHistoryService> AccountHistoryService::create(Reader reader, Options options) {
    return std::make_shared<AccountHistoryService>(std::move(reader), std::move(options));
}

AccountHistoryService::AccountHistoryService(Reader reader, Options options)
    : reader_(std::move(reader)), options_(std::move(options)) {
    if (!options_.background) {
        options_.background = NetworkRuntime::shared().executor();
    }
    if (!options_.clock) {
        options_.clock = Clock::system();
    }
}

AccountHistoryService::~AccountHistoryService() {
    for (auto& [kind, running] : tasks_) {
        running.stopped->store(true);
        running.handle.cancel();
    }
}

AccountHistoryReadState AccountHistoryService::state(AccountHistoryKind kind) const {
    auto found = states_.find(kind);
    return found == states_.end() ? AccountHistoryReadState{} : found->second;
}

// Text that is no valid address unbinds like an absent one, and an address that differs only in
// letter case changes nothing. lastToken_ runs on across bindings, so when the same address is
// bound again a task of its earlier binding still cannot match.
void AccountHistoryService::bind(std::optional<std::string_view> address) {
    std::optional<std::string> normalised;
    if (address && Address::isValid(*address)) {
        normalised = asciiLowercased(*address);
    }
    if (normalised == address_) {
        return;
    }
    for (auto& [kind, running] : tasks_) {
        running.stopped->store(true);
        running.handle.cancel();
    }
    tasks_.clear();
    tokens_.clear();
    states_.clear();
    address_ = std::move(normalised);
    notify();
}

void AccountHistoryService::stop(AccountHistoryKind kind) {
    if (auto running = tasks_.find(kind); running != tasks_.end()) {
        running->second.stopped->store(true);
        running->second.handle.cancel();
        tasks_.erase(running);
    }
    // The new number makes isCurrent false for a task that is still finishing, so it cannot write
    // after this. Records and error stay in the state; only the loading mark goes.
    tokens_[kind] = ++lastToken_;
    if (auto found = states_.find(kind); found != states_.end()) {
        found->second.loading = false;
        notify();
    }
}

// A state that has a cursor counts as loaded even when its first page failed, because load stores
// the empty cursor before asking for anything; trying again takes a call to load.
std::optional<TaskHandle> AccountHistoryService::ensureLoaded(AccountHistoryKind kind) {
    if (state(kind).cursor) {
        auto running = tasks_.find(kind);
        return running == tasks_.end() ? std::nullopt : std::optional(running->second.handle);
    }
    return load(kind, std::nullopt, true, options_.clock->wallMilliseconds());
}

std::optional<TaskHandle> AccountHistoryService::load(AccountHistoryKind kind, std::optional<AccountHistoryPeriod> period,
                                                      bool reset, std::int64_t endTime) {
    if (!address_) {
        return std::nullopt;
    }
    const AccountHistoryReadState current = state(kind);
    const AccountHistoryPeriod chosen = period.value_or(current.period);
    // A second request for the same period joins the running task instead of restarting it; a
    // reset or another period falls through and replaces it.
    if (current.loading && !reset && current.period == chosen) {
        auto running = tasks_.find(kind);
        return running == tasks_.end() ? std::nullopt : std::optional(running->second.handle);
    }
    stop(kind);

    AccountHistoryReadState working = state(kind);
    std::shared_ptr<const AccountHistoryCursor> cursor;
    // Continuing keeps the held cursor and with it the old window, so endTime matters only when a
    // new cursor is made.
    if (!reset && working.period == chosen && working.cursor) {
        cursor = working.cursor;
    } else {
        std::optional<AccountHistoryWindow> window;
        try {
            window = AccountHistoryWindow::ending(chosen, endTime);
        } catch (const APIError& e) {
            working.error = e.what();
            store(kind, std::move(working));
            return std::nullopt;
        }
        cursor = std::make_shared<const AccountHistoryCursor>(kind, *window, recordLimit);
        // A reset of the same period keeps showing the old records until the new cursor's first page.
        if (working.period != chosen || !working.cursor) {
            working = AccountHistoryReadState{chosen, cursor, false, std::nullopt};
        }
    }
    if (!cursor->canLoadMore()) {
        return std::nullopt;
    }
    working.loading = true;
    working.error.reset();
    store(kind, std::move(working));

    // The token is in place before the task starts; otherwise its first check could find it
    // outdated.
    const std::uint64_t token = ++lastToken_;
    tokens_[kind] = token;
    auto job = std::make_shared<Load>(
        Load{kind, *address_, token, options_.pagesPerBatch, reader_, cursor, std::make_shared<std::atomic<bool>>(false),
             options_.background});
    std::weak_ptr<AccountHistoryService> weak = weak_from_this();
    auto stopped = job->stopped;
    TaskHandle handle = TaskHandle::spawn(options_.main, [weak, job] { return run(weak, job); });
    tasks_[kind] = Running{handle, std::move(stopped)};
    return handle;
}

bool AccountHistoryService::isCurrent(const Load& load) const {
    auto token = tokens_.find(load.kind);
    return address_ == load.address && token != tokens_.end() && token->second == load.token;
}

void AccountHistoryService::store(AccountHistoryKind kind, AccountHistoryReadState state) {
    states_[kind] = std::move(state);
    notify();
}

void AccountHistoryService::notify() const {
    if (onChange) {
        onChange();
    }
}

Task<AccountHistoryService::Merged> AccountHistoryService::merge(std::shared_ptr<const AccountHistoryCursor> cursor,
                                                                 JSONValue reply,
                                                                 std::shared_ptr<std::atomic<bool>> stopped) {
    // The append works on a copy, so the cursor in the published state can be read meanwhile, and
    // a page that fails is dropped with the copy.
    auto next = std::make_shared<AccountHistoryCursor>(*cursor);
    next->append(reply, [&stopped] { return stopped->load(); });
    Merged merged;
    if (next->kind() == AccountHistoryKind::orders) {
        // The records are newest first already: the newest are a prefix.
        const auto& records = next->records();
        const std::size_t count = std::min(records.size(), ordersHandedOn);
        merged.newestOrders.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            merged.newestOrders.push_back(records[i].data);
        }
    }
    merged.cursor = std::move(next);
    co_return merged;
}

Task<void> AccountHistoryService::run(std::weak_ptr<AccountHistoryService> weak, std::shared_ptr<Load> load) {
    std::exception_ptr failure;
    try {
        for (std::size_t page = 0; page < load->pages; ++page) {
            co_await throwIfCancelled();
            JSONValue::Object request = load->cursor->request(load->address);
            auto reading = load->reader(std::move(request));
            JSONValue reply = co_await std::move(reading);

            auto service = weak.lock();
            if (!service) {
                co_return;
            }
            const bool cancelledBeforeMerge = co_await isCancelled();
            if (cancelledBeforeMerge || !service->isCurrent(*load)) {
                co_return;
            }
            // Held until the merged page is applied: the merge must not outlive a service that drops it.
            auto merging = runOn(load->background, [cursor = load->cursor, reply = std::move(reply),
                                                    stopped = load->stopped] { return merge(cursor, reply, stopped); });
            Merged merged = co_await std::move(merging);
            const bool cancelledAfterMerge = co_await isCancelled();
            // Asked a second time because a bind or stop can come in while the merge is running;
            // the merged page is then thrown away.
            if (cancelledAfterMerge || !service->isCurrent(*load)) {
                co_return;
            }

            load->cursor = merged.cursor;
            // Each page is published as it arrives: with three pages per batch a load replaces the
            // cursor up to three times, and keeps the first two pages if the third fails.
            if (auto found = service->states_.find(load->kind); found != service->states_.end()) {
                found->second.cursor = merged.cursor;
                service->notify();
            }
            if (load->kind == AccountHistoryKind::orders && service->onOrdersLoaded) {
                service->onOrdersLoaded(load->address, merged.newestOrders);
            }
            // Orders always leave here after one page, as append ends their coverage with the
            // first reply.
            if (!load->cursor->canLoadMore()) {
                break;
            }
        }
    } catch (...) {
        // A handler may not contain co_await, and the cancellation check below needs one, so the
        // exception is only kept here.
        failure = std::current_exception();
    }

    auto service = weak.lock();
    if (!service) {
        co_return;
    }
    const bool cancelled = co_await isCancelled();
    // A load that was stopped or replaced leaves quietly: without this test it could clear the
    // loading mark of its successor or show its own cancellation as an error.
    if (cancelled || !service->isCurrent(*load)) {
        co_return;
    }
    if (auto found = service->states_.find(load->kind); found != service->states_.end()) {
        found->second.loading = false;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                found->second.error = e.what();
            } catch (...) {
                found->second.error = "Unknown error";
            }
        }
        service->notify();
    }
    service->tasks_.erase(load->kind);
}

} // namespace veltrane
