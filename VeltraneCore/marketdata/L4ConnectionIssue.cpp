/*
 * Reduces whatever exception ended or broke an L4 stream to one issue that can be shown to the
 * user, and converts book-validation reasons to and from text. L4ConnectionIssue::from tests the
 * error in stages, from the most specific meaning to the least, and takes the first match. Book
 * errors pass through l4BookFailureReason, which keeps their exact reason inside the issue. detail
 * then picks the localized sentence for the case or, for a validation issue, for its reason.
 */
#include "VeltraneCore/marketdata/L4ConnectionIssue.h"

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/ProviderL4StreamError.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/marketdata/EnumJSON.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/L4Failure.h"
#include "VeltraneCore/text/l10n/MarketData.h"
#include "VeltraneCore/text/l10n/MarketDataSettings.h"

#include <array>

namespace veltrane {

namespace {

// The candidates parseL4BookFailureReason searches. A reason missing here would still be written
// by rawValue but could not be read back.
constexpr std::array kReasons = {
    L4BookFailureReason::snapshotRequired, L4BookFailureReason::invalidOrder,     L4BookFailureReason::duplicateOrder,
    L4BookFailureReason::unknownOrder,     L4BookFailureReason::identityChanged,  L4BookFailureReason::invalidWatermark,
    L4BookFailureReason::capacityExceeded, L4BookFailureReason::arithmeticOverflow, L4BookFailureReason::crossedBook,
    L4BookFailureReason::invalidPayload};

// Pairs the cases by name rather than by casting, so the two enums need not keep the same order.
L4BookFailureReason reasonOf(L4BookError::Case c) noexcept {
    switch (c) {
    case L4BookError::Case::snapshotRequired: return L4BookFailureReason::snapshotRequired;
    case L4BookError::Case::invalidOrder: return L4BookFailureReason::invalidOrder;
    case L4BookError::Case::duplicateOrder: return L4BookFailureReason::duplicateOrder;
    case L4BookError::Case::unknownOrder: return L4BookFailureReason::unknownOrder;
    case L4BookError::Case::identityChanged: return L4BookFailureReason::identityChanged;
    case L4BookError::Case::invalidWatermark: return L4BookFailureReason::invalidWatermark;
    case L4BookError::Case::capacityExceeded: return L4BookFailureReason::capacityExceeded;
    case L4BookError::Case::arithmeticOverflow: return L4BookFailureReason::arithmeticOverflow;
    case L4BookError::Case::crossedBook: return L4BookFailureReason::crossedBook;
    case L4BookError::Case::invalidPayload: return L4BookFailureReason::invalidPayload;
    }
    // Reached only for a value outside the named cases, which then counts as an unreadable
    // payload.
    return L4BookFailureReason::invalidPayload;
}

} // namespace

// Returns views of string literals, so the result stays valid for the whole run. These texts are
// also what the parser compares with, so renaming one changes what earlier written JSON reads as.
std::string_view rawValue(L4BookFailureReason reason) noexcept {
    switch (reason) {
    case L4BookFailureReason::snapshotRequired: return "snapshotRequired";
    case L4BookFailureReason::invalidOrder: return "invalidOrder";
    case L4BookFailureReason::duplicateOrder: return "duplicateOrder";
    case L4BookFailureReason::unknownOrder: return "unknownOrder";
    case L4BookFailureReason::identityChanged: return "identityChanged";
    case L4BookFailureReason::invalidWatermark: return "invalidWatermark";
    case L4BookFailureReason::capacityExceeded: return "capacityExceeded";
    case L4BookFailureReason::arithmeticOverflow: return "arithmeticOverflow";
    case L4BookFailureReason::crossedBook: return "crossedBook";
    case L4BookFailureReason::invalidPayload: return "invalidPayload";
    }
    return "invalidPayload";
}

// Matches whole texts with case: "crossedBook" is found, while "CrossedBook" and an empty text
// give nullopt.
std::optional<L4BookFailureReason> parseL4BookFailureReason(std::string_view text) noexcept {
    for (const auto reason : kReasons) {
        if (rawValue(reason) == text) return reason;
    }
    return std::nullopt;
}

JSONValue toJSON(L4BookFailureReason reason) { return JSONValue(rawValue(reason)); }

// The second parameter carries no data. It selects this overload by type, because a return type
// alone cannot.
L4BookFailureReason fromJSON(const JSONValue& value, std::type_identity<L4BookFailureReason>) {
    return marketdata_detail::decodeEnumText(value, "the L4 failure reason", parseL4BookFailureReason);
}

// An exception_ptr reveals its type only when rethrown, so the error is thrown and caught again
// here. The final catch-all matters twice: it means "no reason", and it keeps a foreign exception
// from leaving a noexcept function, which would end the process.
std::optional<L4BookFailureReason> l4BookFailureReason(const std::exception_ptr& error) noexcept {
    // Rethrowing a null pointer is undefined, so it is answered first.
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ProviderL4DecodingFailure&) {
        return L4BookFailureReason::invalidOrder;
    } catch (const L4BookError& bookError) {
        return reasonOf(bookError.errorCase());
    } catch (...) {
        return std::nullopt;
    }
}

// For the other cases reason_ stays empty, so two such issues are equal when their cases are.
L4ConnectionIssue::L4ConnectionIssue(Case c) : case_(c) {
    // A validation issue always names its reason.
    if (c == Case::bookValidation) {
        reason_ = L4BookFailureReason::invalidPayload;
    }
}

L4ConnectionIssue L4ConnectionIssue::from(const std::exception_ptr& error,
                                          const std::optional<MarketDataQuality>& quality) {
    // Without an error there is nothing to classify, and the rethrows below need a non-null
    // pointer.
    if (!error) {
        return L4ConnectionIssue(Case::transportFailure);
    }
    // Fetches the engine's case up front, because the renewal test must combine it with the feed
    // quality before any handler looks at the error type alone.
    const auto engineCase = [&]() -> std::optional<MarketDataEngineError::Case> {
        try {
            std::rethrow_exception(error);
        } catch (const MarketDataEngineError& e) {
            return e.errorCase();
        } catch (...) {
            return std::nullopt;
        }
    }();
    const auto qualityFault = quality ? quality->fault() : std::nullopt;
    // An expired baseline makes these errors part of a planned renewal instead of a failure. For
    // example, the engine's resynchronizationRequired with a baselineExpired fault becomes
    // snapshotRenewal, while the same error with another fault or no quality goes on to the last
    // stage and becomes invalidBook.
    if (qualityFault == MarketDataQualityFault::baselineExpired &&
        (isCancellation(error) || engineCase == MarketDataEngineError::Case::resynchronizationRequired)) {
        return L4ConnectionIssue(Case::snapshotRenewal);
    }
    // Errors that name their own cause come first. The empty catch-all at the end of this stage
    // swallows other types so that the next stage can rethrow the same error.
    try {
        std::rethrow_exception(error);
    } catch (const ProviderL4StreamError& e) {
        switch (e.errorCase()) {
        case ProviderL4StreamError::Case::authenticationFailed: return L4ConnectionIssue(Case::authenticationFailed);
        case ProviderL4StreamError::Case::permissionDenied: return L4ConnectionIssue(Case::permissionDenied);
        case ProviderL4StreamError::Case::resourceExhausted: return L4ConnectionIssue(Case::providerCapacity);
        // These three give the user no separate remedy to read about, so they share the general
        // transport issue.
        case ProviderL4StreamError::Case::invalidLimits:
        case ProviderL4StreamError::Case::streamEnded:
        case ProviderL4StreamError::Case::transportFailure: return L4ConnectionIssue(Case::transportFailure);
        }
    } catch (const L4MarketDataSourceError& e) {
        switch (e.errorCase()) {
        case L4MarketDataSourceError::Case::requiresNewerMacOS: return L4ConnectionIssue(Case::requiresNewerMacOS);
        case L4MarketDataSourceError::Case::credentialsUnavailable:
            return L4ConnectionIssue(Case::credentialsUnavailable);
        case L4MarketDataSourceError::Case::connectionCapacity: return L4ConnectionIssue(Case::connectionCapacity);
        case L4MarketDataSourceError::Case::rateLimited: return L4ConnectionIssue(Case::rateLimited);
        case L4MarketDataSourceError::Case::connectionClosed: return L4ConnectionIssue(Case::transportFailure);
        }
    } catch (const MarketDataCredentialError&) {
        // The error's own details are not looked at: every credential error of this type gives the
        // same issue.
        return L4ConnectionIssue(Case::keychainUnavailable);
    } catch (...) {
    }
    // A decoding or reducer error keeps its precise reason here, before the broader invalidBook
    // stage.
    if (const auto reason = l4BookFailureReason(error)) {
        return bookValidation(*reason);
    }
    // The last stage covers contract and engine errors that carry no book-validation reason. An
    // engine resynchronization demand outside a renewal ends here.
    try {
        std::rethrow_exception(error);
    } catch (const MarketDataContractError&) {
        return L4ConnectionIssue(Case::invalidBook);
    } catch (const MarketDataEngineError&) {
        return L4ConnectionIssue(Case::invalidBook);
    } catch (...) {
    }
    // The fallback for unrecognized types, including a cancellation that was not part of a renewal
    // and matched no handler.
    return L4ConnectionIssue(Case::transportFailure);
}

namespace {

// Chooses the sentence for a validation reason; a value outside the named reasons reads as
// invalidPayload.
std::string reasonDetail(L4BookFailureReason reason) {
    switch (reason) {
    case L4BookFailureReason::snapshotRequired: return L10n::L4Failure::snapshotRequired();
    case L4BookFailureReason::invalidOrder: return L10n::L4Failure::invalidOrder();
    case L4BookFailureReason::duplicateOrder: return L10n::L4Failure::duplicateOrder();
    case L4BookFailureReason::unknownOrder: return L10n::L4Failure::unknownOrder();
    case L4BookFailureReason::identityChanged: return L10n::L4Failure::identityChanged();
    case L4BookFailureReason::invalidWatermark: return L10n::L4Failure::invalidWatermark();
    case L4BookFailureReason::capacityExceeded: return L10n::L4Failure::capacityExceeded();
    case L4BookFailureReason::arithmeticOverflow: return L10n::L4Failure::arithmeticOverflow();
    case L4BookFailureReason::crossedBook: return L10n::L4Failure::crossedBook();
    case L4BookFailureReason::invalidPayload: return L10n::L4Failure::invalidPayload();
    }
    return L10n::L4Failure::invalidPayload();
}

} // namespace

std::string L4ConnectionIssue::detail() const {
    switch (case_) {
    // Both constructors set a reason for this case, so the fallback only keeps the lookup defined
    // if reason_ were ever empty.
    case Case::bookValidation: return reasonDetail(reason_.value_or(L4BookFailureReason::invalidPayload));
    case Case::credentialsUnavailable: return L10n::MarketDataSettings::credentialsUnavailable();
    case Case::keychainUnavailable: return L10n::MarketDataSettings::keychainUnavailable();
    case Case::authenticationFailed: return L10n::MarketDataSettings::authenticationFailed();
    case Case::permissionDenied: return L10n::MarketDataSettings::permissionDenied();
    case Case::requiresNewerMacOS: return L10n::MarketDataSettings::requiresNewerMacOS();
    case Case::rateLimited: return L10n::MarketDataSettings::rateLimited();
    case Case::connectionCapacity: return L10n::MarketDataSettings::connectionCapacity();
    case Case::providerCapacity: return L10n::MarketDataSettings::providerCapacity();
    case Case::invalidBook: return L10n::Common::invalidOrderBook();
    case Case::transportFailure: return L10n::MarketDataSettings::transportFailure();
    case Case::snapshotTimedOut: return L10n::MarketData::SnapshotIssue::detail();
    case Case::snapshotRenewal: return L10n::MarketData::renewingSnapshot();
    }
    // A value outside the named cases gets the same general text that from falls back to.
    return L10n::MarketDataSettings::transportFailure();
}

} // namespace veltrane
