#pragma once

#include "VeltraneCore/marketdata/MarketDataQuality.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/JSONValue.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace veltrane {

// Why an L4 book failed validation: the reducer's error kinds in a stable form that can be written
// to JSON (the probe's report). The case names are the texts.
enum class L4BookFailureReason {
    snapshotRequired,
    invalidOrder,
    duplicateOrder,
    unknownOrder,
    identityChanged,
    invalidWatermark,
    capacityExceeded,
    arithmeticOverflow,
    crossedBook,
    invalidPayload,
};

std::string_view rawValue(L4BookFailureReason reason) noexcept;
std::optional<L4BookFailureReason> parseL4BookFailureReason(std::string_view text) noexcept;
JSONValue toJSON(L4BookFailureReason reason);
L4BookFailureReason fromJSON(const JSONValue& value, std::type_identity<L4BookFailureReason>);

// The reason behind an error: a provider decoding failure is invalidOrder, an L4 reducer error its
// case of the same name; every other error has none.
std::optional<L4BookFailureReason> l4BookFailureReason(const std::exception_ptr& error) noexcept;

// The one issue shown when the selected L4 provider profile cannot deliver a book.
class L4ConnectionIssue {
public:
    enum class Case {
        bookValidation, // with a reason: the book failed validation and is rebuilt
        credentialsUnavailable,
        keychainUnavailable,
        authenticationFailed,
        permissionDenied,
        requiresNewerMacOS,
        rateLimited,
        connectionCapacity,
        providerCapacity,
        invalidBook,
        transportFailure,
        snapshotTimedOut, // set by the market data service itself, never derived from an error
        snapshotRenewal,
    };

    // A case without payload; bookValidation made this way carries invalidPayload (use bookValidation).
    explicit L4ConnectionIssue(Case c);
    static L4ConnectionIssue bookValidation(L4BookFailureReason reason) { return L4ConnectionIssue(reason); }

    // The issue a failure of the L4 stream stands for, given the book's current feed quality (absent
    // without one). Of the quality only its fault is read: a baselineExpired fault, and only for
    // cancellation and the engine's resynchronisation demand (a baseline renewal in progress). Never
    // yields snapshotTimedOut; an error no rule names is transportFailure.
    static L4ConnectionIssue from(const std::exception_ptr& error, const std::optional<MarketDataQuality>& quality);

    Case errorCase() const noexcept { return case_; }
    // The reason of a bookValidation issue.
    std::optional<L4BookFailureReason> reason() const noexcept { return reason_; }

    // The sentence the user reads for this issue (a catalog text; one per book-validation reason).
    std::string detail() const;

    bool operator==(const L4ConnectionIssue&) const = default;

private:
    explicit L4ConnectionIssue(L4BookFailureReason reason) : case_(Case::bookValidation), reason_(reason) {}

    Case case_;
    std::optional<L4BookFailureReason> reason_;
};

} // namespace veltrane
