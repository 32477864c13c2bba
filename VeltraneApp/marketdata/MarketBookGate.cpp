/*
 * Decides which order books may be shown and holds the observable values that describe the shown
 * one. Prepared books are checked by admitsPrepared(), buffer() keeps the newest acceptable book
 * as pending, publishBook() moves it into the shown values, and publishFresh() recomputes whether
 * the result counts as live. The stream steps reset parts of this state when a connection starts,
 * fails or falls silent, or when the profile or grouping changes. The const methods near the end
 * derive quotes, order inspection and captions from that state, the selected market and the
 * connection status.
 */
#include "VeltraneApp/marketdata/MarketBookGate.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>
#include <utility>

#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/MarketData.h"
#include "VeltraneCore/text/l10n/Services.h"

namespace veltrane {

namespace {

using State = MarketDataQuality::State;

// Two provenances describe one book stream: market, source, grouping and connection.
bool sameIdentity(const MarketBookProvenance& a, const MarketBookProvenance& b) noexcept {
    // The stamp's exchange time is left out on purpose of the comparison: successive books of one
    // connection count as the same stream, while a reconnect does not.
    return a.market == b.market && a.source == b.source && a.grouping == b.grouping &&
           a.stamp.connectionID() == b.stamp.connectionID();
}

const std::string& stateText(MarketDataQuality::State state) {
    switch (state) {
    case State::offline:
        return L10n::Common::offline();
    case State::connecting:
        return L10n::Common::connecting2();
    case State::syncing:
        return L10n::MarketData::syncing();
    case State::live:
        return L10n::Common::live();
    case State::stale:
        return L10n::Common::stale();
    case State::resynchronizationRequired:
        return L10n::MarketData::resynchronizationRequired();
    }
    // Reached only by a value outside the enumerators above, which C++ permits an enum to hold.
    return L10n::Common::offline();
}

const std::string& sourceName(MarketDataSourceID id) {
    switch (id) {
    case MarketDataSourceID::publicL2:
        return L10n::MarketData::Source::publicL2();
    case MarketDataSourceID::publicFastL2:
        return L10n::MarketData::Source::publicFastL2();
    case MarketDataSourceID::webIncrementalL2:
        return L10n::MarketData::Source::incrementalL2();
    case MarketDataSourceID::nodeL4:
        return L10n::MarketData::Source::nodeL4();
    case MarketDataSourceID::providerL4:
        return L10n::MarketData::Source::quicknodeL4();
    }
    return L10n::MarketData::Source::publicL2();
}

} // namespace

// The book, its rows, provenance and quality start empty and the fresh flag starts false, so
// canUseBookQuotes() refuses until publishFresh() has found a live book.
MarketBookGate::MarketBookGate(ChangeNotifier& notifier, NetworkEnvironment environment, Readings readings)
    : notifier_(notifier),
      environment_(environment),
      readings_(readings),
      book_(notifier, std::nullopt),
      bookRevision_(notifier, 0),
      bookDepth_(notifier, std::nullopt, Announce::always),
      bookProvenance_(notifier, std::nullopt),
      bookQuality_(notifier, std::nullopt),
      l4Profile_(notifier, std::nullopt),
      l4ConnectionIssue_(notifier, std::nullopt),
      bookGrouping_(notifier, BookGrouping::full),
      bookFresh_(notifier, false) {}

// MARK: - Sources

MarketDataSourceDescriptor MarketBookGate::sourceOf(const MarketDataProfile& profile) {
    return {MarketDataSourceID::providerL4, profile.configuration.environment(), profile.id};
}

std::optional<MarketDataSourceDescriptor> MarketBookGate::profileSource() const {
    if (!*l4Profile_) return std::nullopt;
    return sourceOf(**l4Profile_);
}

// The key is built anew on each call from the directory's selection and this gate's environment.
// No selection and a market that MarketKey refuses both give nullopt, which the callers below
// treat as no match.
std::optional<MarketKey> MarketBookGate::selectedKey() const {
    const auto& market = readings_.directory.selected();
    if (!market) return std::nullopt;
    try {
        return MarketKey(environment_, market->kind == Market::Kind::spot ? MarketKey::Family::spot : MarketKey::Family::perp,
                         market->perpDex(), market->assetID, market->coin);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// MARK: - Book rule

void MarketBookGate::setBook(std::optional<OrderBook> book) {
    // Rows prepared by buffer() are reused when the pending book has the same coin and levels,
    // which saves building them twice. This works only while the pending book is still in place,
    // so publishBook() calls setBook() before it clears the pending state.
    std::optional<DepthPresentation> depth;
    if (book && pendingDepth_ && pendingBook_ && pendingBook_->coin == book->coin &&
        pendingBook_->levels == book->levels) {
        depth = pendingDepth_;
    } else if (book) {
        try {
            depth.emplace(*book, kBookLevels, false, true);
        } catch (const std::exception&) {
            // A book the rows refuse is shown all the same, without rows.
        }
    }
    book_.set(std::move(book));
    // Counts every call, including one that removes the book, so a reader can notice a replacement
    // without comparing levels.
    bookRevision_.set(*bookRevision_ + 1);
    bookDepth_.set(std::move(depth));
}

// Clearing the book also clears its rows and provenance, so neither can be attached to a later
// book. A non-null book leaves both as they are, and the receipt time is untouched either way.
void MarketBookGate::setPendingBook(std::optional<OrderBook> book) {
    if (!book) {
        pendingDepth_.reset();
        pendingBookProvenance_.reset();
    }
    pendingBook_ = std::move(book);
}

// MARK: - Gate

bool MarketBookGate::admitsPrepared(const PreparedMarketBook& prepared, const std::string& coin,
                                    const std::optional<MarketDataSourceDescriptor>& expected) const {
    // Two outcomes are kept apart. A book for another coin, network, grouping, source or market
    // returns false and can be dropped quietly; a book that fits the selection but contradicts its
    // own quality throws. The selection checks come first, so a leftover from an earlier selection
    // is not reported as a contract error.
    const MarketBookProvenance& provenance = prepared.provenance;
    if (provenance.market.coin() != coin) return false;
    if (provenance.market.environment() != environment_) return false;
    if (provenance.grouping != *bookGrouping_) return false;
    if (expected && provenance.source != *expected) return false;
    // A provider book must come from the profile in use now, even when the caller passed no
    // expected source. With no profile set, every provider book is refused.
    if (provenance.source.id == MarketDataSourceID::providerL4) {
        const auto source = profileSource();
        if (!source || provenance.source != *source) return false;
    }
    // The coin alone does not settle the market, so the whole key is compared when a market is
    // selected. Without a selection, the coin and network checks above have to do.
    if (readings_.directory.selected()) {
        const auto key = selectedKey();
        if (!key || !(*key == provenance.market)) return false;
    }

    const auto& subscription = prepared.quality.subscription();
    if (!subscription || !(subscription->market == provenance.market) || subscription->source != provenance.source ||
        subscription->grouping != provenance.grouping) {
        throw MarketDataContractError::invalidEnvelope();
    }
    // The quality must have been taken at exactly this book's stamp; otherwise its state would
    // describe a different message than the levels it accompanies.
    if (prepared.quality.lastStamp() != std::optional<MarketDataStamp>(provenance.stamp)) {
        throw MarketDataContractError::invalidEnvelope();
    }
    if (prepared.quality.state() != State::live) throw MarketDataContractError::invalidEnvelope();
    return true;
}

void MarketBookGate::acceptPreparedQuality(const PreparedMarketBook& prepared) {
    bookQuality_.set(prepared.quality);
    const bool provider = prepared.provenance.source.id == MarketDataSourceID::providerL4;
    // An admitted provider book shows that the L4 connection delivers, so an earlier issue no
    // longer applies. Books from other sources say nothing about it and leave it standing.
    if (provider && *l4ConnectionIssue_) l4ConnectionIssue_.set(std::nullopt);
}

bool MarketBookGate::buffer(const OrderBook& book, const std::string& coin, bool fromStream, double now,
                            bool allowsUnknownOrderCounts, std::optional<DepthPresentation> preparedDepth,
                            const std::optional<MarketBookProvenance>& provenance,
                            const std::function<std::int64_t()>& wallNow) {
    const auto& selected = readings_.directory.selected();
    if (book.coin != coin) return false;
    if (selected && selected->coin != coin) return false;
    // Snapshots over HTTP only fill in until the stream delivers.
    if (!fromStream && lastStreamBookReceipt_) return false;
    // Checked before anything is stored: a NaN or negative receipt time would spoil the later
    // silence comparison in bookQualityState().
    if (!std::isfinite(now) || now < 0) throw APIError::malformed(L10n::Services::invalidOrderBookReceiptClock());

    const bool publishedForCoin = *book_ && (*book_)->coin == coin;
    const bool pendingForCoin = pendingBook_ && pendingBook_->coin == coin;
    // The floor is the oldest exchange time still acceptable. With provenance, only the last
    // accepted book of the same stream sets it: after 1000 on one connection, 900 is refused there
    // but accepted on a new connection. Without provenance, it is the latest of the last accepted,
    // shown and pending times.
    std::int64_t floor = 0;
    if (provenance) {
        // A new connection, source, grouping or market starts from no floor.
        if (lastAcceptedBookTime_ && lastAcceptedBookProvenance_ && sameIdentity(*lastAcceptedBookProvenance_, *provenance)) {
            floor = *lastAcceptedBookTime_;
        }
    } else {
        floor = std::max<std::int64_t>(floor, lastAcceptedBookTime_.value_or(0));
        if (publishedForCoin) floor = std::max(floor, (*book_)->time);
        if (pendingForCoin) floor = std::max(floor, pendingBook_->time);
    }
    if (book.time < floor) return false;
    // At an equal time the stream wins over HTTP. With a floor of 1000 and a book of this coin
    // already held, a stream book at 1000 replaces it, while a snapshot at 1000 is refused.
    if (!fromStream && book.time == floor && (publishedForCoin || pendingForCoin)) return false;

    // Built before any member changes, so if the rows cannot be made and the constructor throws,
    // the previous pending book, floor and counters stay intact.
    std::optional<DepthPresentation> depth =
        preparedDepth ? std::move(preparedDepth) : std::optional<DepthPresentation>(std::in_place, book, kBookLevels, false,
                                                                          allowsUnknownOrderCounts);

    ++bookMetrics_.received;
    // A book still pending here is about to be overwritten without having been shown, which is
    // what this counts.
    if (pendingBook_) ++bookMetrics_.coalesced;

    pendingBook_ = book;
    pendingDepth_ = std::move(depth);
    pendingBookProvenance_ = provenance;
    lastBookReceipt_ = now;
    lastAcceptedBookTime_ = book.time;
    lastAcceptedBookProvenance_ = provenance;
    // Snapshots stop here: were they to set the stream receipt, they would block later snapshots
    // and make a silent stream look active.
    if (!fromStream) return true;

    lastStreamBookReceipt_ = now;
    lastBookUpdate_ = wallNow();
    return true;
}

// MARK: - Frame

void MarketBookGate::publishBook(double now) {
    // Expects a pending book and its receipt time, both stored by buffer(). A book with provenance
    // from a different stream is published even when its levels are equal, so the shown book
    // belongs to the new stream.
    const bool forced = pendingBookProvenance_ &&
                        (!*bookProvenance_ || !sameIdentity(**bookProvenance_, *pendingBookProvenance_));
    const auto& published = *book_;
    if (forced || !published || published->coin != pendingBook_->coin || published->levels != pendingBook_->levels) {
        const std::int64_t time = pendingBook_->time;
        setBook(pendingBook_);
        bookMetrics_.publish(time, *lastBookReceipt_, now);
    }
    // Updated even when the levels were unchanged and setBook() was skipped, so the provenance
    // follows the latest accepted book.
    bookProvenance_.set(pendingBookProvenance_);
    setPendingBook(std::nullopt);
    lastBookPublication_ = now;
}

void MarketBookGate::publishFresh(double now) {
    // Depends on the time passed in, not only on new books: a shown book stops being fresh once
    // its quality at that moment is no longer live.
    const bool fresh = book_->has_value() && bookQualityState(now) == State::live;
    bookFresh_.setIfDifferent(fresh);
}

// MARK: - Stream steps

void MarketBookGate::restart() {
    // The shown book stays in place; only the claims about where it came from and how good it is
    // are withdrawn.
    bookProvenance_.set(std::nullopt);
    bookQuality_.set(std::nullopt);
    if (*l4ConnectionIssue_) l4ConnectionIssue_.set(std::nullopt);
}

void MarketBookGate::setQuality(std::optional<MarketDataQuality> quality) { bookQuality_.set(std::move(quality)); }

void MarketBookGate::connected(std::optional<MarketDataQuality> quality) {
    bookQuality_.set(std::move(quality));
    // Forgetting the last stream book lets HTTP snapshots fill in again, and lets streamSilent()
    // tell that this connection has not delivered a book yet.
    lastStreamBookReceipt_.reset();
}

void MarketBookGate::setIssue(std::optional<L4ConnectionIssue> issue) { l4ConnectionIssue_.set(std::move(issue)); }

void MarketBookGate::dropInvalidPayload() {
    setPendingBook(std::nullopt);
    lastBookReceipt_.reset();
    bookFresh_.set(false);
    if (*bookQuality_) {
        bookQuality_.modify([](std::optional<MarketDataQuality>& quality) {
            quality->requireResynchronization(MarketDataQuality::Fault::invalidPayload);
        });
    }
}

void MarketBookGate::streamFailed(const std::optional<MarketDataQuality>& reported) {
    bookFresh_.set(false);
    setPendingBook(std::nullopt);

    // A reported quality that already demands resynchronization is taken whole, with its own
    // fault. Otherwise the current quality is marked as a transport failure, unless it already
    // demands resynchronization, in which case its earlier fault is kept.
    if (reported && reported->state() == State::resynchronizationRequired) {
        bookQuality_.set(reported);
    } else if (*bookQuality_ && (*bookQuality_)->state() != State::resynchronizationRequired) {
        bookQuality_.modify([](std::optional<MarketDataQuality>& quality) {
            quality->requireResynchronization(MarketDataQuality::Fault::transport);
        });
    }
}

void MarketBookGate::streamSilent(bool renewing) {
    bookFresh_.set(false);
    if (renewing) {
        bookQuality_.modify([](std::optional<MarketDataQuality>& quality) {
            quality->requireResynchronization(MarketDataQuality::Fault::baselineExpired);
        });
    }
    // Silence counts as a snapshot timeout only if an L4 profile is in use and no stream book has
    // arrived since the receipt was last reset. Once one has arrived, later silence raises no
    // issue here.
    if (*l4Profile_ && !lastStreamBookReceipt_) {
        const L4ConnectionIssue timedOut(L4ConnectionIssue::Case::snapshotTimedOut);
        if (*l4ConnectionIssue_ != std::optional<L4ConnectionIssue>(timedOut)) l4ConnectionIssue_.set(timedOut);
    }
}

void MarketBookGate::forgetIntake() {
    setPendingBook(std::nullopt);
    lastBookReceipt_.reset();
    lastBookPublication_.reset();
    bookMetrics_ = BookPipelineMetrics();
    lastStreamBookReceipt_.reset();
    // Removing the floor allows a book with an earlier exchange time to be accepted next. The
    // shown book, its provenance and its quality are not touched.
    lastAcceptedBookTime_.reset();
    lastAcceptedBookProvenance_.reset();
    bookFresh_.set(false);
}

void MarketBookGate::switchProfile(const std::optional<MarketDataProfile>& profile) {
    l4Profile_.set(profile);
    // Choosing a profile forces full grouping; leaving one keeps the current grouping.
    if (profile) bookGrouping_.set(BookGrouping::full);
    bookFresh_.set(false);
    setPendingBook(std::nullopt);
    lastBookPublication_.reset();
}

void MarketBookGate::regroup(BookGrouping grouping) {
    bookGrouping_.set(grouping);
    // The shown levels were made for the former grouping, so they are removed at once instead of
    // staying until the next book, as they do in switchProfile().
    setBook(std::nullopt);
    setPendingBook(std::nullopt);
    bookFresh_.set(false);
}

void MarketBookGate::keepProvenanceOfShownBook(const std::optional<MarketBookProvenance>& previous) {
    // Puts a provenance back only if it describes the shown book, judged by coin and exchange
    // time, so a stamp is never paired with levels of another moment.
    const auto& book = *book_;
    if (previous && book && book->coin == previous->market.coin() &&
        book->time == previous->stamp.exchangeMilliseconds()) {
        bookProvenance_.set(previous);
    }
}

// MARK: - Quality and individual orders

MarketDataQuality::State MarketBookGate::bookQualityState(double now) const {
    const auto& quality = *bookQuality_;
    // The connection status takes precedence over the book's quality: a quality that says live
    // cannot make the book live while offline, connecting, reconnecting or stale.
    switch (readings_.status.connection()) {
    case ConnectionState::offline:
        return State::offline;
    case ConnectionState::connecting:
        return quality && quality->state() == State::syncing ? State::syncing : State::connecting;
    case ConnectionState::live: {
        if (quality) return quality->state(now);
        // Without a quality, the age of the last stream book decides. An age of exactly
        // kBookSilence is still live; a missing receipt, a non-finite clock or a clock behind the
        // receipt gives stale.
        const auto& receipt = lastStreamBookReceipt_;
        if (!receipt || !std::isfinite(now) || now < *receipt) return State::stale;
        return now - *receipt <= kBookSilence ? State::live : State::stale;
    }
    case ConnectionState::reconnecting:
        return State::resynchronizationRequired;
    case ConnectionState::stale:
        return quality && quality->state(now) == State::resynchronizationRequired ? State::resynchronizationRequired
                                                                                  : State::stale;
    }
    return State::offline;
}

bool MarketBookGate::canUseBookQuotes() const {
    const auto& transition = readings_.candles.visualTransition();
    // The flag dates from the last publishFresh(), so the state is computed again at the current
    // quote clock. Both transition values must have reached 1, which keeps quotes unusable while
    // the display is still changing over.
    return *bookFresh_ && bookQualityState(readings_.quoteClock()) == State::live && transition.outgoingProgress == 1 &&
           transition.bookProgress == 1;
}

bool MarketBookGate::isL4ConnectionCurrent(const MarketKey& market, const MarketDataSourceDescriptor& source,
                                           const boost::uuids::uuid& connectionID) const {
    const ConnectionState connection = readings_.status.connection();
    // A stale connection is accepted as well, so a true result identifies the connection but does
    // not mean that its prices are live. canInspectL4Orders() adds that demand through
    // canUseBookQuotes().
    if (connection != ConnectionState::live && connection != ConnectionState::stale) return false;
    const auto profile = profileSource();
    if (!profile || source != *profile) return false;
    const auto key = selectedKey();
    if (!key || !(*key == market)) return false;
    const auto& provenance = *bookProvenance_;
    if (!provenance || !(provenance->market == market)) return false;
    if (provenance->source != source) return false;
    if (provenance->stamp.connectionID() != connectionID) return false;
    const auto& quality = *bookQuality_;
    // The quality must name the same connection as the provenance; after a reconnect one of them
    // may already have moved on.
    return quality && quality->lastStamp() && quality->lastStamp()->connectionID() == connectionID;
}

std::optional<L4VisibleOrdersContext> MarketBookGate::visibleOrdersContext() const {
    if (!*bookProvenance_) return std::nullopt;
    std::optional<L4VisibleOrdersContext> context;
    try {
        context.emplace(**bookProvenance_);
    } catch (const L4OrderInspectionError&) {
        // Only the inspection error means that this provenance has no visible orders context;
        // other exceptions pass to the caller.
        return std::nullopt;
    }
    if (!isL4ConnectionCurrent(context->market(), context->source(), context->connectionID())) return std::nullopt;
    return context;
}

bool MarketBookGate::canInspectL4Orders() const {
    if (!canUseBookQuotes()) return false;
    const auto& provenance = *bookProvenance_;
    if (!provenance) return false;
    const auto profile = profileSource();
    if (!profile || provenance->source != *profile) return false;
    const auto key = selectedKey();
    return key && *key == provenance->market;
}

L4OrderInspectionTarget MarketBookGate::inspectionTarget(L4OrderIdentity::Side side, const Decimal& price) const {
    if (!canInspectL4Orders()) throw L4OrderInspectionError(L4OrderInspectionError::Case::unavailable);
    const auto& provenance = *bookProvenance_;
    if (!provenance) throw L4OrderInspectionError(L4OrderInspectionError::Case::unavailable);
    return L4OrderInspectionTarget(*provenance, side, price);
}

// MARK: - Captions

std::optional<MarketBookGate::L4DisplaySnapshot> MarketBookGate::l4DisplaySnapshot() const {
    const auto source = profileSource();
    const auto& book = *book_;
    const auto& provenance = *bookProvenance_;
    if (!source || !readings_.directory.selected() || !book || !provenance) return std::nullopt;
    if (!(*source == provenance->source)) return std::nullopt;
    const auto key = selectedKey();
    if (!key || !(*key == provenance->market)) return std::nullopt;
    if (book->coin != provenance->market.coin()) return std::nullopt;
    // Equal times tie the levels to the stamp returned with them, so a book is not handed out
    // under the stamp of a later message.
    if (book->time != provenance->stamp.exchangeMilliseconds()) return std::nullopt;
    return L4DisplaySnapshot{*book, provenance->stamp};
}

std::string MarketBookGate::bookQualityCaption() const {
    std::string market;
    if (readings_.directory.selected()) {
        market = readings_.directory.selected()->symbol;
    } else if (*book_) {
        market = (*book_)->coin;
    }
    // A connection issue replaces the state text, since it tells more precisely why no book
    // arrives.
    const std::string state = *l4ConnectionIssue_ ? (*l4ConnectionIssue_)->detail()
                                                  : stateText(bookQualityState(readings_.receiptClock()));
    std::optional<MarketDataSourceDescriptor> source;
    if (*bookProvenance_) {
        // The source of the shown book comes first; the subscription's source serves until a book
        // with provenance is shown.
        source = (*bookProvenance_)->source;
    } else if (*bookQuality_ && (*bookQuality_)->subscription()) {
        source = (*bookQuality_)->subscription()->source;
    }
    static constexpr std::string_view separator = " · ";
    // With market "BTC" and no known source, the caption is "BTC · " followed by the state. A
    // source without a level limit adds its name between them, and one with a limit uses the
    // wording that also gives the number of levels.
    if (!source) return market + std::string(separator) + state;
    const auto levels = source->capabilities().maximumLevelsPerSide;
    if (!levels) {
        return market + std::string(separator) + sourceName(source->id) + std::string(separator) + state;
    }
    return L10n::MarketData::bookDetails(market, sourceName(source->id), *levels, state);
}

} // namespace veltrane
