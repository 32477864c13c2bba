#include "VeltraneCore/account/AccountStream.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

#include "VeltraneCore/account/AccountRecordIdentity.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

namespace {

constexpr std::string_view kClearinghouse = "clearinghouseState";
constexpr std::string_view kOpenOrders = "openOrders";
constexpr std::string_view kSpotState = "spotState";
constexpr std::string_view kFills = "userFills";
constexpr std::string_view kFundings = "userFundings";
constexpr std::string_view kLedger = "userNonFundingLedgerUpdates";
constexpr std::string_view kOrderUpdates = "orderUpdates";
constexpr std::string_view kUserEvents = "user";

bool isNonEmptyObject(const JSONValue& value) {
    return value.kind() == JSONValue::Kind::object && !value.object().empty();
}

bool isArray(const JSONValue& value) { return value.kind() == JSONValue::Kind::array; }

bool isEmptyText(const JSONValue& value) {
    const auto text = value.string();
    return text && text->empty();
}

bool hasMember(const JSONValue& object, std::string_view key) {
    const auto members = object.object();
    return std::any_of(members.begin(), members.end(), [&](const JSONValue::Member& m) { return m.first == key; });
}

// A snapshot message is taken without announcing its records; anything but a JSON true announces.
bool announceFlag(const JSONValue& data) { return data["isSnapshot"].bool_() != true; }

// Two venue decimal texts of position sizes (or order sizes and prices): equal by exact value when
// both read strictly, otherwise only as identical texts.
bool sameSize(const std::string& a, const std::string& b) {
    const auto x = ReviewDecimal::parseIfValid(a);
    const auto y = ReviewDecimal::parseIfValid(b);
    if (x && y) return *x == *y;
    return a == b;
}

// Two balance totals. A text that does not read as a decimal (or overflows to NaN) has no value; two
// totals without value are unchanged.
bool totalChanged(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    auto value = [](const std::optional<std::string>& text) -> std::optional<Decimal> {
        if (!text) return std::nullopt;
        auto d = Decimal::parse(*text);
        if (!d || d->isNaN()) return std::nullopt;
        return d;
    };
    const auto x = value(a);
    const auto y = value(b);
    if (x.has_value() != y.has_value()) return true;
    return x && *x != *y;
}

// Whether an open order's size changed under its id by a modification rather than a fill. `placedSize`
// is the size the update says the order was placed with, when it says.
bool resized(const OpenOrder& held, const OpenOrder& order, std::optional<std::string_view> placedSize) {
    if (sameSize(held.sz, order.sz)) return false;
    const auto before = ReviewDecimal::parseIfValid(held.sz);
    const auto now = ReviewDecimal::parseIfValid(order.sz);
    if (!before || !now) return false;
    if (*now > *before || order.timestamp != held.timestamp) return true;
    return placedSize && sameSize(std::string(*placedSize), order.sz);
}

// Decimal texts of a detail merge: equal values, or both unreadable.
bool sameDecimalText(const std::string& a, const std::string& b) {
    const auto x = ReviewDecimal::parseIfValid(a);
    const auto y = ReviewDecimal::parseIfValid(b);
    if (x && y) return *x == *y;
    return !x && !y;
}

// The side, size and price an order's notification names travel with its event: an ended order has left
// the open list by then, and a new one may not be in the list the reader holds yet. An open order's
// event also says when the order was modified: open before under the same id, now at another price.
JSONValue orderEvent(const OpenOrder& order, std::string_view status, bool modified = false) {
    JSONValue::Object members{{"coin", order.coin}, {"oid", order.oid},     {"status", status},
                              {"side", order.side}, {"sz", order.sz},       {"limitPx", order.limitPx}};
    if (modified) members.emplace_back("modified", true);
    return JSONValue(std::move(members));
}

// An order record from the account channels lacks details the REST list carries; they are taken from an
// earlier record of the same order while they still apply to it. A protective (trigger) order that was
// replaced under the same id by another placement keeps only its reduce-only flag.
OpenOrder enrich(const OpenOrder& order, const OpenOrder* previous) {
    if (!previous || previous->coin != order.coin || previous->side != order.side) return order;
    if (order.orderType && order.orderType != previous->orderType) return order;
    const bool samePlacement = order.timestamp == previous->timestamp && sameDecimalText(order.sz, previous->sz) &&
                               sameDecimalText(order.limitPx, previous->limitPx);
    const std::string previousType = previous->orderType.value_or("");
    const bool previousProtective = previous->isTrigger == true || previousType.find("Stop") != std::string::npos ||
                                    previousType.find("Take Profit") != std::string::npos;
    const bool sameOrder = !previousProtective || samePlacement;

    OpenOrder result = order;
    auto carry = [&](auto& field, const auto& earlier) {
        if (!field && sameOrder) field = earlier;
    };
    carry(result.orderType, previous->orderType);
    if (!result.reduceOnly) result.reduceOnly = previous->reduceOnly;
    carry(result.isTrigger, previous->isTrigger);
    carry(result.triggerPx, previous->triggerPx);
    carry(result.isPositionTpsl, previous->isPositionTpsl);
    carry(result.children, previous->children);
    if (!result.tif && sameOrder && result.orderType == "Limit") result.tif = previous->tif;
    return result;
}

// "open" and anything else that does not end the order are not terminal.
bool isTerminalStatus(std::string_view status) {
    if (status == "filled" || status == "triggered") return true;
    const std::string lower = asciiLowercased(status);
    return lower.find("cancel") != std::string::npos || lower.find("reject") != std::string::npos;
}

struct KeyedRecord {
    std::string key;
    std::optional<std::int64_t> time;
    JSONValue record;
};

void sortNewestFirst(std::vector<KeyedRecord>& records) {
    std::sort(records.begin(), records.end(), [](const KeyedRecord& a, const KeyedRecord& b) {
        return AccountRecordIdentity::precedes(a.time, a.key, b.time, b.key);
    });
}

// One record per identity, the later replacing the earlier, newest first, capped. `existingKeys` holds
// the identities of `existing` when the caller has them already (hashing identities are not cheap).
std::vector<JSONValue> mergeRecords(std::span<const JSONValue> existing, const std::vector<std::string>* existingKeys,
                                    std::span<const JSONValue> incoming, std::string (*key)(const JSONValue&),
                                    std::string_view timeKey) {
    std::vector<KeyedRecord> merged;
    merged.reserve(existing.size() + incoming.size());
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(existing.size() + incoming.size());
    auto add = [&](std::string identity, const JSONValue& record) {
        const std::optional<std::int64_t> time = record[timeKey].int64();
        auto [it, inserted] = index.try_emplace(identity, merged.size());
        if (inserted) {
            merged.push_back(KeyedRecord{std::move(identity), time, record});
        } else {
            merged[it->second].time = time;
            merged[it->second].record = record;
        }
    };
    for (std::size_t i = 0; i < existing.size(); ++i) {
        add(existingKeys ? (*existingKeys)[i] : key(existing[i]), existing[i]);
    }
    for (const JSONValue& record : incoming) add(key(record), record);
    sortNewestFirst(merged);
    if (merged.size() > AccountStream::kRecordCapacity) merged.resize(AccountStream::kRecordCapacity);
    std::vector<JSONValue> result;
    result.reserve(merged.size());
    for (KeyedRecord& r : merged) result.push_back(std::move(r.record));
    return result;
}

// Newest first by `timestamp`; equal timestamps by descending id.
void sortOrdersNewestFirst(std::vector<OpenOrder>& orders) {
    std::stable_sort(orders.begin(), orders.end(), [](const OpenOrder& a, const OpenOrder& b) {
        if (a.timestamp != b.timestamp) return a.timestamp > b.timestamp;
        return a.oid > b.oid;
    });
}

} // namespace

// MARK: - Creation and subscriptions

AccountStream::AccountStream(std::string_view address, std::int64_t monitoringSince)
    : monitoringSince_(monitoringSince) {
    if (!Address::isValid(address)) {
        throw APIError::malformed("Invalid account-stream address");
    }
    address_ = asciiLowercased(address);
}

std::vector<JSONValue> AccountStream::subscriptions(std::string_view address) {
    const std::string user = asciiLowercased(address);
    auto subscription = [&](std::string_view type, bool mainDex) {
        JSONValue::Object members{{"type", type}, {"user", user}};
        if (mainDex) members.emplace_back("dex", "");
        return JSONValue(std::move(members));
    };
    return {
        subscription(kClearinghouse, true),
        subscription(kOpenOrders, true),
        subscription(kSpotState, false),
        subscription(kFills, false),
        subscription("userFundings", false),
        subscription(kLedger, false),
        subscription(kOrderUpdates, false),
        subscription("userEvents", false),
    };
}

// MARK: - Intake

bool AccountStream::matchesUser(const JSONValue& data) const {
    if (!isNonEmptyObject(data)) return false;
    const auto user = data["user"].string();
    return user && asciiLowercased(*user) == address_;
}

bool AccountStream::ingest(const SocketMessage& message, std::int64_t receivedAt) {
    if (!message.data) return false;
    const JSONValue& data = *message.data;
    if (const auto user = data["user"].string(); user && asciiLowercased(*user) != address_) {
        return false;
    }

    const std::string_view channel = message.channel;
    bool accepted = false;
    if (channel == kClearinghouse) {
        accepted = ingestClearinghouse(data, receivedAt);
    } else if (channel == kOpenOrders) {
        accepted = ingestOpenOrders(data, receivedAt);
    } else if (channel == kSpotState) {
        accepted = ingestSpotState(data, receivedAt);
    } else if (channel == kFills) {
        accepted = ingestFills(data);
    } else if (channel == kFundings) {
        accepted = ingestFundings(data);
    } else if (channel == kLedger) {
        accepted = ingestLedger(data);
    } else if (channel == kOrderUpdates) {
        ingestOrderUpdates(data);
        accepted = true;
    } else if (channel == kUserEvents) {
        ingestUserEvents(data, receivedAt);
        accepted = true;
    }
    if (accepted) snapshotChannels_.insert(message.channel);
    return accepted;
}

bool AccountStream::ingestClearinghouse(const JSONValue& data, std::int64_t receivedAt) {
    if (!matchesUser(data) || !isEmptyText(data["dex"])) return false;
    const JSONValue& snapshot = data["clearinghouseState"];
    if (snapshot.kind() != JSONValue::Kind::object) {
        throw APIError::malformed("Invalid clearinghouse snapshot");
    }
    AccountState state;
    if (hasMember(snapshot, "time")) {
        state = AccountState::fromJSON(snapshot);
    } else {
        // A state without its reading time counts as current: it takes the time of the one it replaces.
        JSONValue::Object members(snapshot.object().begin(), snapshot.object().end());
        members.emplace_back("time", account_ ? account_->time : 0);
        state = AccountState::fromJSON(JSONValue(std::move(members)));
    }
    if (account_ ? state.time < account_->time : state.time < 0) return false;
    applyAccount(state, receivedAt);
    revision_.positions += 1;
    return true;
}

bool AccountStream::ingestOpenOrders(const JSONValue& data, std::int64_t receivedAt) {
    if (!matchesUser(data) || !isEmptyText(data["dex"])) return false;
    const JSONValue& list = data["orders"];
    if (!isArray(list)) return false;
    const std::vector<OpenOrder> orders = json::decodeArray<OpenOrder>(list);
    applyOrders(orders, receivedAt);
    revision_.orders += 1;
    return true;
}

bool AccountStream::ingestSpotState(const JSONValue& data, std::int64_t receivedAt) {
    if (!matchesUser(data)) return false;
    const JSONValue& spotState = data["spotState"];
    if (!isNonEmptyObject(spotState) || !isArray(spotState["balances"])) return false;
    applyBalances(spotState, receivedAt);
    revision_.balances += 1;
    return true;
}

bool AccountStream::ingestFills(const JSONValue& data) {
    if (!matchesUser(data) || !isArray(data["fills"])) return false;
    const std::vector<Fill> fills = json::decodeArray<Fill>(data["fills"]);
    mergeFills(fills, announceFlag(data));
    return true;
}

bool AccountStream::ingestFundings(const JSONValue& data) {
    if (!matchesUser(data) || !isArray(data["fundings"])) return false;
    // The channel sends bare deltas; they are wrapped into the shape of funding history records, so that
    // both roads give one record the same identity.
    std::vector<JSONValue> records;
    for (const JSONValue& element : data["fundings"].array()) {
        if (element.kind() == JSONValue::Kind::object && !element["delta"].isNull()) {
            records.push_back(element);
        } else {
            records.emplace_back(JSONValue::Object{{"time", element["time"]}, {"delta", element}});
        }
    }
    mergeFunding(records, announceFlag(data));
    return true;
}

bool AccountStream::ingestLedger(const JSONValue& data) {
    if (!matchesUser(data) || !isArray(data["nonFundingLedgerUpdates"])) return false;
    mergeLedger(data["nonFundingLedgerUpdates"].array(), announceFlag(data));
    return true;
}

void AccountStream::ingestOrderUpdates(const JSONValue& data) {
    if (!isArray(data)) {
        throw APIError::malformed("Invalid order-update batch");
    }
    bool appliedAny = false;
    try {
        for (const JSONValue& update : data.array()) {
            if (applyOrderUpdate(update)) appliedAny = true;
        }
    } catch (...) {
        // The updates before the failing one stay applied; the counter must move with them, or a REST
        // baseline requested before this batch would overwrite their orders and report them gone.
        if (appliedAny) revision_.orders += 1;
        throw;
    }
    revision_.orders += 1;
}

void AccountStream::ingestUserEvents(const JSONValue& data, std::int64_t receivedAt) {
    if (!isNonEmptyObject(data)) return;

    const JSONValue& liquidation = data["liquidation"];
    if (liquidation.kind() == JSONValue::Kind::object) {
        const auto user = liquidation["liquidated_user"].string();
        if (user && asciiLowercased(*user) == address_) {
            std::string id = recordID(liquidation);
            if (liquidationIDs_.insert(id).second) {
                raise(AccountEvent{std::move(id), AccountEventKind::liquidation, receivedAt, liquidation});
            }
        }
    }

    const JSONValue& cancels = data["nonUserCancel"];
    if (isArray(cancels)) {
        for (const JSONValue& element : cancels.array()) {
            if (element.kind() != JSONValue::Kind::object) continue;
            const auto oid = element["oid"].int64();
            if (!oid) continue;
            const auto known = orderVersions_.find(*oid);
            if (known != orderVersions_.end() && known->second.terminal) continue;
            const bool announced = known != orderVersions_.end() && known->second.endAnnounced;
            eraseOrder(*oid);
            orderVersions_[*oid] = OrderVersion{receivedAt, true, true};
            // An order the open list already reported gone has had its end told once.
            if (announced) continue;
            raise(AccountEvent{std::to_string(*oid) + ":nonUserCancel", AccountEventKind::order, receivedAt,
                               JSONValue(JSONValue::Object{{"oid", *oid},
                                                           {"coin", element["coin"]},
                                                           {"status", "Canceled by exchange"}})});
        }
        revision_.orders += 1;
    }
}

void AccountStream::reconnect() noexcept { snapshotChannels_.clear(); }

bool AccountStream::ready() const {
    return snapshotChannels_.contains(std::string(kClearinghouse)) &&
           snapshotChannels_.contains(std::string(kOpenOrders)) && snapshotChannels_.contains(std::string(kSpotState));
}

bool AccountStream::needsOrderDetails() const { return ordersLackingDetails_ > 0; }

const OpenOrder* AccountStream::findOrder(std::int64_t oid) const {
    const auto index = orderIndex(oid);
    return index ? &orders_[*index] : nullptr;
}

std::optional<std::size_t> AccountStream::orderIndex(std::int64_t oid) const {
    const auto time = orderTimes_.find(oid);
    if (time == orderTimes_.end()) return std::nullopt;
    const std::vector<OpenOrder>& orders = *orders_;
    auto at = std::partition_point(orders.begin(), orders.end(),
                                   [&](const OpenOrder& o) { return o.timestamp > time->second; });
    for (; at != orders.end() && at->timestamp == time->second; ++at) {
        if (at->oid == oid) return static_cast<std::size_t>(at - orders.begin());
    }
    // Not where its time puts it: the list is not in the order every change keeps; the walk still
    // finds it.
    const auto found = std::find_if(orders.begin(), orders.end(), [&](const OpenOrder& o) { return o.oid == oid; });
    if (found == orders.end()) return std::nullopt;
    return static_cast<std::size_t>(found - orders.begin());
}

void AccountStream::indexOrders() {
    orderTimes_.clear();
    ordersLackingDetails_ = 0;
    for (const OpenOrder& order : orders_) countOrder(order, true);
}

void AccountStream::countOrder(const OpenOrder& order, bool added) {
    const bool lacking = !order.orderType || !order.reduceOnly ||
                         (*order.orderType != "Limit" && (!order.isTrigger || !order.triggerPx || !order.isPositionTpsl));
    if (added) {
        orderTimes_[order.oid] = order.timestamp;
        if (lacking) ++ordersLackingDetails_;
    } else {
        orderTimes_.erase(order.oid);
        if (lacking) --ordersLackingDetails_;
    }
}

// MARK: - Events

void AccountStream::raise(AccountEvent event) {
    std::string key(rawValue(event.kind));
    key += '\n';
    key += event.id;
    if (!pendingEventKeys_.insert(std::move(key)).second) return;
    events_.push_back(std::move(event));
}

std::vector<AccountEvent> AccountStream::takeEvents() {
    std::vector<AccountEvent> taken = std::move(events_);
    events_.clear();
    pendingEventKeys_.clear();
    return taken;
}

// MARK: - Record lists

// The identities live beside the history records, which key their records the same way.
std::string AccountStream::fundingID(const JSONValue& record) { return AccountRecordIdentity::fundingID(record); }

std::string AccountStream::recordID(const JSONValue& record) { return AccountRecordIdentity::recordID(record); }

std::string AccountStream::orderHistoryID(const JSONValue& record) {
    return AccountRecordIdentity::orderHistoryID(record);
}

void AccountStream::mergeFills(std::span<const Fill> fills, bool announce) {
    std::unordered_map<std::string, Fill> byID;
    byID.reserve(fills_.size() + fills.size());
    for (const Fill& fill : *fills_) byID.emplace(AccountRecordIdentity::fillID(fill), fill);
    std::unordered_set<std::string> seen;
    for (const auto& entry : byID) seen.insert(entry.first);

    for (const Fill& fill : fills) {
        std::string id = AccountRecordIdentity::fillID(fill);
        if (seen.insert(id).second && (announce || fill.time >= monitoringSince_)) {
            raise(AccountEvent{id, AccountEventKind::fill, fill.time,
                               JSONValue(JSONValue::Object{
                                   {"coin", fill.coin}, {"side", fill.side}, {"size", fill.sz}, {"price", fill.px}})});
        }
        byID.insert_or_assign(std::move(id), fill);
    }

    std::vector<std::pair<std::string, Fill>> sorted(std::make_move_iterator(byID.begin()),
                                                     std::make_move_iterator(byID.end()));
    // Identities compare as text, so at one time and coin trade 10 comes before trade 9.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return AccountRecordIdentity::precedes(a.second.time, a.first, b.second.time, b.first);
    });
    if (sorted.size() > kRecordCapacity) sorted.resize(kRecordCapacity);
    std::vector<Fill> merged;
    merged.reserve(sorted.size());
    for (auto& entry : sorted) merged.push_back(std::move(entry.second));
    fills_.replace(std::move(merged));
}

void AccountStream::mergeFunding(std::span<const JSONValue> records, bool announce) {
    std::vector<std::string> keys;
    keys.reserve(funding_.size());
    for (const JSONValue& record : *funding_) keys.push_back(fundingID(record));
    if (announce) {
        std::unordered_set<std::string> seen(keys.begin(), keys.end());
        for (const JSONValue& record : records) {
            std::string id = fundingID(record);
            if (!seen.insert(id).second) continue;
            raise(AccountEvent{std::move(id), AccountEventKind::funding, record["time"].int64().value_or(0),
                               record["delta"]});
        }
    }
    funding_.replace(mergeRecords(*funding_, &keys, records, &AccountStream::fundingID, "time"));
}

void AccountStream::mergeLedger(std::span<const JSONValue> records, bool announce) {
    // Every stored record is hashed once per merge and the identities serve both the new-record check
    // and the merge.
    std::vector<std::string> keys;
    keys.reserve(ledger_.size());
    for (const JSONValue& record : *ledger_) keys.push_back(recordID(record));
    if (announce) {
        std::unordered_set<std::string> seen(keys.begin(), keys.end());
        for (const JSONValue& record : records) {
            std::string id = recordID(record);
            if (!seen.insert(id).second) continue;
            const JSONValue& delta = record["delta"];
            const auto type = delta["type"].string();
            const auto kind = type && *type == "liquidation" ? AccountEventKind::liquidation : AccountEventKind::ledger;
            raise(AccountEvent{std::move(id), kind, record["time"].int64().value_or(0), delta});
        }
    }
    ledger_.replace(mergeRecords(*ledger_, &keys, records, &AccountStream::recordID, "time"));
}

void AccountStream::mergeHistory(std::span<const JSONValue> funding, std::span<const JSONValue> ledger,
                                 std::span<const JSONValue> orders) {
    mergeFunding(funding, false);
    mergeLedger(ledger, false);
    orderHistory_.replace(mergeRecords(*orderHistory_, nullptr, orders, &AccountStream::orderHistoryID, "statusTimestamp"));
}

// MARK: - Order updates

bool AccountStream::applyOrderUpdate(const JSONValue& update) {
    const auto ts = update["statusTimestamp"].int64();
    const auto statusText = update["status"].string();
    if (update.kind() != JSONValue::Kind::object || !ts || !statusText) {
        throw APIError::malformed("Invalid order status");
    }
    const std::string status(*statusText);
    const OpenOrder order = OpenOrder::fromJSON(update["order"]);

    const auto version = orderVersions_.find(order.oid);
    if (version != orderVersions_.end()) {
        if (*ts < version->second.time) return false;
        if (version->second.terminal && status == "open") return false;
    }
    const std::string historyID = orderHistoryID(update);
    // The history is only scanned when the update carries the time already recorded for its order.
    auto stored = orderHistory_.end();
    if (version != orderVersions_.end() && version->second.time == *ts) {
        stored = std::find_if(orderHistory_.begin(), orderHistory_.end(),
                              [&](const JSONValue& record) { return orderHistoryID(record) == historyID; });
    }
    const bool replay = stored != orderHistory_.end();

    const bool terminal = isTerminalStatus(status);
    // The open list may have reported the order gone before its status arrived: the end was told then.
    const bool endAnnounced = terminal && version != orderVersions_.end() && version->second.endAnnounced;
    orderVersions_[order.oid] = OrderVersion{*ts, terminal, terminal};

    const std::optional<std::size_t> heldAt = orderIndex(order.oid);
    const OpenOrder* held = heldAt ? &orders_[*heldAt] : nullptr;
    const OpenOrder ended = terminal ? enrich(order, held) : order;
    // A modification keeps the id and changes the terms: the price, the trigger, or the size alone. A
    // partial fill changes the size too, but only ever down, under the placement's own time and below
    // the size it was placed with; a new size that grew, came with a new placement time or is the whole
    // placed size again was set by a modification.
    const bool modified = status == "open" && held != nullptr &&
                          (!sameDecimalText(held->limitPx, order.limitPx) ||
                           (order.triggerPx && !sameDecimalText(held->triggerPx.value_or(""), *order.triggerPx)) ||
                           resized(*held, order, update["order"]["origSz"].string()));

    if (status == "open") {
        OpenOrder merged = enrich(order, held);
        placeOrder(heldAt ? std::optional(static_cast<std::ptrdiff_t>(*heldAt)) : std::nullopt, std::move(merged));
    } else if (terminal) {
        eraseOrder(order.oid);
    }

    insertOrderHistory(update, historyID, *ts);

    if (!replay && !endAnnounced) {
        raise(AccountEvent{historyID, AccountEventKind::order, *ts,
                           orderEvent(terminal ? ended : order, status, modified)});
    }

    if (orderVersions_.size() > kOrderVersionsLimit) {
        std::vector<std::pair<std::int64_t, std::int64_t>> byTime; // (time, oid)
        byTime.reserve(orderVersions_.size());
        for (const auto& [oid, v] : orderVersions_) byTime.emplace_back(v.time, oid);
        std::nth_element(byTime.begin(), byTime.begin() + static_cast<std::ptrdiff_t>(kOrderVersionsKept),
                         byTime.end(), std::greater<>());
        for (auto it = byTime.begin() + static_cast<std::ptrdiff_t>(kOrderVersionsKept); it != byTime.end(); ++it) {
            orderVersions_.erase(it->second);
        }
    }
    return true;
}

// The history is kept sorted by time and identity, one record per identity, so one update is placed by
// binary search (a record of the same identity stands exactly there) and written as one logged step: the
// readers of the list follow that step, and the writer copies no other record.
void AccountStream::insertOrderHistory(const JSONValue& update, const std::string& historyID, std::int64_t time) {
    const std::vector<JSONValue>& held = *orderHistory_;
    const auto at = std::partition_point(held.begin(), held.end(), [&](const JSONValue& record) {
        const std::int64_t recordTime = record["statusTimestamp"].int64().value_or(0);
        if (recordTime != time) return recordTime > time;
        return orderHistoryID(record) < historyID;
    });
    const auto index = static_cast<std::size_t>(at - held.begin());
    if (at != held.end() && (*at)["statusTimestamp"].int64().value_or(0) == time && orderHistoryID(*at) == historyID) {
        orderHistory_.assign(index, update);
        return;
    }
    orderHistory_.insert(index, update);
    if (orderHistory_.size() > kRecordCapacity) orderHistory_.erase(orderHistory_.size() - 1);
}

void AccountStream::enrichOrderDetails(std::span<const OpenOrder> orders) {
    // The first order of each id in `orders`.
    std::unordered_map<std::int64_t, const OpenOrder*> given;
    given.reserve(orders.size());
    for (const OpenOrder& order : orders) given.try_emplace(order.oid, &order);
    std::vector<OpenOrder> enriched;
    enriched.reserve(orders_.size());
    for (const OpenOrder& order : orders_) {
        const auto found = given.find(order.oid);
        enriched.push_back(enrich(order, found == given.end() ? nullptr : found->second));
    }
    orders_.replace(std::move(enriched));
    indexOrders();
}

void AccountStream::eraseOrder(std::int64_t oid) {
    // One change of one order, so that the readers of the list follow it without comparing the rest.
    const auto index = orderIndex(oid);
    if (!index) return;
    countOrder(orders_[*index], false);
    orders_.erase(*index);
}

void AccountStream::placeOrder(std::optional<std::ptrdiff_t> held, OpenOrder order) {
    // The list is newest first; with no second key the placed order goes after the others of its
    // timestamp, where a stable sort of the list with the order appended would put it.
    const std::vector<OpenOrder>& orders = *orders_;
    const auto end = std::partition_point(orders.begin(), orders.end(),
                                          [&](const OpenOrder& o) { return o.timestamp >= order.timestamp; });
    auto at = static_cast<std::size_t>(end - orders.begin());
    if (held) {
        // Counted without the held order, which leaves its place.
        const auto from = static_cast<std::size_t>(*held);
        if (from < at) --at;
        if (at == from) {
            if (!(orders[from] == order)) {
                countOrder(orders[from], false);
                countOrder(order, true);
                orders_.assign(from, std::move(order));
            }
            return;
        }
        countOrder(orders[from], false);
        orders_.erase(from);
    }
    countOrder(order, true);
    orders_.insert(at, std::move(order));
}

// MARK: - State application

void AccountStream::applyAccount(const AccountState& state, std::int64_t time) {
    if (account_) {
        std::map<std::string, const Position*> before;
        std::map<std::string, const Position*> after;
        for (const auto& entry : account_->assetPositions) before[entry.position.coin] = &entry.position;
        for (const auto& entry : state.assetPositions) after[entry.position.coin] = &entry.position;
        std::set<std::string> coins;
        for (const auto& entry : before) coins.insert(entry.first);
        for (const auto& entry : after) coins.insert(entry.first);

        const std::string when = std::to_string(time);
        for (const std::string& coin : coins) {
            const auto b = before.find(coin);
            const auto a = after.find(coin);
            const std::string beforeSize = b == before.end() ? "0" : b->second->szi;
            const std::string afterSize = a == after.end() ? "0" : a->second->szi;
            if (!sameSize(beforeSize, afterSize)) {
                raise(AccountEvent{coin + ":" + when + ":" + afterSize, AccountEventKind::position, time,
                                   JSONValue(JSONValue::Object{
                                       {"coin", coin}, {"before", beforeSize}, {"size", afterSize}})});
            }
            if (b != before.end() && a != after.end()) {
                const Leverage& was = b->second->leverage;
                const Leverage& is = a->second->leverage;
                if (was.type != is.type || was.value != is.value) {
                    raise(AccountEvent{coin + ":leverage:" + when, AccountEventKind::leverage, time,
                                       JSONValue(JSONValue::Object{
                                           {"coin", coin}, {"value", is.value}, {"type", is.type}})});
                }
            }
        }

        const auto& was = account_->marginSummary.totalRawUsd;
        const auto& is = state.marginSummary.totalRawUsd;
        if (was && is && totalChanged(was, is)) {
            raise(AccountEvent{"perpUSDC:" + when + ":" + *is, AccountEventKind::balance, time,
                               JSONValue(JSONValue::Object{{"coin", "Perp USDC"}, {"total", *is}})});
        }
    }
    account_ = state;
}

void AccountStream::applyOrders(std::span<const OpenOrder> orders, std::int64_t time) {
    std::unordered_map<std::int64_t, std::size_t> incomingIndex;
    std::vector<OpenOrder> incoming;
    for (const OpenOrder& order : orders) {
        auto [it, inserted] = incomingIndex.try_emplace(order.oid, incoming.size());
        if (inserted) {
            incoming.push_back(order);
        } else {
            incoming[it->second] = order;
        }
    }
    // An order that an update has already ended is not brought back by a list that still shows it.
    std::erase_if(incoming, [&](const OpenOrder& order) {
        const auto version = orderVersions_.find(order.oid);
        return version != orderVersions_.end() && version->second.terminal;
    });

    std::unordered_map<std::int64_t, const OpenOrder*> previous;
    for (const OpenOrder& order : orders_) previous.emplace(order.oid, &order);

    std::vector<OpenOrder> next;
    next.reserve(incoming.size());
    std::unordered_set<std::int64_t> nextIDs;
    for (const OpenOrder& order : incoming) {
        const auto it = previous.find(order.oid);
        next.push_back(enrich(order, it == previous.end() ? nullptr : it->second));
        nextIDs.insert(order.oid);
    }

    if (ordersInitialized_) {
        for (const OpenOrder& order : next) {
            if (previous.contains(order.oid)) continue;
            raise(AccountEvent{std::to_string(order.oid) + ":open", AccountEventKind::order, order.timestamp,
                               orderEvent(order, "open")});
        }
        const std::string when = std::to_string(time);
        for (const OpenOrder& order : orders_) {
            if (nextIDs.contains(order.oid)) continue;
            // Remembered so that the status update of the same end, arriving after the list, is not
            // told a second time; the version time stays, so that update is still applied.
            OrderVersion& version = orderVersions_[order.oid];
            version.endAnnounced = true;
            raise(AccountEvent{std::to_string(order.oid) + ":removed:" + when, AccountEventKind::order, time,
                               orderEvent(order, "No longer open")});
        }
    }

    sortOrdersNewestFirst(next);
    orders_.replace(std::move(next));
    indexOrders();
    ordersInitialized_ = true;
}

void AccountStream::applyBalances(const JSONValue& spotState, std::int64_t time) {
    if (balancesInitialized_) {
        auto entries = [](const JSONValue& state) {
            std::map<std::int64_t, const JSONValue*> byToken;
            for (const JSONValue& entry : state["balances"].array()) {
                if (entry.kind() != JSONValue::Kind::object) continue;
                if (const auto token = entry["token"].int64()) byToken[*token] = &entry;
            }
            return byToken;
        };
        const auto before = entries(balances_);
        const auto after = entries(spotState);
        std::set<std::int64_t> tokens;
        for (const auto& entry : before) tokens.insert(entry.first);
        for (const auto& entry : after) tokens.insert(entry.first);

        auto total = [](const std::map<std::int64_t, const JSONValue*>& map, std::int64_t token) {
            const auto it = map.find(token);
            const auto text = it == map.end() ? std::nullopt : (*it->second)["total"].string();
            return std::string(text.value_or("0"));
        };
        const std::string when = std::to_string(time);
        for (const std::int64_t token : tokens) {
            const std::string beforeTotal = total(before, token);
            const std::string afterTotal = total(after, token);
            if (!totalChanged(beforeTotal, afterTotal)) continue;
            const auto current = after.find(token);
            const JSONValue& entry = current != after.end() ? *current->second : *before.at(token);
            raise(AccountEvent{std::to_string(token) + ":" + when + ":" + afterTotal, AccountEventKind::balance, time,
                               JSONValue(JSONValue::Object{{"coin", entry["coin"]}, {"total", afterTotal}})});
        }
    }
    balances_ = spotState;
    balancesInitialized_ = true;
}

// MARK: - REST baseline

void AccountStream::mergeREST(const AccountState& account, std::span<const OpenOrder> orders,
                              std::span<const Fill> fills, const JSONValue& balances,
                              const AccountRevision& startedAt, std::int64_t receivedAt, bool preferStream) {
    if (preferStream) {
        enrichOrderDetails(orders);
    } else {
        if (revision_.positions == startedAt.positions &&
            (account_ ? account.time >= account_->time : account.time >= 0)) {
            applyAccount(account, receivedAt);
        }
        if (revision_.orders == startedAt.orders) {
            applyOrders(orders, receivedAt);
        } else {
            enrichOrderDetails(orders);
        }
        if (revision_.balances == startedAt.balances) {
            applyBalances(balances, receivedAt);
        }
    }
    mergeFills(fills, false);
}

} // namespace veltrane
