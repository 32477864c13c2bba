/*
 * Turns a parsed question into one reply: it reads venue data, computes the figures and words them
 * with catalog texts. The entry point freezes the question, its query, the account and the
 * wall-clock time, picks one answer method by tool and awaits it. Answers about a single position
 * first look it up through a shared method that refuses when there is none. Refusals and failed
 * reads leave the task as exceptions; only the volatility part of the risk answer turns a failure
 * into a sentence of the reply.
 */
#include "VeltraneCore/assistant/AgentResponder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "VeltraneCore/assistant/AgentFailureText.h"
#include "VeltraneCore/assistant/AgentPositionAnalysis.h"
#include "VeltraneCore/assistant/CandleVolatility.h"
#include "VeltraneCore/assistant/FundingObservation.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/design/PositionReadout.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/AgentService.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/TextCatalog.h"
#include "VeltraneCore/venue/ReceiptClock.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace Text = L10n;

// What every answer of one question shares.
struct AgentResponder::Ask {
    // The answers receive this struct by reference and keep using it after they suspend, so it
    // must outlive the answer's task.
    std::string question;
    AgentQuery query;
    // Empty when there is no account to read; answers that need one refuse through requireOwner.
    std::optional<std::string> owner;
    // The question's wall-clock time in milliseconds since 1970: every range and computation uses it.
    std::int64_t now = 0;
};

namespace {

constexpr std::int64_t kMinute = 60'000;
// Handed to the window's summary as the notional that marks a trade as large. The wording of the
// large-trade answer and its first metric speak of the same amount, so they must change together.
constexpr double kLargeTradeNotional = 10'000;

// The figure of a value that cannot be shown.
const std::string kDash(kUnavailableFigure);

// The separator goes between lines and not after the last one; an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(lines[i]);
    }
    return out;
}

// A text of the catalog read by its key alone.
std::string keyed(const TextCatalog& catalog, std::string_view key, std::span<const TextArgument> arguments) {
    const TextEntry* entry = L10n::findEntry(key);
    if (entry == nullptr) return std::string(key);  // unreachable with the generated catalog
    return catalog.formatted(*entry, arguments);
}

// Being noreturn, it lets the callers use an optional or a pointer right after their check without
// an else branch.
[[noreturn]] void refuse(const std::string& sentence) {
    throw OrderValidationError::invalid(sentence);
}

// The result refers into the query, so the query must live as long as the market is used.
const Market& requireMarket(const AgentQuery& query) {
    if (!query.market) refuse(Text::AgentService::selectAMarketFirstOrIncludeAMarketNameIn());
    return *query.market;
}

// Like requireMarket, it returns a reference into its argument and not a copy.
const std::string& requireOwner(const std::optional<std::string>& owner) {
    if (!owner) refuse(Text::AgentService::watchAnAccountInAccountBeforeQueryingPositionsOrdersOr());
    return *owner;
}

// A venue-reported number for a reading that must be a whole, finite number.
std::optional<double> finiteNumber(const std::optional<std::string>& text) {
    // Absent text, unreadable text, and an infinite or NaN value all become nullopt, so the caller
    // has a single case to test.
    if (!text) return std::nullopt;
    const auto value = parseDouble(*text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// A quantity that cannot be read counts as a size: only one that reads as zero drops the position,
// so an odd value from the venue does not hide an open position from the list or the count.
bool hasSize(const Position& position) {
    const auto size = ReviewDecimal::parseIfValid(position.szi);
    return !size || !size->isZero();
}

// Orders, fills and positions are limited to the market only when the question named it.
template <class Record>
bool inScope(const AgentQuery& query, const Record& record) {
    // A market that came from the selection does not narrow the list. When the question named a
    // market but the query holds none, the next line matches no record, so the answer reports an
    // empty scope and not the whole account.
    if (!query.explicitMarket) return true;
    return query.market && record.coin == query.market->coin;
}

// "B" is a buy; any other text reads as a sell.
std::string sideText(std::string_view side) {
    return side == "B" ? Text::Common::buy() : Text::Common::sell();
}

// Sets the fields that do not depend on the tool. The source is a default that the help and
// large-trade answers replace with their own.
AgentReply baseReply(const std::string& question, const std::optional<std::string>& owner) {
    AgentReply reply;
    reply.id = uuidText(randomUUID());
    reply.question = question;
    reply.accountAddress = owner;
    reply.source = Text::Common::querySnapshot();
    reply.startedAt = ReceiptClock::now();
    return reply;
}

// The minute candles of about the last hour, up to the end of the last whole minute before `now`.
Task<CandleVolatility> minuteVolatility(AgentReading& reading, const Market& market, std::int64_t now) {
    // In C++ the remainder takes the sign of the dividend, so a time before 1970 would give a
    // negative one; the next line brings it into 0 to 59,999.
    std::int64_t intoMinute = now % kMinute;
    if (intoMinute < 0) intoMinute += kMinute;
    // For now = 7,265,000 the remainder is 5,000, so the end is 7,259,999, the last millisecond of
    // the minute before. The candle still being formed stays out of the range.
    const std::int64_t end = now - intoMinute - 1;
    // Going back 61 minutes from 7,259,999 gives 3,599,999. The minutes opening from 3,600,000 to
    // 7,200,000 lie in that range, 61 of them, and 61 prices are what 60 returns need. The lower
    // bound keeps the start from falling before 1970.
    const std::int64_t start = std::max<std::int64_t>(0, end - 61 * kMinute);
    auto pending = reading.minuteCandles(market.coin, start, end);
    auto candles = co_await std::move(pending);
    co_return CandleVolatility::calculate(candles, market.coin, now);
}

}  // namespace

// The worker executor is used for the large-trade summary alone, and timeOfDay writes the times of
// listed trades and fills.
AgentResponder::AgentResponder(std::shared_ptr<AgentReading> reading, std::shared_ptr<Clock> clock,
                               const NumberFormattingPreferences& preferences, const TextCatalog& catalog,
                               boost::asio::any_io_executor worker, TimeOfDay timeOfDay)
    : reading_(std::move(reading)),
      clock_(std::move(clock)),
      preferences_(preferences),
      catalog_(catalog),
      worker_(std::move(worker)),
      timeOfDay_(std::move(timeOfDay)) {}

// Uses ICU's medium time style in the default locale and time zone. The caller owns the formatter
// ICU creates, hence the unique_ptr, and a formatter that cannot be created gives the dash. UDate
// counts milliseconds since 1970, so the value needs no scaling.
std::string AgentResponder::standardTimeOfDay(std::int64_t milliseconds) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium));
    if (!format) return kDash;
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

Task<AgentReply> AgentResponder::respond(std::string question, AgentQuery query, std::optional<std::string> owner,
                                         std::optional<TradeObservationWindow> observed) const {
    // The clock is read once, before any venue read, so a slow reply does not shift the ranges.
    // This object lives in the coroutine frame until the awaited answer has finished, which is
    // what lets the answers take it by reference.
    const Ask ask{std::move(question), std::move(query), std::move(owner), clock_->wallMilliseconds()};
    using Case = AgentTool::Case;
    using Answer = Task<AgentReply> (AgentResponder::*)(const Ask&) const;
    // Each tool kind needs a case in the switch: a case either returns by itself or sets this
    // pointer, and the call after the switch uses it without a test.
    Answer answer = nullptr;
    switch (ask.query.tool.kind()) {
    // Help needs no market, no account and no venue read, so it is answered in place.
    case Case::help: {
        auto reply = baseReply(ask.question, ask.owner);
        reply.answer = Text::AgentService::queryPositionRiskHypotheticalPnlOpenInterestVolatilityFundingOrders();
        reply.source = Text::Common::localCommandAssistant();
        co_return reply;
    }
    // This answer also takes the observed trades, so it does not fit the shared method signature
    // and is called directly.
    case Case::largeTrades: {
        auto pending = largeTrades(ask, std::move(observed));
        co_return co_await std::move(pending);
    }
    case Case::funding: answer = &AgentResponder::funding; break;
    case Case::openInterest: answer = &AgentResponder::openInterest; break;
    case Case::volatility: answer = &AgentResponder::volatility; break;
    case Case::scenario: answer = &AgentResponder::scenario; break;
    case Case::reduce: answer = &AgentResponder::reduce; break;
    case Case::protection: answer = &AgentResponder::protection; break;
    case Case::reverse: answer = &AgentResponder::reverse; break;
    case Case::risk: answer = &AgentResponder::risk; break;
    case Case::orders: answer = &AgentResponder::orders; break;
    case Case::fills: answer = &AgentResponder::fills; break;
    case Case::positions: answer = &AgentResponder::positions; break;
    // Both tools get the same answer, which covers the perpetual account and the spot balances.
    case Case::account:
    case Case::balances: answer = &AgentResponder::balances; break;
    }
    auto pending = (this->*answer)(ask);
    co_return co_await std::move(pending);
}

Task<AgentReply> AgentResponder::funding(const Ask& ask) const {
    const Market& market = requireMarket(ask.query);
    // 86,400,000 milliseconds are 24 hours. The same two bounds go to the request and to the
    // calculation, so both work on one range.
    const std::int64_t start = ask.now - 86'400'000;
    const std::int64_t end = ask.now;
    auto pending = reading_->fundingHistory(market.coin, start, end);
    const auto history = co_await std::move(pending);
    const auto observation = FundingObservation::calculate(history, market.coin, start, end);

    const NumberDisplay display{preferences_.selection()};
    // Rates are fractions: 0.0001 becomes 0.01 before the percent sign is added. The test follows
    // the multiplication, because a very large finite rate can overflow there; such a value is
    // shown as the dash.
    const auto rate = [&](double value) {
        const double percent = value * 100;
        return std::isfinite(percent) ? display.number(percent, {4, 4}) + "%" : kDash;
    };
    auto reply = baseReply(ask.question, ask.owner);
    reply.answer =
        Text::AgentService::returnedFundingRateRecordsOverThePast24HoursPositive(market.title(), observation.count);
    reply.metrics = {
        {Text::Common::latestRate(), rate(observation.latest)},
        {Text::Common::averagePerPeriod(), rate(observation.average)},
        {Text::Common::historicalTotal(), rate(observation.cumulative)},
    };
    co_return reply;
}

Task<AgentReply> AgentResponder::openInterest(const Ask& ask) const {
    const Market& market = requireMarket(ask.query);
    auto pending = reading_->catalog();
    const auto catalog = co_await std::move(pending);
    const auto context = catalog.contexts.find(market.coin);
    // A market without a context and a context without a readable figure both end up as nullopt.
    // Once the next check has passed, the iterator is known to point at an entry and may be used
    // below.
    const auto interest = context == catalog.contexts.end() ? std::nullopt : finiteNumber(context->second.openInterest);
    if (!interest) throw APIError::malformed(Text::AgentService::openInterestIsUnavailableForThisMarket());

    const NumberDisplay display{preferences_.selection()};
    // The volume is a side figure: unreadable text counts as 0 here, while unreadable open
    // interest ends the question with an error.
    const double volume = parseDouble(context->second.dayNtlVlm).value_or(0);
    auto reply = baseReply(ask.question, ask.owner);
    reply.answer = Text::AgentService::currentOpenInterestForValuedAtTheMarkPriceIs(market.title());
    reply.metrics = {
        {Text::Common::openInterest(), display.price(*interest) + " " + market.symbol},
        {Text::Common::openInterestValue(), display.money(context->second.oiUSD())},
        {Text::Common::value24hVolume(), Format::compact(preferences_, volume)},
    };
    co_return reply;
}

Task<AgentReply> AgentResponder::volatility(const Ask& ask) const {
    const Market& market = requireMarket(ask.query);
    auto pending = minuteVolatility(*reading_, market, ask.now);
    const auto v = co_await std::move(pending);

    const NumberDisplay display{preferences_.selection()};
    // Integer division drops a partial minute: a span of 3,599,999 milliseconds gives 59.
    const std::int64_t minutes = (v.endTime - v.startTime) / kMinute;
    const std::string title = market.title();
    const std::array<TextArgument, 4> arguments{TextArgument(title), TextArgument(v.candleCount), TextArgument(minutes),
                                                TextArgument(v.gapCount)};
    auto reply = baseReply(ask.question, ask.owner);
    reply.answer =
        keyed(catalog_, "agentService.returnedCompletedOneMinuteCandlesSpanningMinutesVolatilityIsThe", arguments);
    reply.metrics = {
        {Text::Common::realizedVolatility(),
         std::isfinite(v.realizedPercent) ? display.number(v.realizedPercent, {2, 2}) + "%" : kDash},
        {Text::Common::periodPriceChange(), Format::signedNumber(preferences_, v.changePercent, "%")},
        {Text::Common::returnSamples(), std::to_string(v.returnCount)},
    };
    co_return reply;
}

Task<AgentReply> AgentResponder::largeTrades(const Ask& ask, std::optional<TradeObservationWindow> observed) const {
    const Market& market = requireMarket(ask.query);
    auto reply = baseReply(ask.question, ask.owner);
    // No window at all is answered with an explanation and not with an error, and without metrics,
    // so that missing observation is not shown as zero trades.
    if (!observed) {
        reply.answer = Text::AgentService::noTradesHaveBeenObservedForOpenThisMarketAnd(market.title());
        reply.source = Text::Common::tradeObservationWindow();
        co_return reply;
    }
    // The window can be large: its summary is computed on the worker, on the copy this call owns.
    auto window = std::make_shared<const TradeObservationWindow>(std::move(*observed));
    const std::int64_t now = ask.now;
    // The lambda captures the shared window and the time by value, so the work on the other
    // executor refers neither to the question nor to this object.
    auto pending = runOn(
        worker_, [window, now]() -> Task<TradeWindowSummary> { co_return window->summary(now, kLargeTradeNotional); });
    const auto summary = co_await std::move(pending);

    const NumberDisplay display{preferences_.selection()};
    // One missing millisecond is enough to make the coverage incomplete, and so is evicted or
    // dropped data even when the connection held for the whole time. With 2,730,000 milliseconds
    // observed, the coverage text gets 45.5 minutes.
    const bool incomplete = summary.observedMilliseconds != summary.requestedMilliseconds || summary.capacityLimited ||
                            summary.invalidDataDropped;
    const std::string coverage = incomplete ? Text::AgentService::connectedForMinutesOfThePastHour(display.number(
                                                  static_cast<double>(summary.observedMilliseconds) / kMinute, {1, 1}))
                                            : Text::AgentService::continuouslyConnectedOverThePastHour();
    const std::string note1 = incomplete
                                  ? Text::AgentService::unobservedPeriodsCannotEstablishWhetherLargeTradesOccurred()
                                  : Text::AgentService::theseResultsCoverTheConnectedPeriod();
    // A note that does not apply stays an empty string, because the catalog text is given all
    // eight arguments in every case.
    const std::string note2 = incomplete && summary.capacityLimited
                                  ? Text::AgentService::theStorageLimitEvictedDataTheseStatisticsAreIncomplete()
                                  : std::string();
    const std::string note3 = summary.invalidDataDropped
                                  ? Text::AgentService::recordsWithInvalidPricesOrTimesWereExcludedTheseStatistics()
                                  : std::string();
    std::vector<std::string> lines;
    for (const auto& trade : summary.largest) {
        // As with fills, "B" is the buying side and any other value reads as selling.
        lines.push_back((trade.side == "B" ? Text::Common::takerBuy() : Text::Common::takerSell()) + " " +
                        display.money(trade.notional()) + " · " + timeOfDay_(trade.time));
    }
    // With no trades to list, the whole phrase is left out, heading included.
    const std::string largest = lines.empty() ? std::string() : Text::AgentService::largestTrades(joined(lines, "; "));
    const std::string title = market.title();
    const std::array<TextArgument, 8> arguments{TextArgument(title),
                                                TextArgument(summary.tradeCount),
                                                TextArgument(summary.largeTradeCount),
                                                TextArgument(coverage),
                                                TextArgument(note1),
                                                TextArgument(note2),
                                                TextArgument(note3),
                                                TextArgument(largest)};
    reply.answer = keyed(catalog_, "agentService.retainedTradesOverThePastHourWereAtLeast10", arguments);
    reply.metrics = {
        {Text::Common::value10k(), Text::AgentService::trades(summary.largeTradeCount)},
        {Text::Common::takerBuyNotional(), display.money(summary.buyNotional)},
        {Text::Common::takerSellNotional(), display.money(summary.sellNotional)},
    };
    // Replaces the default source, since these figures come from the trades observed locally and
    // not from a query.
    reply.source = Text::AgentService::oneHourTradeObservationWindow();
    co_return reply;
}

// Finds the open position of the query's market in a fresh account read. The account is checked
// before the market, so with both missing the refusal speaks of the account.
Task<Position> AgentResponder::position(const Ask& ask, bool requireValidQuantity) const {
    const std::string& owner = requireOwner(ask.owner);
    const Market& market = requireMarket(ask.query);
    auto pending = reading_->account(owner);
    const auto state = co_await std::move(pending);
    const Position* found = nullptr;
    for (const auto& entry : state.assetPositions) {
        if (entry.position.coin != market.coin) continue;
        const auto size = ReviewDecimal::parseIfValid(entry.position.szi);
        // A zero entry is skipped and the search goes on. An unreadable quantity is accepted as a
        // match here, and whether it is good enough is decided after the loop.
        if (size && size->isZero()) continue;
        found = &entry.position;
        break;
    }
    if (found == nullptr) refuse(Text::AgentService::theObservedAccountHasNoPosition(market.title()));
    // Answers that compute or propose a trade pass true, because they depend on the quantity. The
    // risk answer passes false and shows the figures it can still work out.
    if (requireValidQuantity && !ReviewDecimal::parseIfValid(found->szi)) {
        refuse(Text::AgentService::theReportedPositionQuantityIsUnavailableRefreshTheAccountBefore());
    }
    // The pointer leads into the account state, which ends with this coroutine, so the position is
    // returned as a copy.
    co_return *found;
}

Task<AgentReply> AgentResponder::scenario(const Ask& ask) const {
    auto pending = position(ask, true);
    const auto found = co_await std::move(pending);
    // For this tool the amount is the hypothetical price.
    const Decimal& target = ask.query.tool.amount();
    const auto pnl = AgentPositionAnalysis::hypotheticalPnL(found, target);

    const NumberDisplay display{preferences_.selection()};
    auto reply = baseReply(ask.question, ask.owner);
    reply.answer = Text::AgentService::calculatedFromTheCurrentQuantityAndEntryPriceExcludesFuture();
    reply.metrics = {
        {Text::Common::targetPrice(), display.significant(target, {1, 38})},
        {Text::AgentService::pnlAtTargetPrice(), Format::signedMoney(preferences_, pnl)},
    };
    reply.position = found;
    co_return reply;
}

Task<AgentReply> AgentResponder::reduce(const Ask& ask) const {
    auto pending = position(ask, true);
    const auto found = co_await std::move(pending);
    // Here the amount is a fraction of the position: 0.25 is worded as 25 in the answer, while the
    // action below carries 0.25 itself.
    const Decimal& fraction = ask.query.tool.amount();

    const NumberDisplay display{preferences_.selection()};
    auto reply = baseReply(ask.question, ask.owner);
    reply.answer = Text::AgentService::prepareToReduceThePositionByNextReviewAndEdit(
        OutsideText::name(found.coin), display.significant(fraction * Decimal(100), {1, 38}));
    reply.position = found;
    // The action is a proposal attached to the reply; no order is sent from here.
    reply.action = AgentAction{AgentAction::Reduce{found, fraction}};
    co_return reply;
}

Task<AgentReply> AgentResponder::protection(const Ask& ask) const {
    auto pending = position(ask, true);
    const auto found = co_await std::move(pending);
    const OrderKind kind = ask.query.tool.orderKind();
    // The amount is the trigger price for this tool, and the order kind says which side of
    // protection is meant.
    const Decimal& price = ask.query.tool.amount();

    const NumberDisplay display{preferences_.selection()};
    // Any kind other than a stop is worded as a take-profit.
    const std::string& label = kind == OrderKind::stop ? Text::Common::stopLoss() : Text::Common::takeProfit();
    auto reply = baseReply(ask.question, ask.owner);
    reply.answer = Text::AgentService::prepareAFixedQuantityReduceOnlyForAtCheckThe(
        display.significant(price, {1, 38}), OutsideText::name(found.coin), label);
    reply.position = found;
    // The action gets the canonical text and not the displayed one, so the trigger does not depend
    // on the trader's number separators.
    reply.action = AgentAction{AgentAction::Protection{found, kind, price.canonicalText()}};
    co_return reply;
}

Task<AgentReply> AgentResponder::reverse(const Ask& ask) const {
    auto pending = position(ask, true);
    const auto found = co_await std::move(pending);
    auto reply = baseReply(ask.question, ask.owner);
    reply.answer = Text::AgentService::prepareAReversalWithTwiceTheCurrentPositionQuantityClose();
    reply.position = found;
    // Only the position is carried, and twice its quantity follows from it: for a long of 2,
    // selling 4 closes it and leaves a short of 2.
    reply.action = AgentAction{AgentAction::Reverse{found}};
    co_return reply;
}

Task<AgentReply> AgentResponder::risk(const Ask& ask) const {
    // Checked before any read starts, so a question without a market is refused at no cost; here
    // the market refusal comes before the account one.
    const Market& market = requireMarket(ask.query);
    // The position first: its failure cancels and joins the catalog read before it ends the question.
    auto pending =
        whenAllInOrder([this, &ask]() { return position(ask, false); }, [this]() { return reading_->catalog(); });
    auto [found, catalog] = co_await std::move(pending);

    const auto context = catalog.contexts.find(market.coin);
    // A missing context or an unreadable mark price becomes 0 and does not end the question; the
    // readout is still built from the position.
    const double mark = context == catalog.contexts.end() ? 0 : parseDouble(context->second.markPx).value_or(0);
    const PositionReadout readout(found, mark, true);

    const NumberDisplay display{preferences_.selection()};
    auto reply = baseReply(ask.question, ask.owner);
    // The risk is a variant, and this pointer is null whenever it holds no distance. The metric
    // then shows the dash, and the note further down explains which reason applies.
    const auto* distance = std::get_if<PositionReadout::Distance>(&readout.risk);
    reply.metrics = {
        {Text::Common::positionValue(), readout.notional ? display.money(*readout.notional, {2, 2}) : kDash},
        {Text::Common::unrealizedPnl(), Format::signedMoney(preferences_, readout.pnl)},
        {Text::Common::liquidationDistance(), distance ? display.percent(distance->percent, 1) : kDash},
    };
    std::string note;
    if (distance) {
        // Has to be tested first, because a distance of zero or less is also below the high-risk
        // limit and would get the weaker sentence.
        if (distance->percent <= 0) {
            // The sentence of the next branch is tied to highRiskDistance, so a new limit there
            // needs a new text as well.
            note = Text::AgentService::theCurrentPriceIsNearTheLiquidationPriceCheckThe();
        } else if (distance->percent < PositionReadout::highRiskDistance) {
            note = Text::AgentService::theCurrentLiquidationDistanceIsBelow5();
        } else {
            note = Text::AgentService::liquidationDistanceChangesWithPriceMarginAndAccountPositions();
        }
    } else if (std::holds_alternative<PositionReadout::NotReported>(readout.risk)) {
        note = Text::AgentService::theAccountDidNotReportALiquidationPriceForThis();
    } else {
        note = Text::AgentService::markPriceOrPositionRiskDataIsUnavailableLiquidationDistance();
    }

    // Volatility is extra information: its failure is reported in the answer, not as the answer.
    std::optional<CandleVolatility> v;
    std::string unavailable;
    // By now the position and the mark are in hand, so a failure in this block costs the
    // volatility figure alone.
    try {
        auto reading = minuteVolatility(*reading_, market, ask.now);
        v = co_await std::move(reading);
    } catch (...) {
        const auto failure = std::current_exception();
        // Cancellation has to pass through; caught here, a cancelled question would end as an
        // ordinary answer that merely lacks its volatility.
        if (isCancellation(failure)) throw;
        unavailable = AgentFailureText::reason(failure);
    }
    // The volatility metric is added only when there is a value, so the reply has four metrics
    // with it and three without it.
    if (v) {
        reply.metrics.push_back(
            {Text::AgentService::value1mRealizedVolatility(), display.percent(v->realizedPercent, 2)});
        const std::string gaps = v->gapCount > 0 ? Text::AgentService::candleGapsExcluded(v->gapCount)
                                                 : Text::AgentService::noCandleGapsObserved();
        reply.answer = note + Text::AgentService::volatilityUsesConsecutiveOneMinuteReturnsHistoricalVolatilityDoesNot(
                                  v->returnCount, gaps);
    } else {
        reply.answer = note + Text::AgentService::oneMinuteVolatilityIsTemporarilyUnavailable(unavailable);
    }
    reply.position = found;
    // The mark the readout used travels with the reply, next to the position it was applied to.
    reply.positionMark = readout.mark;
    co_return reply;
}

Task<AgentReply> AgentResponder::orders(const Ask& ask) const {
    const std::string& owner = requireOwner(ask.owner);
    auto pending = reading_->orders(owner);
    const auto all = co_await std::move(pending);
    // These pointers lead into the vector just read, which stays in the frame until the reply is
    // built.
    std::vector<const OpenOrder*> kept;
    for (const auto& order : all) {
        if (inScope(ask.query, order)) kept.push_back(&order);
    }
    // Counts every order in scope, not only the listed ones: with 12 orders the answer lists 8 and
    // the metric says 12.
    const auto n = static_cast<std::int64_t>(kept.size());

    auto reply = baseReply(ask.question, ask.owner);
    if (n > 0) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < std::min<std::size_t>(kept.size(), 8); ++i) {
            const auto& order = *kept[i];
            // Coin, quantity, price and type are the venue's text, so each passes through
            // OutsideText before it enters the answer.
            std::string line = OutsideText::name(order.coin) + " · " + sideText(order.side) + " " +
                               OutsideText::name(order.sz) + " @ " + OutsideText::name(order.limitPx) + " · " +
                               (order.orderType ? OutsideText::name(*order.orderType) : Text::Common::order());
            // A missing flag counts as not reduce-only.
            if (order.reduceOnly.value_or(false)) line += Text::Common::reduceOnly2();
            lines.push_back(std::move(line));
        }
        const std::string scope = !ask.query.explicitMarket ? Text::Common::theCurrentAccount()
                                  : ask.query.market        ? ask.query.market->title()
                                                            : Text::Common::thisMarket();
        // Nine is the first count that does not fit the eight lines above; the two limits belong
        // together.
        const std::string more = n >= 9 ? Text::AgentService::theFirst8AreShownBelowSeeOpenOrdersFor() : std::string();
        const std::string body = joined(lines, "\n");
        const std::array<TextArgument, 4> arguments{TextArgument(scope), TextArgument(n), TextArgument(more),
                                                    TextArgument(body)};
        reply.answer = keyed(catalog_, "agentService.hasOpenOrders", arguments);
    } else {
        reply.answer = Text::AgentService::noOpenOrdersWereReturnedForTheRequestedScope();
    }
    reply.metrics = {{Text::Common::openOrders(), std::to_string(n)}};
    co_return reply;
}

Task<AgentReply> AgentResponder::fills(const Ask& ask) const {
    const std::string& owner = requireOwner(ask.owner);
    auto pending = reading_->fills(owner);
    const auto all = co_await std::move(pending);
    std::unordered_set<std::string> seen;
    std::vector<const Fill*> kept;
    for (const auto& fill : all) {
        // A repeated fill is dropped before anything is counted, since it would otherwise raise
        // the count and add its fee twice. The first copy is the one kept.
        if (!seen.insert(fill.id()).second) continue;
        if (inScope(ask.query, fill)) kept.push_back(&fill);
    }
    // Newest first. The sort is stable, so fills with the same time keep the order of the venue's
    // reply.
    std::stable_sort(kept.begin(), kept.end(), [](const Fill* a, const Fill* b) { return a->time > b->time; });
    const auto n = static_cast<std::int64_t>(kept.size());

    // Fees are summed per asset because amounts in different tokens cannot be added. The ordered
    // map also makes the metrics come out by asset name, whatever the order of the fills.
    std::map<std::string, Decimal> fees;
    for (const auto* fill : kept) {
        // Fills without a fee token share one entry under the catalog's label for a missing asset.
        const std::string asset =
            fill->feeToken ? OutsideText::name(*fill->feeToken) : Text::Common::assetNotSupplied2();
        // Sums run over all fills in scope, not just the five listed. A NaN fee makes the total of
        // its own asset NaN, which is shown as the dash below, and leaves the other assets alone.
        fees[asset] += ReviewDecimal::parse(fill->fee);
    }

    const NumberDisplay display{preferences_.selection()};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::min<std::size_t>(kept.size(), 5); ++i) {
        const auto& fill = *kept[i];
        lines.push_back(timeOfDay_(fill.time) + " · " + OutsideText::name(fill.coin) + " · " + sideText(fill.side) +
                        " " + OutsideText::name(fill.sz) + " @ " + OutsideText::name(fill.px));
    }
    const std::string recent = lines.empty() ? std::string() : Text::AgentService::recentFills(joined(lines, "\n"));
    const std::string filter = !ask.query.explicitMarket
                                   ? std::string()
                                   : Text::AgentService::filteredTo(ask.query.market ? ask.query.market->title()
                                                                                     : Text::Common::thisMarket2());

    auto reply = baseReply(ask.question, ask.owner);
    reply.answer = Text::AgentService::thisQueryCoversUpToTheLatest2000Account(filter, n, recent);
    reply.metrics = {{Text::Common::returnedFills(), std::to_string(n)}};
    for (const auto& [asset, total] : fees) {
        // The count of fills is already the first metric, so the loop stops after six assets and
        // the reply has at most seven metrics.
        if (reply.metrics.size() > 6) break;
        reply.metrics.push_back(
            {Text::AgentService::fee(asset), total.isNaN() ? kDash : display.significant(total, {1, 38})});
    }
    co_return reply;
}

Task<AgentReply> AgentResponder::positions(const Ask& ask) const {
    const std::string& owner = requireOwner(ask.owner);
    auto pending = reading_->account(owner);
    const auto state = co_await std::move(pending);
    std::vector<const Position*> kept;
    for (const auto& entry : state.assetPositions) {
        // Positions with an unreadable quantity are kept, and their line below says that the size
        // is unavailable.
        if (hasSize(entry.position) && inScope(ask.query, entry.position)) kept.push_back(&entry.position);
    }
    const auto n = static_cast<std::int64_t>(kept.size());

    std::vector<std::string> lines;
    // The list stops at eight while the metric gives the full count: ten positions give eight
    // lines and a count of 10.
    for (std::size_t i = 0; i < std::min<std::size_t>(kept.size(), 8); ++i) {
        const auto& position = *kept[i];
        // No mark price is passed, because this answer reads the account and not the catalog.
        const PositionReadout readout(position, std::nullopt, true);
        const std::string side = readout.side == PositionReadout::Side::long_    ? Text::Common::long2()
                                 : readout.side == PositionReadout::Side::short_ ? Text::Common::short2()
                                                                                 : Text::Common::directionUnavailable();
        const std::string leverage = std::to_string(position.leverage.value);
        // The venue's own text is shown, but only when the readout could make a size of it.
        const std::string size = readout.size ? OutsideText::name(position.szi) : Text::Common::unavailable();
        const std::string pnl = Format::signedMoney(preferences_, readout.pnl);
        const std::string coin = OutsideText::name(position.coin);
        const std::array<TextArgument, 5> arguments{TextArgument(coin), TextArgument(side), TextArgument(leverage),
                                                    TextArgument(size), TextArgument(pnl)};
        lines.push_back(keyed(catalog_, "agentService.quantityUnrealizedPnl", arguments));
    }

    auto reply = baseReply(ask.question, ask.owner);
    reply.answer =
        n == 0 ? Text::AgentService::noPerpetualPositionsWereReturnedForTheRequestedScope() : joined(lines, "\n");
    reply.metrics = {{Text::Common::positionCount(), std::to_string(n)}};
    // A single position is attached to the reply. With several, none is, as nothing says which one
    // is meant.
    if (n == 1) reply.position = *kept.front();
    co_return reply;
}

Task<AgentReply> AgentResponder::balances(const Ask& ask) const {
    const std::string& owner = requireOwner(ask.owner);
    // Started together, awaited in this order; the first failure cancels and joins the others.
    auto pending = whenAllInOrder([this, &owner]() { return reading_->account(owner); },
                                  [this, &owner]() { return reading_->spotBalances(owner); },
                                  [this, &owner]() { return reading_->accountMode(owner); });
    const auto [state, spot, mode] = co_await std::move(pending);

    // The venue writes amounts as it keeps them ("25000.0"); the answer writes them in the trader's style.
    const NumberDisplay display{preferences_.selection()};
    // Missing text gives the dash, and text that is not a number is shown as it came, after
    // bounding. Bounding comes first, so the parser does not see text of unlimited length.
    const auto amountShown = [&](std::optional<std::string_view> text) -> std::string {
        if (!text) return std::string(kDash);
        std::string bounded = OutsideText::name(*text);
        const std::optional<Decimal> value = Decimal::parse(bounded);
        return value && !value->isNaN() ? display.decimal(*value, {0, 38}) : bounded;
    };
    std::vector<std::string> lines;
    for (const auto& entry : spot["balances"].array()) {
        // The total is read twice: as a double to test for zero, and further down as text for the
        // figure, so its digits do not pass through a double.
        const auto total = entry["total"].double_();
        if (!total || *total == 0) continue;
        // Tested after the zero check, so empty balances use up none of the eight lines: three
        // zero entries followed by nine others still give eight lines.
        if (lines.size() == 8) break;
        const auto coin = entry["coin"].string();
        const auto token = entry["token"].int64();
        const auto totalText = entry["total"].string();
        const auto hold = entry["hold"].string();
        const std::string coinText = coin ? OutsideText::name(*coin) : Text::Common::token();
        // The token number is shown beside the coin name; a question mark stands for a missing
        // one.
        const std::string tokenText = token ? std::to_string(*token) : "?";
        const std::string totalShown = amountShown(totalText);
        const std::string holdShown = amountShown(hold);
        const std::array<TextArgument, 4> arguments{TextArgument(coinText), TextArgument(tokenText),
                                                    TextArgument(totalShown), TextArgument(holdShown)};
        lines.push_back(keyed(catalog_, "agentService.totalOnHold", arguments));
    }
    // The mode is expected to be a bare JSON string. Any other shape is worded as unknown and
    // handled like separate balances.
    const auto modeText = mode.string();
    const bool unified = modeText && (*modeText == "unifiedAccount" || *modeText == "portfolioMargin");

    auto reply = baseReply(ask.question, ask.owner);
    reply.answer = Text::AgentService::accountBalanceMode(
        modeText ? OutsideText::name(*modeText) : Text::Common::unknown(),
        unified ? Text::AgentService::forUnifiedOrPortfolioMarginAccountsUseSpotBalancesAs()
                : Text::AgentService::perpetualAndSpotBalancesAreShownSeparately(),
        lines.empty() ? Text::AgentService::noNonzeroSpotBalancesWereReturned() : "\n" + joined(lines, "\n"));
    // In these modes the answer points to the spot balances, so the perpetual margin figures are
    // left out and the number of open positions takes their place.
    if (unified) {
        // Follows the same rule as the positions answer, so a position with an unreadable quantity
        // is counted too.
        const auto count = std::count_if(state.assetPositions.begin(), state.assetPositions.end(),
                                         [](const auto& entry) { return hasSize(entry.position); });
        reply.metrics = {{Text::Common::positionCount(), std::to_string(count)}};
    } else {
        reply.metrics = {
            {Text::Common::perpAccountValue(), Format::number(preferences_, state.marginSummary.accountValue)},
            {Text::Common::marginUsed(), Format::number(preferences_, state.marginSummary.totalMarginUsed)},
            {Text::Common::withdrawableUsdc(), OutsideText::name(state.withdrawable)},
        };
    }
    co_return reply;
}

}  // namespace veltrane
