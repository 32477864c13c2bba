/*
 * Names the history kinds and turns one element of a reply into a checked record. Reading settles
 * the timestamp first, then requires the fields the kind must have, and only then asks for the
 * identity, so a record that reaches the caller has both time and identity. A fault throws, so an
 * element is read whole or not at all.
 */
#include "VeltraneCore/account/AccountHistoryRecord.h"

#include "VeltraneCore/account/AccountRecordIdentity.h"
#include "VeltraneCore/support/APIError.h"

namespace veltrane {

std::string_view rawValue(AccountHistoryKind kind) noexcept {
    switch (kind) {
    case AccountHistoryKind::fills:
        return "fills";
    case AccountHistoryKind::funding:
        return "funding";
    case AccountHistoryKind::ledger:
        return "ledger";
    case AccountHistoryKind::orders:
        return "orders";
    }
    return "";
}

std::optional<AccountHistoryKind> parseAccountHistoryKind(std::string_view text) noexcept {
    for (auto kind : allAccountHistoryKinds) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string_view requestType(AccountHistoryKind kind) noexcept {
    switch (kind) {
    case AccountHistoryKind::fills:
        return "userFillsByTime";
    case AccountHistoryKind::funding:
        return "userFunding";
    case AccountHistoryKind::ledger:
        return "userNonFundingLedgerUpdates";
    case AccountHistoryKind::orders:
        return "historicalOrders";
    }
    return "";
}

// Funding and ledger have no such note, so a caller must expect an empty result.
std::optional<std::string_view> exchangeScope(AccountHistoryKind kind) noexcept {
    switch (kind) {
    case AccountHistoryKind::fills:
        return "The exchange provides only its latest 10,000 fills.";
    case AccountHistoryKind::orders:
        return "The exchange provides only its latest 2,000 historical orders.";
    case AccountHistoryKind::funding:
    case AccountHistoryKind::ledger:
        break;
    }
    return std::nullopt;
}

namespace {

bool hasNonEmptyString(const JSONValue& object, std::string_view key) {
    auto text = object[key].string();
    return text && !text->empty();
}

// The venue sends funding payments both wrapped ({"time", "delta": {...}}) and bare; the live stream
// keeps the wrapped form, so the bare one is wrapped to get the same identity.
JSONValue normalisedFunding(const JSONValue& element) {
    // A bare {"time": 5, "coin": "ETH"} becomes {"time": 5, "delta": {"time": 5, "coin": "ETH"}}.
    // The original fields stay whole under delta, and read finds the time and the market at the
    // same places for both forms.
    if (element.kind() == JSONValue::Kind::object && !element["delta"].isNull()) {
        return element;
    }
    return JSONValue(JSONValue::Object{{"time", element["time"]}, {"delta", element}});
}

} // namespace

bool operator==(const AccountHistoryRecord& a, const AccountHistoryRecord& b) noexcept {
    if (a.id != b.id || a.time != b.time || !(a.data == b.data)) {
        return false;
    }
    if (!a.fill || !b.fill) {
        return !a.fill && !b.fill;
    }
    // Copied records share one fill, so the pointer test saves the comparison by value; the same
    // fill read twice has two pointers and needs it.
    return a.fill == b.fill || *a.fill == *b.fill;
}

AccountHistoryRecord AccountHistoryRecord::read(const JSONValue& element, AccountHistoryKind kind) {
    AccountHistoryRecord record;
    record.data = kind == AccountHistoryKind::funding ? normalisedFunding(element) : element;

    // An order element keeps its time under another key than the rest; with the common key an
    // order without that field would be rejected as having no timestamp.
    const std::string_view timeKey = kind == AccountHistoryKind::orders ? "statusTimestamp" : "time";
    const auto time = record.data[timeKey].int64();
    if (record.data.kind() != JSONValue::Kind::object || !time || *time < 0) {
        throw APIError::malformed("History record is missing its timestamp");
    }
    record.time = *time;

    switch (kind) {
    case AccountHistoryKind::funding:
        if (!hasNonEmptyString(record.data["delta"], "coin")) {
            throw APIError::malformed("Funding history is missing its market");
        }
        record.id = AccountRecordIdentity::fundingID(record.data);
        break;
    case AccountHistoryKind::ledger:
        if (!hasNonEmptyString(record.data["delta"], "type")) {
            throw APIError::malformed("Ledger history is missing its event type");
        }
        record.id = AccountRecordIdentity::recordID(record.data);
        break;
    case AccountHistoryKind::orders: {
        // The oid is inside the nested order while the status stands beside it; the identity is
        // made from the whole element, since one oid can come back with several statuses.
        const auto oid = record.data["order"]["oid"].int64();
        if (!oid || *oid < 0 || !hasNonEmptyString(record.data, "status")) {
            throw APIError::malformed("Order history is missing its identity or status");
        }
        record.id = AccountRecordIdentity::orderHistoryID(record.data);
        break;
    }
    case AccountHistoryKind::fills: {
        // Only this kind is decoded, and its identity comes from the decoded fill rather than the
        // raw element. A side other than B or A, a negative tid or an empty coin is refused even
        // when the decoding succeeds.
        Fill fill = element.decode<Fill>();
        if (fill.coin.empty() || fill.tid < 0 || (fill.side != "B" && fill.side != "A")) {
            throw APIError::malformed("Invalid fill history identity");
        }
        record.id = AccountRecordIdentity::fillID(fill);
        record.fill = std::make_shared<const Fill>(std::move(fill));
        break;
    }
    }
    return record;
}

} // namespace veltrane
