#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VeltraneCore/account/AccountEvent.h"
#include "VeltraneCore/account/AccountRevision.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/Fill.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/SocketMessage.h"

namespace veltrane {

// The live account of one watched address, reduced from the venue's eight account channels: the
// perpetual account state of the main dex, the resting orders, the spot balances, and four record lists
// (fills, funding, non-funding ledger updates, order-status history; each newest first, at most 2,000,
// one record per identity). It counts which of positions, orders and balances the channels changed
// (`revision`) and collects account events until they are taken.
//
// A plain value with no I/O and no locks: one owner mutates it on one thread. The first state of each
// kind only becomes the baseline; events describe changes after it, also across re-connections.
class AccountStream {
public:
    static constexpr std::size_t kRecordCapacity = 2'000;
    // The largest message the account connection takes. The venue's snapshots are its largest
    // messages and grow with the account: 2,000 of the richest records of each account channel (every
    // member the venue writes) measure 0.23 MB (spot balances) to 1.73 MB (order updates, each order
    // with a TP/SL child; fills 1.11 MB, open orders 1.59 MB), and the venue sends more records than
    // the stream keeps (5,000 of the richest fills: 2.79 MB). Six times the richest 2,000-record
    // snapshot, and still a bound: nothing larger is ever buffered.
    static constexpr std::int64_t kLargestMessageBytes = 10 * 1024 * 1024;
    // Order versions are cut back to kOrderVersionsKept (the newest) once they exceed kOrderVersionsLimit.
    static constexpr std::size_t kOrderVersionsLimit = 5'000;
    static constexpr std::size_t kOrderVersionsKept = 2'500;

    // `address` must be the whole of "0x" and 40 hexadecimal digits (either case; nothing trimmed); it is
    // kept lower-case. Records at or after `monitoringSince` (ms since the Unix epoch) count as new for a
    // snapshot. Throws APIError::malformed "Invalid account-stream address".
    AccountStream(std::string_view address, std::int64_t monitoringSince);

    // The eight account subscriptions of the address (lower-cased, not validated), in the order the
    // account socket sends them; each an object with "type" and "user", the first two also "dex": "".
    static std::vector<JSONValue> subscriptions(std::string_view address);

    // Applies one socket message received at `receivedAt` (ms since the Unix epoch). True when the
    // message was accepted (which need not change anything), false when it was ignored without change.
    // Throws APIError::malformed ("Invalid clearinghouse snapshot", "Invalid order-update batch",
    // "Invalid order status") or the JSONError of a record that does not decode; the stream is then as it
    // was, except that the elements of an order-update batch before the failing one stay applied.
    bool ingest(const SocketMessage& message, std::int64_t receivedAt);

    // Forgets which channels have delivered; everything else stays so that the snapshots after a
    // re-connection produce events only for real differences.
    void reconnect() noexcept;

    // The clearinghouse state, open orders and spot state have each delivered since the last connection.
    bool ready() const;
    // Some resting order lacks details that only the REST order list carries.
    bool needsOrderDetails() const;

    // The events not yet taken, in the order they were raised; leaves none pending.
    std::vector<AccountEvent> takeEvents();

    // Folds a REST baseline in. `startedAt` is `revision()` read before the baseline's requests were
    // sent: positions, orders and balances replace the stream's only while their counter has not moved
    // since (and positions only when not older than the stream's). With `preferStream` the baseline
    // only lends order details. Fills are merged in every case. Never fails; advances no counter.
    void mergeREST(const AccountState& account, std::span<const OpenOrder> orders, std::span<const Fill> fills,
                   const JSONValue& balances, const AccountRevision& startedAt, std::int64_t receivedAt,
                   bool preferStream);
    // Resting orders take missing details from the order of the same id in `orders` (the first one);
    // nothing is added or removed, no event raised.
    void enrichOrderDetails(std::span<const OpenOrder> orders);
    // Records of the paged history: stored like channel records but without events.
    void mergeHistory(std::span<const JSONValue> funding, std::span<const JSONValue> ledger,
                      std::span<const JSONValue> orders);

    // Record identities shared with the paged history, so a record has one identity whichever road it
    // came by: "<time>:<delta coin>", "0x" + Keccak-256 of the sorted-keys JSON, "<oid>:<statusTimestamp>:<status>".
    static std::string fundingID(const JSONValue& record);
    static std::string recordID(const JSONValue& record);
    static std::string orderHistoryID(const JSONValue& record);

    const std::string& address() const noexcept { return address_; }
    const std::optional<AccountState>& account() const noexcept { return account_; }
    const std::vector<OpenOrder>& orders() const noexcept { return *orders_; }
    const JSONValue& balances() const noexcept { return balances_; }
    const std::vector<Fill>& fills() const noexcept { return *fills_; }
    const std::vector<JSONValue>& funding() const noexcept { return *funding_; }
    const std::vector<JSONValue>& ledger() const noexcept { return *ledger_; }
    const std::vector<JSONValue>& orderHistory() const noexcept { return *orderHistory_; }
    // The same lists as shared values: a copy costs nothing, and a list the stream has not changed since
    // an earlier copy still shares that copy's storage (compares equal at once).
    const SharedList<OpenOrder>& sharedOrders() const noexcept { return orders_; }
    const SharedList<Fill>& sharedFills() const noexcept { return fills_; }
    const SharedList<JSONValue>& sharedFunding() const noexcept { return funding_; }
    const SharedList<JSONValue>& sharedLedger() const noexcept { return ledger_; }
    const SharedList<JSONValue>& sharedOrderHistory() const noexcept { return orderHistory_; }
    // The resting order of that id; null when none has it. Found through an index of the orders'
    // times, not by a walk of the list.
    const OpenOrder* findOrder(std::int64_t oid) const;
    const AccountRevision& revision() const noexcept { return revision_; }
    const std::set<std::string>& snapshotChannels() const noexcept { return snapshotChannels_; }

private:
    struct OrderVersion {
        std::int64_t time = 0;
        bool terminal = false;
        // The order's end has been raised as an event (by its status or by the open list).
        bool endAnnounced = false;
    };

    bool matchesUser(const JSONValue& data) const;

    bool ingestClearinghouse(const JSONValue& data, std::int64_t receivedAt);
    bool ingestOpenOrders(const JSONValue& data, std::int64_t receivedAt);
    bool ingestSpotState(const JSONValue& data, std::int64_t receivedAt);
    bool ingestFills(const JSONValue& data);
    bool ingestFundings(const JSONValue& data);
    bool ingestLedger(const JSONValue& data);
    void ingestOrderUpdates(const JSONValue& data);
    void ingestUserEvents(const JSONValue& data, std::int64_t receivedAt);

    void applyAccount(const AccountState& state, std::int64_t time);
    void applyOrders(std::span<const OpenOrder> orders, std::int64_t time);
    void applyBalances(const JSONValue& spotState, std::int64_t time);
    // Takes the order of that id out of the resting orders; the list is left alone when none has it.
    void eraseOrder(std::int64_t oid);
    // Puts an order into the newest-first list, in place of the one at `held` when given.
    void placeOrder(std::optional<std::ptrdiff_t> held, OpenOrder order);
    // The place of the order of that id in the resting orders.
    std::optional<std::size_t> orderIndex(std::int64_t oid) const;
    // The order index and the count of orders that lack REST details, made again for a replaced list.
    void indexOrders();
    // Both, for one order entering (`added`) or leaving the list.
    void countOrder(const OpenOrder& order, bool added);

    void mergeFills(std::span<const Fill> fills, bool announce);
    void mergeFunding(std::span<const JSONValue> records, bool announce);
    void mergeLedger(std::span<const JSONValue> records, bool announce);

    // True when the update passed the version checks and changed the stream; false for a stale one or
    // an "open" of an order that has ended. Throws as `ingest` describes.
    bool applyOrderUpdate(const JSONValue& update);
    // Puts one order-status record into the history, replacing the one of the same identity.
    void insertOrderHistory(const JSONValue& update, const std::string& historyID, std::int64_t time);

    // Appends the event unless one of the same identity and kind is still pending.
    void raise(AccountEvent event);

    std::string address_;
    std::optional<AccountState> account_;
    SharedList<OpenOrder> orders_;
    // The time of every resting order by id: the list is newest first, so an order is found by
    // bisection on its time and a walk of the orders of that same time.
    std::unordered_map<std::int64_t, std::int64_t> orderTimes_;
    // Resting orders that lack details only the REST order list carries.
    std::size_t ordersLackingDetails_ = 0;
    JSONValue balances_;
    SharedList<Fill> fills_;
    SharedList<JSONValue> funding_;
    SharedList<JSONValue> ledger_;
    SharedList<JSONValue> orderHistory_;
    AccountRevision revision_;
    std::set<std::string> snapshotChannels_;
    bool ordersInitialized_ = false;
    bool balancesInitialized_ = false;
    std::vector<AccountEvent> events_;
    // "<kind>\n<id>" of every pending event, so the duplicate check does not scan the list.
    std::unordered_set<std::string> pendingEventKeys_;
    std::unordered_map<std::int64_t, OrderVersion> orderVersions_;
    std::unordered_set<std::string> liquidationIDs_;
    std::int64_t monitoringSince_ = 0;
};

} // namespace veltrane
