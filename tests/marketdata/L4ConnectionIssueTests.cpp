/*
 * Checks how a failed L4 connection becomes one issue with a case, an optional reason and a
 * sentence to show. Errors travel as `std::exception_ptr`, so the mapping has to tell them apart
 * by their concrete type, and the optional feed quality beside them can change the answer for the
 * same error. The table test covers that mapping, and the tests after it fix the reason names and
 * their JSON form, the equality of issues and the exact texts. Each test builds its own values, so
 * they share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <utility>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/ProviderL4StreamError.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/marketdata/L4ConnectionIssue.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/support/APIError.h"

using namespace veltrane;

namespace {

using Issue = L4ConnectionIssue;
using IC = L4ConnectionIssue::Case;
using QualityFault = MarketDataQualityFault;
using Reason = L4BookFailureReason;

// The feed quality of a book that needs resynchronisation for `fault`.
std::optional<MarketDataQuality> faulted(QualityFault fault) {
    // Built from the policy alone, the quality is what the table below calls healthy. The fault
    // recorded by the next call is what sets the two apart.
    MarketDataQuality quality(MarketDataQuality::kEnginePolicy);
    quality.requireResynchronization(fault);
    return quality;
}

// The pointer holds a copy of the static type E, so callers must pass the concrete error. Passed
// through a reference to a base class, it would be sliced and could no longer be recognised as the
// derived error.
template <class E>
std::exception_ptr errorOf(E error) {
    return std::make_exception_ptr(std::move(error));
}

// The same error can give different issues. A cancellation with baselineExpired is a
// snapshotRenewal, but with no quality, a healthy one or a transport fault it is a
// transportFailure.
TEST(L4ConnectionIssueTests, ErrorsMapToIssuesInRuleOrder) {
    struct Row {
        const char* name;
        std::exception_ptr error;
        std::optional<MarketDataQuality> quality;
        Issue expected;
    };
    const auto engine = [](MarketDataEngineError::Case c) { return errorOf(MarketDataEngineError(c)); };
    const auto stream = [](ProviderL4StreamError::Case c) { return errorOf(ProviderL4StreamError(c)); };
    const auto sourceError = [](L4MarketDataSourceError::Case c) { return errorOf(L4MarketDataSourceError(c)); };
    // An expired baseline does not turn each error into a renewal: under that same fault
    // resourceExhausted stays providerCapacity and inactiveStream stays invalidBook. A required
    // resynchronisation falls back to invalidBook under another fault, while a cancellation falls
    // back to transportFailure. Errors about the book's content split too: a reducer error or a
    // decoding failure carries a reason, but a contract error gives plain invalidBook.
    const Row rows[] = {
        {"cancelled during a renewal", errorOf(CancellationError()), faulted(QualityFault::baselineExpired), Issue(IC::snapshotRenewal)},
        {"cancelled without quality", errorOf(CancellationError()), std::nullopt, Issue(IC::transportFailure)},
        {"cancelled with a healthy quality", errorOf(CancellationError()), MarketDataQuality(MarketDataQuality::kEnginePolicy),
         Issue(IC::transportFailure)},
        {"cancelled under another fault", errorOf(CancellationError()), faulted(QualityFault::transport), Issue(IC::transportFailure)},
        {"resync during a renewal", engine(MarketDataEngineError::Case::resynchronizationRequired), faulted(QualityFault::baselineExpired),
         Issue(IC::snapshotRenewal)},
        {"resync otherwise", engine(MarketDataEngineError::Case::resynchronizationRequired), faulted(QualityFault::clockRegression),
         Issue(IC::invalidBook)},
        {"inactive stream during a renewal", engine(MarketDataEngineError::Case::inactiveStream), faulted(QualityFault::baselineExpired),
         Issue(IC::invalidBook)},
        {"provider capacity", stream(ProviderL4StreamError::Case::resourceExhausted), faulted(QualityFault::baselineExpired),
         Issue(IC::providerCapacity)},
        {"stream ended", stream(ProviderL4StreamError::Case::streamEnded), std::nullopt, Issue(IC::transportFailure)},
        {"invalid limits", stream(ProviderL4StreamError::Case::invalidLimits), std::nullopt, Issue(IC::transportFailure)},
        {"unauthenticated", stream(ProviderL4StreamError::Case::authenticationFailed), std::nullopt,
         Issue(IC::authenticationFailed)},
        {"permission", stream(ProviderL4StreamError::Case::permissionDenied), std::nullopt, Issue(IC::permissionDenied)},
        {"newer system", sourceError(L4MarketDataSourceError::Case::requiresNewerMacOS), std::nullopt,
         Issue(IC::requiresNewerMacOS)},
        {"no token", sourceError(L4MarketDataSourceError::Case::credentialsUnavailable), std::nullopt,
         Issue(IC::credentialsUnavailable)},
        {"local capacity", sourceError(L4MarketDataSourceError::Case::connectionCapacity), std::nullopt,
         Issue(IC::connectionCapacity)},
        {"rate limited", sourceError(L4MarketDataSourceError::Case::rateLimited), std::nullopt, Issue(IC::rateLimited)},
        {"closed", sourceError(L4MarketDataSourceError::Case::connectionClosed), std::nullopt, Issue(IC::transportFailure)},
        {"stored token unusable", errorOf(MarketDataCredentialError::invalidStoredCredential()), std::nullopt,
         Issue(IC::keychainUnavailable)},
        {"keychain status", errorOf(MarketDataCredentialError::keychain(-25300)), std::nullopt,
         Issue(IC::keychainUnavailable)},
        {"crossed book", errorOf(L4BookError::crossedBook()), std::nullopt, Issue::bookValidation(Reason::crossedBook)},
        {"decoding failure", errorOf(ProviderL4DecodingFailure(ProviderL4DecodingFailure::Field::oid, ProviderL4DecodingFailure::ValueKind::zero, 1, 2, true, 1, true)), std::nullopt, Issue::bookValidation(Reason::invalidOrder)},
        {"contract error", errorOf(MarketDataContractError::invalidPayload()), std::nullopt, Issue(IC::invalidBook)},
        {"venue request error", errorOf(APIError::http(500, "down")), std::nullopt, Issue(IC::transportFailure)},
    };
    for (const Row& row : rows) {
        // An exception_ptr shares its exception and can be examined repeatedly, so the same row is
        // safely mapped again for the next check.
        EXPECT_EQ(Issue::from(row.error, row.quality), row.expected) << row.name;
        // A timeout has its own case and sentence, and none of these errors may be reported as
        // one, including the transport failures.
        EXPECT_NE(Issue::from(row.error, row.quality).errorCase(), IC::snapshotTimedOut) << row.name;
    }
}

TEST(L4ConnectionIssueTests, FailureReasonsMirrorTheReducerErrors) {
    // Paired by index with the names below. The loop is bounded by this array, so a case added
    // here needs its name at the same position, or the later pairs shift and the last read runs
    // past the names.
    const L4BookError::Case cases[] = {
        L4BookError::Case::snapshotRequired, L4BookError::Case::invalidOrder,      L4BookError::Case::duplicateOrder,
        L4BookError::Case::unknownOrder,     L4BookError::Case::identityChanged,   L4BookError::Case::invalidWatermark,
        L4BookError::Case::capacityExceeded, L4BookError::Case::arithmeticOverflow, L4BookError::Case::crossedBook,
        L4BookError::Case::invalidPayload};
    const char* names[] = {"snapshotRequired", "invalidOrder",     "duplicateOrder",     "unknownOrder", "identityChanged",
                           "invalidWatermark", "capacityExceeded", "arithmeticOverflow", "crossedBook",  "invalidPayload"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto reason = l4BookFailureReason(std::make_exception_ptr(L4BookError(cases[i])));
        // Stops the test here, since the lines below dereference the reason and an empty optional
        // must not be read.
        ASSERT_TRUE(reason.has_value()) << names[i];
        EXPECT_EQ(rawValue(*reason), names[i]);
        // One spelling has to serve in both directions: as raw value, as parsed text and as a JSON
        // string that is written and read back.
        EXPECT_EQ(parseL4BookFailureReason(names[i]), reason);
        EXPECT_EQ(toJSON(*reason), JSONValue(names[i]));
        EXPECT_EQ(JSONValue(names[i]).decode<L4BookFailureReason>(), *reason);
    }
    // A contract error is not a reducer error, so it has no reason. This is why the table above
    // expects invalidBook for it and not a validation issue.
    EXPECT_FALSE(l4BookFailureReason(std::make_exception_ptr(MarketDataContractError::invalidPayload())).has_value());
    // Names match by exact case. Unknown text gives an empty optional when parsed, but decoding it
    // from JSON throws.
    EXPECT_FALSE(parseL4BookFailureReason("CrossedBook").has_value());
    EXPECT_THROW(JSONValue("crossed").decode<L4BookFailureReason>(), JSONError);
}

TEST(L4ConnectionIssueTests, ValidationIssuesCompareTheirReason) {
    EXPECT_EQ(Issue::bookValidation(Reason::crossedBook), Issue::bookValidation(Reason::crossedBook));
    EXPECT_NE(Issue::bookValidation(Reason::crossedBook), Issue::bookValidation(Reason::invalidPayload));
    // A validation issue never equals the plain invalidBook case, although both concern the book.
    // Code that looks for one will not match the other.
    EXPECT_NE(Issue::bookValidation(Reason::crossedBook), Issue(IC::invalidBook));
    EXPECT_EQ(Issue::bookValidation(Reason::crossedBook).reason(), Reason::crossedBook);
    EXPECT_FALSE(Issue(IC::invalidBook).reason().has_value());
}

TEST(L4ConnectionIssueTests, SourceErrorsDescribeThemselvesWithCatalogTexts) {
    EXPECT_STREQ(L4MarketDataSourceError(L4MarketDataSourceError::Case::credentialsUnavailable).what(),
                 "No provider token is saved for this L4 source.");
    // This text differs from the sentence of transportFailure, the issue this error maps to, so
    // the error and its issue read differently. For credentialsUnavailable the two texts are the
    // same.
    EXPECT_STREQ(L4MarketDataSourceError(L4MarketDataSourceError::Case::connectionClosed).what(),
                 "The L4 stream ended. Reconnecting with a new snapshot.");
}

TEST(L4ConnectionIssueTests, EveryIssueHasItsSentence) {
    // Sentences are compared in full, so a change of wording or punctuation must be made here as
    // well.
    const std::pair<Reason, const char*> reasons[] = {
        {Reason::snapshotRequired, "A fresh L4 snapshot is required. Rebuilding the book."},
        {Reason::invalidOrder, "An L4 order failed validation. Rebuilding from a fresh snapshot."},
        {Reason::duplicateOrder, "An L4 update duplicated an existing order. Rebuilding the book."},
        {Reason::unknownOrder, "An L4 update referenced an unknown order. Rebuilding the book."},
        {Reason::identityChanged, "An L4 update changed an order's identity. Rebuilding the book."},
        {Reason::invalidWatermark, "The L4 block or timestamp moved backwards or repeated. Rebuilding the book."},
        {Reason::capacityExceeded, "The L4 book exceeded the configured capacity."},
        {Reason::arithmeticOverflow, "An L4 quantity exceeded supported decimal precision. Rebuilding the book."},
        {Reason::crossedBook, "The L4 update produced crossed prices. Rebuilding the book."},
        {Reason::invalidPayload, "An L4 message failed validation. Rebuilding the book."},
    };
    for (const auto& [reason, sentence] : reasons) {
        EXPECT_EQ(Issue::bookValidation(reason).detail(), sentence) << rawValue(reason);
    }
    // The escapes stand for a curly apostrophe and a single ellipsis character. A straight
    // apostrophe or three dots in the returned text would fail the comparison.
    const std::pair<IC, const char*> issues[] = {
        {IC::credentialsUnavailable, "No provider token is saved for this L4 source."},
        {IC::keychainUnavailable, "The keyring could not be accessed. Try again."},
        {IC::authenticationFailed, "The L4 provider rejected the token. Update it in source settings."},
        {IC::permissionDenied, "The L4 provider denied access (PERMISSION_DENIED). Check this endpoint's gRPC/L4 access "
                               "and token restrictions in the provider dashboard, then retry."},
        {IC::requiresNewerMacOS, "This L4 connection requires a newer operating system."},
        {IC::rateLimited, "L4 reconnect attempts are limited. Retrying shortly."},
        {IC::connectionCapacity, "The local L4 connection limit has been reached."},
        {IC::providerCapacity, "The L4 provider\u2019s capacity or account limit was reached. Retrying shortly."},
        {IC::invalidBook, "Invalid order book"},
        {IC::transportFailure, "The L4 connection was interrupted. Reconnecting with a new snapshot."},
        {IC::snapshotTimedOut, "No valid L4 snapshot arrived within 15 seconds. Reconnecting to request a new snapshot."},
        {IC::snapshotRenewal, "Refreshing the order book baseline\u2026"},
    };
    for (const auto& [c, sentence] : issues) {
        // A failure prints the enumerator's numeric value, which need not be the row's position in
        // this table.
        EXPECT_EQ(Issue(c).detail(), sentence) << static_cast<int>(c);
    }
}

TEST(L4ConnectionIssueTests, BothTokenStoreErrorsReadTheSame) {
    // The status passed in does not show in the text. Both errors map to keychainUnavailable and
    // read the same as that issue's sentence.
    EXPECT_STREQ(MarketDataCredentialError::keychain(-25300).what(), "The keyring could not be accessed. Try again.");
    EXPECT_STREQ(MarketDataCredentialError::invalidStoredCredential().what(),
                 "The keyring could not be accessed. Try again.");
}

} // namespace
