#pragma once

// The owner of the paged account history of one bound address: four independent histories (fills,
// funding, ledger updates, historical orders), each with its period, its cursor, a loading flag and an
// error text. It lives on one executor (the UI's main thread) and is used only there; a load fetches
// up to `pagesPerBatch` pages through the reader, merges each page into a copy of the cursor on a
// background executor and swaps the merged cursor in. Every result of a load that was stopped,
// replaced or unbound since is dropped: each load carries the token of its kind and the address it
// was started for, and writes only while both are still current.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/account/AccountHistoryCursor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

class VeltraneAPI;

struct AccountHistoryReadState {
    AccountHistoryPeriod period = AccountHistoryPeriod::available;
    // The pager with the records merged so far; none until the kind's first load starts. Shared and
    // never changed once published, so swapping in a merged cursor costs the main thread nothing.
    std::shared_ptr<const AccountHistoryCursor> cursor;
    bool loading = false;
    // The description of the kind's last failure; cleared when a load starts.
    std::optional<std::string> error;

    bool operator==(const AccountHistoryReadState&) const = default;
};

class AccountHistoryService : public std::enable_shared_from_this<AccountHistoryService> {
public:
    // Performs one history request; may be called from any thread.
    using Reader = std::function<Task<JSONValue>(JSONValue::Object)>;
    // The bound address and the data of the newest order-history records gathered so far (at most
    // `ordersHandedOn`, newest first): the live stream keeps no more order history than that.
    using OrdersLoaded = std::function<void(const std::string& address, const std::vector<JSONValue>& records)>;

    static constexpr std::size_t ordersHandedOn = 2'000;
    static constexpr std::int64_t recordLimit = 100'000;

    struct Options {
        // The executor the service is confined to; its loads resume there after every wait.
        boost::asio::any_io_executor main;
        // Where pages are merged (decoding, de-duplication, ordering of up to 100,000 records); the
        // shared network runtime when empty.
        boost::asio::any_io_executor background;
        // The wall clock that ensureLoaded() reads; the system clock when null.
        std::shared_ptr<Clock> clock;
        std::size_t pagesPerBatch = 4;
    };

    // Requests go through the venue client's info endpoint.
    static std::shared_ptr<AccountHistoryService> create(std::shared_ptr<VeltraneAPI> api, Options options);
    static std::shared_ptr<AccountHistoryService> create(Reader reader, Options options);

    AccountHistoryService(Reader reader, Options options);
    ~AccountHistoryService();
    AccountHistoryService(const AccountHistoryService&) = delete;
    AccountHistoryService& operator=(const AccountHistoryService&) = delete;

    // The kind's state; the default state (all available, no cursor, idle, no error) when it has none.
    AccountHistoryReadState state(AccountHistoryKind kind) const;
    // "0x" and 40 lower-case hexadecimal digits, or none.
    const std::optional<std::string>& address() const noexcept { return address_; }

    // Switches to another address (an invalid text counts as none): every load is cancelled and every
    // state cleared. The same address again, in any letter case, changes nothing.
    void bind(std::optional<std::string_view> address);
    // Cancels the kind's load and makes its results stale; the kind's state stops loading.
    void stop(AccountHistoryKind kind);
    // The kind's first load, ending now; the running load (or none) when the kind has a cursor already.
    std::optional<TaskHandle> ensureLoaded(AccountHistoryKind kind);
    // Starts a load of the kind: a new cursor for the period ending at `endTime` when reset, when the
    // period changes or when the kind has none; otherwise the kind's cursor continues. A load of the
    // same period still running is returned as it is unless reset. None when no address is bound, the
    // window cannot be made (the error is stored) or the cursor has nothing more to load.
    std::optional<TaskHandle> load(AccountHistoryKind kind, std::optional<AccountHistoryPeriod> period, bool reset,
                                   std::int64_t endTime);

    // Told about the order history after each page merged into it.
    OrdersLoaded onOrdersLoaded;
    // Called after every change of a state or of the address.
    std::function<void()> onChange;

private:
    struct Running {
        TaskHandle handle;
        // Set when the load is stopped, so that a merge under way gives up between elements.
        std::shared_ptr<std::atomic<bool>> stopped;
    };
    struct Merged {
        std::shared_ptr<const AccountHistoryCursor> cursor;
        std::vector<JSONValue> newestOrders;
    };
    struct Load;

    static Task<void> run(std::weak_ptr<AccountHistoryService> weak, std::shared_ptr<Load> load);
    static Task<Merged> merge(std::shared_ptr<const AccountHistoryCursor> cursor, JSONValue reply,
                              std::shared_ptr<std::atomic<bool>> stopped);

    bool isCurrent(const Load& load) const;
    void store(AccountHistoryKind kind, AccountHistoryReadState state);
    void notify() const;

    Reader reader_;
    Options options_;
    std::map<AccountHistoryKind, AccountHistoryReadState> states_;
    std::optional<std::string> address_;
    std::map<AccountHistoryKind, Running> tasks_;
    std::map<AccountHistoryKind, std::uint64_t> tokens_;
    // Tokens are drawn from one counter, so a token is never issued twice in the life of the service.
    std::uint64_t lastToken_ = 0;
};

} // namespace veltrane
