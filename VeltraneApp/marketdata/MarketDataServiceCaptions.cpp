/*
 * Supplies what is shown about the order book: a book with its matching stamp, and a one-line
 * caption. Both results come from the service's current selection, book, provenance and quality
 * state, and building them changes none of it. The snapshot is withheld unless the book and the
 * selection agree, while the caption falls back step by step and yields text in every state.
 */
#include "VeltraneApp/marketdata/MarketDataService.h"

#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/MarketData.h"

namespace veltrane {

namespace {

const std::string& stateText(MarketDataQuality::State state) {
    using State = MarketDataQuality::State;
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
    // The switch has no default, so a value outside the listed states lands here and reads as
    // offline.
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

// Gives a book only if the profile's source, the selected market, the coin and the exchange time
// all agree with the provenance. Right after a switch from market A to B, a book still held for A
// gives nullopt instead of appearing under B.
std::optional<MarketDataService::L4DisplaySnapshot> MarketDataService::l4DisplaySnapshot() const {
    const auto source = profileSource();
    const auto& book = *book_;
    const auto& provenance = *bookProvenance_;
    if (!source || !directory_.selected() || !book || !provenance) return std::nullopt;
    if (!(*source == provenance->source)) return std::nullopt;
    const auto key = selectedKey();
    if (!key || !(*key == provenance->market)) return std::nullopt;
    if (book->coin != provenance->market.coin()) return std::nullopt;
    if (book->time != provenance->stamp.exchangeMilliseconds()) return std::nullopt;
    return L4DisplaySnapshot{*book, provenance->stamp};
}

std::string MarketDataService::bookQualityCaption() const {
    std::string market;
    if (directory_.selected()) {
        market = directory_.selected()->symbol;
    } else if (*book_) {
        market = (*book_)->coin;
    }
    // A connection issue replaces the state text altogether, so its detail is shown even if the
    // quality state would read as live.
    const std::string state =
        *l4ConnectionIssue_ ? (*l4ConnectionIssue_)->detail() : stateText(bookQualityState(receiptNow()));
    // The source that delivered the held book goes first; the subscription's source is used only
    // while there is no provenance.
    std::optional<MarketDataSourceDescriptor> source;
    if (*bookProvenance_) {
        source = (*bookProvenance_)->source;
    } else if (*bookQuality_ && (*bookQuality_)->subscription()) {
        source = (*bookQuality_)->subscription()->source;
    }
    static constexpr std::string_view separator = " · ";
    if (!source) return market + std::string(separator) + state;
    // Without a level limit the parts are joined here as market · source · state; with one, the
    // localized text places the number.
    const auto levels = source->capabilities().maximumLevelsPerSide;
    if (!levels) {
        return market + std::string(separator) + sourceName(source->id) + std::string(separator) + state;
    }
    return L10n::MarketData::bookDetails(market, sourceName(source->id), *levels, state);
}

} // namespace veltrane
