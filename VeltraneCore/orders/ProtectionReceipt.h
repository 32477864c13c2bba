#pragma once

// What happened to each leg of a submitted protection batch, read from the venue's reply, and the
// take-profit / stop-loss children the venue nests inside a parent entry of the open-order list.
//
// A reply is never read as more than it says: a leg whose result is doubtful is `unknown` and tells the
// user to query the order, because a leg reported as not placed that was in fact accepted would be
// placed twice when the user retries.

#include "VeltraneCore/orders/OrderLifecycle.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/OpenOrder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct ProtectionBatch;

// The outcome of one leg. Persisted by the services that keep pending results (toJSON / fromJSON).
class ProtectionLegStatus {
public:
    // In declaration order.
    enum class Kind { resting, filled, waiting, rejected, observed, unknown };

    // Accepted and resting as an open or trigger order.
    static ProtectionLegStatus resting(std::uint64_t oid);
    // Filled at once; size (the filled total) and price (the average) exactly as the venue wrote them.
    static ProtectionLegStatus filled(std::uint64_t oid, std::string size, std::string price);
    // A child the venue holds back; the venue's word, "waitingForFill" or "waitingForTrigger".
    static ProtectionLegStatus waiting(std::string word);
    // The venue refused the leg or the whole batch; its message.
    static ProtectionLegStatus rejected(std::string message);
    // The order as a later order-status query found it.
    static ProtectionLegStatus observed(std::uint64_t oid, OrderLifecycle lifecycle);
    // The outcome is not established; the text is shown to the user.
    static ProtectionLegStatus unknown(std::string text);

    Kind kind() const noexcept { return kind_; }
    // The text payload of waiting, rejected and unknown; empty otherwise.
    const std::string& text() const noexcept { return text_; }
    // The filled size and average price; empty for the other cases.
    const std::string& size() const noexcept { return size_; }
    const std::string& price() const noexcept { return price_; }
    // The lifecycle of observed; absent otherwise.
    const std::optional<OrderLifecycle>& lifecycle() const noexcept { return lifecycle_; }

    // True exactly for unknown.
    bool unverified() const noexcept { return kind_ == Kind::unknown; }
    // rejected, and observed with a rejected lifecycle (a canceled one is not a failure).
    bool failed() const noexcept;
    // The order id of resting, filled and observed.
    std::optional<std::uint64_t> orderID() const noexcept;
    // resting, waiting, and observed while open or triggered.
    bool originalStillActive() const noexcept;

    // One member named after the case ("resting", "filled", "waiting", "rejected", "observed",
    // "unknown") holding the payload: "_0" (order id or text), "size" and "price" of filled, "_1" (the
    // lifecycle's stored form) of observed. An order id is a JSON integer up to 2^63 - 1 and decimal
    // text above it, where a JSON integer would not read back exactly. Reading counts only the six
    // names among the members; unless exactly one is present it throws JSONError typeMismatch "Invalid
    // number of keys found, expected one.". A missing or mistyped payload member, or an order id that
    // is not a whole number from 0 to 2^64 - 1 in one of those forms (or a whole JSON number, as
    // earlier versions wrote large ids), throws the usual JSONError. Texts are taken as stored.
    JSONValue toJSON() const;
    static ProtectionLegStatus fromJSON(const JSONValue& value);

    bool operator==(const ProtectionLegStatus&) const = default;

private:
    ProtectionLegStatus(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::uint64_t oid_ = 0; // 0 for the cases without an order id, so equality can compare it
    std::string text_;
    std::string size_;
    std::string price_;
    std::optional<OrderLifecycle> lifecycle_;
};

// The case's member name in the stored form.
std::string_view rawValue(ProtectionLegStatus::Kind kind);

namespace ProtectionReceipt {

// The texts of the unknown statuses.
inline constexpr const char* kMismatchText = "Response does not match the submitted batch. Check each order.";
inline constexpr const char* kContradictoryText =
    "Contradictory or incomplete order result. Query this order before retrying.";
inline constexpr const char* kUnrecognizedText =
    "Unrecognized or invalid order result. Query this order before retrying.";
inline constexpr const char* kDuplicateText =
    "Duplicate order identities in the response. Query this order before retrying.";

// Exactly one status per leg of the batch, in leg order. Never fails: a refusal of the whole batch
// ("status" "err" with a text "response") rejects every leg; any reply that does not have the shape of
// an order reply with one status per leg makes every leg unknown; a leg's own doubtful result makes that
// leg unknown; and legs that report the same order id are all unknown.
std::vector<ProtectionLegStatus> parse(const JSONValue& reply, const ProtectionBatch& batch);

} // namespace ProtectionReceipt

namespace ProtectionOrders {

// The children the venue nests in a parent open order, in its order. Throws APIError::malformed
// "Linked order details are incomplete" when the list is absent or longer than two, the open-order
// decoder's JSONError for a child that does not decode, and APIError::malformed "Invalid parent/child
// order identities" for repeated, negative or the parent's own order ids or a child of another coin.
std::vector<OpenOrder> children(const OpenOrder& parent);

// The orders followed by the children of their parents that are not already listed (children of
// children are not looked at). Throws APIError::malformed "Duplicate open order identities" for a
// repeated order id in the input, "Conflicting linked order details" for a child that differs from a
// listed order of its id, and the failures of children().
std::vector<OpenOrder> flattened(const std::vector<OpenOrder>& orders);

} // namespace ProtectionOrders

} // namespace veltrane
