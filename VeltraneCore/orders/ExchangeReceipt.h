#pragma once

// The venue's reply to an order, cancel or modify action, read and checked. Two failures stay apart
// because the caller acts on them differently:
// - ExchangeRejection: the venue said, in so many words, that it did not perform the action; the user
//   may fix the order and send it again.
// - APIError::malformed: the reply could not be read or does not fit what was sent. The venue may well
//   have performed the action, so the outcome is unknown and the account's orders and fills must be
//   checked before anything is sent again. A reply of unknown shape is always this, never a refusal,
//   since a user told "not placed" who resubmits an order that was in fact accepted doubles it.

#include "VeltraneCore/support/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veltrane {

struct ExchangeReceipt {
    // The order rests on the book.
    struct Resting {
        std::uint64_t oid = 0;
        bool operator==(const Resting&) const = default;
    };
    // The order filled, fully or as far as it went. The texts are the venue's, unchanged.
    struct Filled {
        std::uint64_t oid = 0;
        std::string totalSize;
        std::string averagePrice;
        bool operator==(const Filled&) const = default;
    };
    // The venue refused this one order; the reason is the venue's text.
    struct Rejected {
        std::string reason;
        bool operator==(const Rejected&) const = default;
    };
    // The cancel succeeded.
    struct Canceled {
        bool operator==(const Canceled&) const = default;
    };
    using Status = std::variant<Resting, Filled, Rejected, Canceled>;

    // The kind of action whose single status is wanted.
    enum class Action { order, cancel };

    std::vector<Status> statuses; // one per submitted order or cancel, in the venue's order
    std::optional<std::string> responseType; // "order", "cancel", "default", or whatever the venue sent

    // Reads a reply. Throws ExchangeRejection when "status" is a text other than "ok" (with the
    // "response" text when that is a text, else "Exchange rejected the action"); throws
    // APIError::malformed when the reply has no readable "status" text ("Exchange response is
    // unreadable; the action may have been performed. Check your orders before retrying."), when an
    // accepted reply of a type other than "default" carries no statuses ("Exchange returned no action
    // status"), when a status element has no known form ("Unrecognized exchange action status") or
    // when it carries more than one of "error", "resting" and "filled" ("Exchange status carries more
    // than one outcome": the order may rest although an error is named, so it is no refusal).
    // A "default" reply has no statuses and nothing else is read.
    static ExchangeReceipt parse(const JSONValue& reply);

    // The one status an action of that kind must have produced. A `Rejected` status is a result, not a
    // failure: the caller reports its reason. Throws APIError::malformed:
    // - "Expected one matching exchange action status": the response type is not "order" (for an
    //   order) or "cancel" (for a cancel), or there is not exactly one status;
    // - "Exchange status does not match the submitted action": a cancel status for an order, or a
    //   resting or filled status for a cancel;
    // - "Invalid exchange fill quantity or price": a fill whose size or price is not a plain positive
    //   decimal (digits, optionally a point and digits).
    Status singleStatus(Action action) const;

    bool operator==(const ExchangeReceipt&) const = default;
};

} // namespace veltrane
