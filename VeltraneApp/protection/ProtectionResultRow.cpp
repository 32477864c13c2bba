/*
 * Turns the outcome of a submitted batch into JSON and back, and decides what its rows mean for
 * review, for the summary and for later observations. ProtectionRecord::encoded and read are the
 * two ends of the stored text; read turns a JSONError into an absent record, so its caller gets a
 * complete record that keeps the rules or nothing at all. The functions in ProtectionResults hold
 * no state and work on the values passed in. Both bounded overloads rebuild a status with its
 * outside texts limited, the one for leg statuses using the one for lifecycles.
 */
#include "VeltraneApp/protection/ProtectionResultRow.h"

#include <set>

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/text/l10n/ProtectionService.h"

namespace veltrane {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, both at 00:00:00Z.
constexpr double kReferenceEpochSeconds = 978'307'200;

// Plain range tests do not depend on the locale and accept a negative char, which std::isxdigit
// must not be given.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 42 characters are the prefix and 40 digits. The prefix must be a lower-case "0x", while the
// digits may be of either case.
bool isOwnerAddress(std::string_view text) {
    if (text.size() != 42 || text.substr(0, 2) != "0x") return false;
    for (const char c : text.substr(2)) {
        if (!isHexDigit(c)) return false;
    }
    return true;
}

// 34 characters are the prefix and 32 digits, which decode to 16 bytes. The digits are judged by
// bytesFromHex: no result means no client id.
bool isClientID(std::string_view text) {
    if (text.size() != 34 || text.substr(0, 2) != "0x") return false;
    const auto bytes = bytesFromHex(text);
    return bytes && bytes->size() == 16;
}

std::optional<std::uint64_t> optionalOrderID(const JSONValue& object, std::string_view key) {
    const auto value = json::optionalInt64(object, key);
    if (!value) return std::nullopt;
    // The sign is tested before the cast, because -1 would turn into 18446744073709551615 and pass
    // for an order id. ProtectionRecord::read catches the exception and refuses the record.
    if (*value < 0) throw JSONError::dataCorrupted("An order id must not be negative");
    return static_cast<std::uint64_t>(*value);
}

bool rolesInOrder(const std::vector<ProtectionResultRow>& rows) {
    using enum ProtectionRole;
    // Each size test comes before the indexing it protects, so a list of any length may be passed;
    // 0, 1 or 4 rows give false.
    if (rows.size() == 2) return rows[0].role == takeProfit && rows[1].role == stopLoss;
    return rows.size() == 3 && rows[0].role == entry && rows[1].role == takeProfit && rows[2].role == stopLoss;
}

} // namespace

bool ProtectionResultRow::originalNeedsReview() const {
    if (!originalOID) return false;
    // A missing status is tested first, which also keeps the two dereferences valid. An original
    // nobody has heard about counts as possibly active.
    return !originalStatus || originalStatus->unverified() || originalStatus->originalStillActive();
}

JSONValue ProtectionResultRow::toJSON() const {
    JSONValue::Object members;
    // The qualification is needed: inside this member, plain toJSON would find the member function
    // and hide the free one for roles.
    members.emplace_back("role", veltrane::toJSON(role));
    members.emplace_back("clientID", JSONValue(clientID));
    if (originalOID) members.emplace_back("originalOID", JSONValue(*originalOID));
    members.emplace_back("status", status.toJSON());
    if (originalStatus) members.emplace_back("originalStatus", originalStatus->toJSON());
    if (observedAt) members.emplace_back("observedAt", JSONValue(*observedAt));
    if (originalObservedAt) members.emplace_back("originalObservedAt", JSONValue(*originalObservedAt));
    return JSONValue(std::move(members));
}

ProtectionResultRow ProtectionResultRow::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a protection result row");
    ProtectionResultRow row;
    // The type_identity argument picks the overload, since functions cannot be overloaded on their
    // return type alone.
    row.role = veltrane::fromJSON(json::requireMember(value, "role"), std::type_identity<ProtectionRole>{});
    row.clientID = json::requireString(value, "clientID");
    row.originalOID = optionalOrderID(value, "originalOID");
    row.status = ProtectionLegStatus::fromJSON(json::requireMember(value, "status"));
    // toJSON leaves this key out when there is no status, so it is not required here, and null is
    // read as absent.
    if (const JSONValue& original = value["originalStatus"]; original.kind() != JSONValue::Kind::null) {
        row.originalStatus = ProtectionLegStatus::fromJSON(original);
    }
    row.observedAt = json::optionalInt64(value, "observedAt");
    row.originalObservedAt = json::optionalInt64(value, "originalObservedAt");
    return row;
}

std::string ProtectionRecord::storageKey(NetworkEnvironment environment) {
    // The network's raw value ends the key, so pending batches of different networks are kept
    // apart.
    return "funding.protection.pending." + std::string(rawValue(environment));
}

double ProtectionRecord::referenceSeconds(std::int64_t wallMilliseconds) {
    // Dividing by 1000.0 keeps the milliseconds: 978307205500 becomes 978307205.5 and then 5.5.
    // Readings before the reference moment come out negative.
    return static_cast<double>(wallMilliseconds) / 1000.0 - kReferenceEpochSeconds;
}

std::string ProtectionRecord::encoded() const {
    JSONValue::Array stored;
    stored.reserve(rows.size());
    // Rows keep their order in the array; read depends on it when it checks the roles by position.
    for (const auto& row : rows) stored.push_back(row.toJSON());
    JSONValue::Object members;
    members.emplace_back("owner", JSONValue(owner));
    members.emplace_back("environment", JSONValue(rawValue(environment)));
    members.emplace_back("coin", JSONValue(coin));
    members.emplace_back("timestamp", JSONValue(timestamp));
    members.emplace_back("rows", JSONValue(std::move(stored)));
    return JSONValue(std::move(members)).write();
}

std::optional<ProtectionRecord> ProtectionRecord::read(std::string_view text, NetworkEnvironment environment) {
    if (!PendingOutcomeJournal::withinBound(text)) return std::nullopt;
    ProtectionRecord record;
    try {
        const JSONValue root = JSONValue::parse(text);
        json::requireObject(root, "a protection record");
        record.owner = json::requireString(root, "owner");
        const std::string network = json::requireString(root, "environment");
        const auto parsed = parseNetworkEnvironment(network);
        if (!parsed) return std::nullopt;
        record.environment = *parsed;
        record.coin = json::requireString(root, "coin");
        const auto timestamp = json::requireMember(root, "timestamp").double_();
        // A quoted timestamp is refused even when double_() could make a number of it.
        if (!timestamp || json::requireMember(root, "timestamp").kind() == JSONValue::Kind::string) return std::nullopt;
        record.timestamp = *timestamp;
        const JSONValue& rows = json::requireMember(root, "rows");
        if (rows.kind() != JSONValue::Kind::array) return std::nullopt;
        for (const auto& row : rows.array()) record.rows.push_back(ProtectionResultRow::fromJSON(row));
    } catch (const JSONError&) {
        // Covers text that does not parse, missing members and whatever a single row throws, such
        // as a negative order id. One bad row refuses the whole record.
        return std::nullopt;
    }
    // The record's own network must match as well, so a text stored under the wrong key is not
    // taken for this environment.
    if (record.environment != environment || !isOwnerAddress(record.owner)) return std::nullopt;
    // Counts grapheme clusters, not bytes: a letter with a combining accent is one character.
    if (record.coin.empty() || graphemeClusterEnds(record.coin).size() > kMaximumCoinCharacters) return std::nullopt;
    if (record.rows.size() < 2 || record.rows.size() > 3) return std::nullopt;
    // The set holds views into record.rows, so the rows must not be changed while it is in use.
    std::set<std::string_view> ids;
    for (const auto& row : record.rows) {
        if (!ids.insert(row.clientID).second) return std::nullopt;
    }
    if (!rolesInOrder(record.rows)) return std::nullopt;
    for (const auto& row : record.rows) {
        if (!isClientID(row.clientID)) return std::nullopt;
    }
    return record;
}

namespace ProtectionResults {

bool needsReview(const std::vector<ProtectionResultRow>& rows) {
    bool anyFailed = false;
    bool anyOther = false;
    for (const auto& row : rows) {
        // A single uncertain row or original decides the result, whatever the other rows say.
        if (row.status.unverified() || row.originalNeedsReview()) return true;
        (row.status.failed() ? anyFailed : anyOther) = true;
    }
    // With every row certain, only a mixture needs review: one rejected leg of three gives true,
    // while three of three or none gives false.
    return anyFailed && anyOther;
}

std::string summary(const std::vector<ProtectionResultRow>& rows) {
    std::size_t failed = 0;
    std::size_t unverified = 0;
    std::size_t originals = 0;
    // The counters are independent: one row can add to both unverified and originals.
    for (const auto& row : rows) {
        if (row.status.failed()) ++failed;
        if (row.status.unverified()) ++unverified;
        if (row.originalNeedsReview()) ++originals;
    }
    std::string text;
    // Unverified rows take precedence over the other texts. With one rejected and one unverified
    // leg of three, the rejection phrase comes first and the unverified phrase is appended to it.
    if (unverified > 0) {
        if (failed > 0) text = L10n::ProtectionService::partialFailureOrderSRejected(std::to_string(failed));
        text += L10n::ProtectionService::orderResultSRemainUnverifiedCheckEachOrderBeforeRetrying(std::to_string(unverified));
    } else if (failed == rows.size()) {
        text = L10n::ProtectionService::allOrdersWereRejectedReviewTheReasonsBelowBeforePreparing();
    } else if (failed == 0) {
        text = L10n::ProtectionService::batchAcknowledgedReviewEachOrderBelowWaitingOrOpenOrders();
    } else {
        text = L10n::ProtectionService::partialFailureOfOrdersWereRejectedSuccessfulOrdersRemainIn(
            std::to_string(failed), std::to_string(rows.size()));
    }
    // Appended to whichever text was chosen, so even a fully acknowledged batch can end with this
    // warning.
    if (originals > 0) {
        text += L10n::ProtectionService::originalOrderSStillRequireReviewTheyMayRemainActive(std::to_string(originals));
    }
    return text;
}

bool mayReplace(const std::optional<ProtectionLegStatus>& current, const OrderLifecycle& observed) {
    if (!current) return true;
    using Kind = ProtectionLegStatus::Kind;
    using Life = OrderLifecycle::Kind;
    // A fill already reported for the leg can be confirmed by an observed fill, but not undone by
    // another state.
    if (current->kind() == Kind::filled) return observed.kind() == Life::filled;
    // Kinds other than filled and observed give way to any observation.
    if (current->kind() != Kind::observed) return true;
    const OrderLifecycle& known = *current->lifecycle();
    switch (known.kind()) {
    case Life::filled:
    case Life::canceled:
    // Final states admit an equal observation and nothing else, so a canceled order cannot become
    // filled.
    case Life::rejected: return observed == known;
    // A triggered order may go on to filled, canceled or rejected; open would be a step back and
    // is refused.
    case Life::triggered: return observed.kind() != Life::open;
    case Life::open:
    case Life::unrecognized: return true;
    }
    return true;
}

OrderLifecycle bounded(const OrderLifecycle& lifecycle) {
    using Life = OrderLifecycle::Kind;
    switch (lifecycle.kind()) {
    // Kinds that carry free text are rebuilt around the limited text; the others have none and are
    // returned unchanged.
    case Life::canceled: return OrderLifecycle::canceled(OutsideText::message(lifecycle.text()));
    case Life::rejected: return OrderLifecycle::rejected(OutsideText::message(lifecycle.text()));
    case Life::unrecognized: return OrderLifecycle::unrecognized(OutsideText::message(lifecycle.text()));
    case Life::open:
    case Life::filled:
    case Life::triggered: return lifecycle;
    }
    return lifecycle;
}

ProtectionLegStatus bounded(const ProtectionLegStatus& status) {
    using Kind = ProtectionLegStatus::Kind;
    switch (status.kind()) {
    case Kind::resting: return status;
    // Size and price go through OutsideText::name, while longer texts elsewhere use message. The
    // dereference relies on a filled status having an order id, as the observed case below does
    // too.
    case Kind::filled:
        return ProtectionLegStatus::filled(*status.orderID(), OutsideText::name(status.size()),
                                           OutsideText::name(status.price()));
    case Kind::waiting: return ProtectionLegStatus::waiting(OutsideText::message(status.text()));
    case Kind::rejected: return ProtectionLegStatus::rejected(OutsideText::message(status.text()));
    case Kind::observed: return ProtectionLegStatus::observed(*status.orderID(), bounded(*status.lifecycle()));
    case Kind::unknown: return ProtectionLegStatus::unknown(OutsideText::message(status.text()));
    }
    return status;
}

} // namespace ProtectionResults

} // namespace veltrane
