#pragma once

#include "VeltraneCore/support/JSONValue.h"

#include <string>
#include <string_view>

namespace veltrane {

// Where one order stands at the venue, as the system understands it. Every status word the venue
// reports maps to one of these; a word the system does not know is kept as it came.
class OrderLifecycle {
public:
    // In declaration order. `canceled` and `rejected` carry the reason shown to the user;
    // `unrecognized` carries the venue's status word exactly as received.
    enum class Kind { open, filled, triggered, canceled, rejected, unrecognized };

    static OrderLifecycle open() { return OrderLifecycle(Kind::open, {}); }
    static OrderLifecycle filled() { return OrderLifecycle(Kind::filled, {}); }
    static OrderLifecycle triggered() { return OrderLifecycle(Kind::triggered, {}); }
    static OrderLifecycle canceled(std::string reason) { return OrderLifecycle(Kind::canceled, std::move(reason)); }
    static OrderLifecycle rejected(std::string reason) { return OrderLifecycle(Kind::rejected, std::move(reason)); }
    static OrderLifecycle unrecognized(std::string status) {
        return OrderLifecycle(Kind::unrecognized, std::move(status));
    }

    // The state for a venue status word: an exact, case-sensitive match against the venue's words
    // ("open", "filled", "triggered", the cancel reasons such as "marginCanceled" and "scheduledCancel",
    // the rejections such as "tickRejected"), each with its English reason. Never fails: any other
    // word, "Filled" or "cancelled" among them, is `unrecognized` carrying the word unchanged.
    static OrderLifecycle fromVenueStatus(std::string_view status);

    Kind kind() const noexcept { return kind_; }
    // The reason of `canceled` and `rejected`, the venue's word of `unrecognized`; empty otherwise.
    const std::string& text() const noexcept { return text_; }

    // Every case but `unrecognized`.
    bool recognized() const noexcept { return kind_ != Kind::unrecognized; }
    // `filled`, `canceled` and `rejected`: the order's outcome, which no later report changes.
    bool terminal() const noexcept {
        return kind_ == Kind::filled || kind_ == Kind::canceled || kind_ == Kind::rejected;
    }

    // The stored form, kept by services that persist pending results: one member named after the case
    // ("open", "filled", "triggered", "canceled", "rejected", "unrecognized") holding {} or, for a case
    // with text, {"_0": text}. Reading counts only those six names among the members (others are
    // ignored); unless exactly one is present it throws JSONError typeMismatch "Invalid number of keys
    // found, expected one.". The case's value must be an object (typeMismatch) and a text case needs a
    // string "_0" (keyNotFound, typeMismatch). The text is taken as stored, not mapped again.
    JSONValue toJSON() const;
    static OrderLifecycle fromJSON(const JSONValue& value);

    bool operator==(const OrderLifecycle&) const = default;

private:
    OrderLifecycle(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_; // always empty for the cases without text, so equality can compare it
};

// The case's name in the stored form: "open", "filled", "triggered", "canceled", "rejected", "unrecognized".
std::string_view rawValue(OrderLifecycle::Kind kind);

} // namespace veltrane
