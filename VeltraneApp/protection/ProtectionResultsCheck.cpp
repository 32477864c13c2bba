/*
 * Keeps the outcome of the last submission up to date: it stores the rows, restores them, drops
 * them once acknowledged and checks them again with the venue. Rows, owner and coin belong
 * together and are set and cleared as one. checkResults is a coroutine that takes one row at a
 * time; checkRow asks about the leg and then its original, and publishes accepted changes through
 * results_. A check that has been superseded while suspended stops without publishing more.
 */
#include <exception>
#include <utility>

#include "VeltraneCore/orders/OrderObservation.h"
#include "VeltraneCore/orders/ProtectionReadClient.h"
#include "VeltraneApp/protection/ProtectionService.h"
#include "VeltraneCore/support/AwaitAlive.h"
#include "VeltraneCore/support/CoroutineFrameWarning.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/text/l10n/ProtectionService.h"

namespace veltrane {

// Returns false without touching the journal when owner or coin is missing or the record cannot be
// encoded. The time stamp is that of this write, so it moves forward each time the rows are
// stored.
bool ProtectionService::persist() {
    if (!*resultOwner_ || !*resultCoin_) return false;
    auto text = PendingOutcomeJournal::encode(ProtectionRecord{
        **resultOwner_, environment_, **resultCoin_, ProtectionRecord::referenceSeconds(clock_->wallMilliseconds()),
        *results_});
    if (!text) return false;  // the record stored before stays
    journal_.update(std::move(*text));
    return true;
}

void ProtectionService::updateDetail() { detail_.set(ProtectionResults::summary(*results_)); }

void ProtectionService::clearResults() {
    results_.set({});
    resultOwner_.set(std::nullopt);
    resultCoin_.set(std::nullopt);
    // The journal has to be cleared along with the members, or the next restore() would bring the
    // rows back.
    journal_.forget();
}

void ProtectionService::restore() {
    auto record = journal_.read([&](std::string_view text) { return ProtectionRecord::read(text, environment_); }).record;
    // A missing or refused record leaves the service as it was.
    if (!record) return;
    resultOwner_.set(record->owner);
    resultCoin_.set(record->coin);
    results_.set(std::move(record->rows));
    detail_.set(L10n::ProtectionService::lastTpSlSubmissionForCheckEachOrderSCurrent(**resultOwner_));
}

void ProtectionService::acknowledgeResults() {
    // A running check still indexes results_ after it resumes, so the rows must not be cleared
    // under it.
    if (*busy_) return;
    preview_.set(std::nullopt);
    clearResults();
    detail_.set(L10n::ProtectionService::resultsReviewedChangesRequireAFreshPreviewAndAnotherExplicit());
}

Task<void> ProtectionService::checkResults() {
    // checkRow dereferences owner and coin without a test, so both must be present here.
    if (*busy_ || !*resultOwner_ || !*resultCoin_ || results_->empty()) co_return;
    // The copy lives in the coroutine frame and can be read after the service is gone, when the
    // member alive_ cannot.
    const auto alive = alive_;
    const auto token = beginOperation();
    busy_.set(true);
    std::vector<std::string> problems;
    for (std::size_t index = 0; index < results_->size(); ++index) {
        co_await checkRow(index, token, problems);
        // *alive comes first, because current() is a member call and needs a living service.
        if (!*alive || !current(token)) co_return;
        // Stored after each row, so a check that ends early keeps what it has learned so far.
        persist();
    }
    // The summary is set first and then extended. Of several problems only the first is shown.
    updateDetail();
    if (!problems.empty()) {
        detail_.set(detail_->value_or("") + L10n::ProtectionService::someStatusChecksAreUnavailable() + problems.front());
    }
    busy_.set(false);
}

// One row: its leg, then its original. Ends early, touching nothing, once the service is gone or the
// check superseded.
Task<void> ProtectionService::checkRow(std::size_t index, boost::uuids::uuid token, std::vector<std::string>& problems) {
    const auto alive = alive_;
    // Copied before the first suspension, so the queries and comparisons keep to the values this
    // row's check began with.
    const std::string owner = **resultOwner_;
    const std::string coin = **resultCoin_;
    const auto problem = [&](std::string text) { problems.push_back(OutsideText::message(text)); };

    ProtectionResultRow row = (*results_)[index];
    // A failed leg is not asked about, but its original still is, further down, since the rejected
    // replacement may have left it active.
    if (!row.status.failed()) {
        std::optional<OrderObservation> observation;
        bool answered = false;
        try {
            const JSONValue reply = co_await awaitAlive(alive, readClient_->protectionStatus(owner, row.clientID));
            if (!current(token)) co_return;
            answered = true;
            observation = OrderObservation::query(reply);
        } catch (...) {
            if (!*alive || !current(token)) co_return;
            problem(failureText(std::current_exception()));
        }
        // A reply that holds no observation changes nothing and reports no problem.
        if (answered && observation) {
            const auto known = row.status.orderID();
            // The reply must be about this very leg: same coin, same client id once lowercased, a
            // recognized status and, where an order id is already known, that id.
            if (observation->coin != coin || !observation->clientID ||
                asciiLowercased(*observation->clientID) != row.clientID || !observation->status.recognized() ||
                (known && *known != observation->oid)) {
                problem(L10n::ProtectionService::orderStatusDoesNotMatchThisTpSlLeg());
            } else if ((!row.observedAt || observation->timestamp >= *row.observedAt) &&
                       ProtectionResults::mayReplace(row.status, observation->status)) {
                // Reached with a stamp no older than the one held: after 1000, another 1000 is
                // accepted and 999 is not.
                row.status = ProtectionLegStatus::observed(observation->oid,
                                                           ProtectionResults::bounded(observation->status));
                row.observedAt = observation->timestamp;
                // Published before the original is queried, so an early end during that query does
                // not lose the leg's new status.
                std::vector<ProtectionResultRow> rows = *results_;
                rows[index] = row;
                results_.set(std::move(rows));
            }
        }
    }

    if (!row.originalOID) co_return;
    std::optional<OrderObservation> observation;
    try {
        const JSONValue reply =
            co_await awaitAlive(alive, readClient_->protectionOriginalStatus(owner, *row.originalOID));
        if (!current(token)) co_return;
        observation = OrderObservation::query(reply);
        if (!observation) {
            // Fills an empty status only; an earlier observation of the original outlives a reply
            // without one.
            if (!row.originalStatus) {
                row.originalStatus = ProtectionLegStatus::unknown(
                    L10n::ProtectionService::originalOrderStatusIsUnavailableReviewAccountHistory());
            }
        } else if (observation->coin != coin || !observation->status.recognized() ||
                   observation->oid != *row.originalOID) {
            problem(L10n::ProtectionService::orderStatusDoesNotMatchTheOriginalTpSlOrder());
        } else if ((!row.originalObservedAt || observation->timestamp >= *row.originalObservedAt) &&
                   ProtectionResults::mayReplace(row.originalStatus, observation->status)) {
            row.originalStatus =
                ProtectionLegStatus::observed(*row.originalOID, ProtectionResults::bounded(observation->status));
            row.originalObservedAt = observation->timestamp;
        }
    } catch (...) {
        if (!*alive || !current(token)) co_return;
        problem(failureText(std::current_exception()));
    }
    // After an error or a refused observation the row equals the published one, and nothing is
    // set.
    if ((*results_)[index] != row) {
        std::vector<ProtectionResultRow> rows = *results_;
        rows[index] = std::move(row);
        results_.set(std::move(rows));
    }
}

} // namespace veltrane
