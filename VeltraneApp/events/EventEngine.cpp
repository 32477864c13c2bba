/*
 * Turns account changes, order results, large-trade batches and liquidation warnings into titles,
 * details and source texts, and passes them to record(), which stores the event, hands it to
 * onRecord and raises the ribbon for a risk event. While a list of account events is consumed,
 * record() only collects, and the feed, the handler and the ribbon are served together at the end.
 * Account events and order results describe the same orders, so their source texts have to be
 * spelled alike in both paths. A sleeping task clears the ribbon, and a generation number tells it
 * whether the ribbon is still its own.
 */
#include "VeltraneApp/events/EventEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QPointer>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/OrderNotificationReadout.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Services.h"

namespace veltrane {

namespace {

// A member of an account event's data that holds a JSON string, bounded as outside text.
std::optional<std::string> textField(const JSONValue& data, std::string_view key) {
    // A member that is not a JSON string gives nothing rather than an empty text, so that each
    // caller can choose its own fallback with value_or.
    const auto text = data[key].string();
    if (!text) return std::nullopt;
    return OutsideText::name(*text);
}

// The pointer refers to an element of `markets` and is good only while that list lives; the
// callers here use it within the same call. Null means the coin is not in the catalog, and the
// readouts are then built without a market.
const Market* firstMarket(const SharedList<Market>& markets, std::string_view coin) {
    for (const Market& market : markets)
        if (market.coin == coin) return &market;
    return nullptr;
}

// A modification's source: the order and its new price and size, which its result and the account
// stream's update of the same order both know, so that the inbox keeps one entry of the two, and two
// modifications of one order (a new size at the same price, say) keep one each.
std::string modifiedSource(std::uint64_t oid, std::string_view price, std::string_view size) {
    // Price and size are read as decimals and written back in one canonical form, so that a
    // different spelling of the same number does not make a second source. Text that is no number,
    // or NaN, is used as bounded outside text instead, which still gives a usable key.
    const auto canonical = [](std::string_view text) {
        const std::optional<Decimal> read = Decimal::parse(text);
        return read && !read->isNaN() ? read->canonicalText() : OutsideText::name(text);
    };
    return "order:" + std::to_string(oid) + ":modified:" + canonical(price) + ":" + canonical(size);
}

} // namespace

// An empty executor or a null clock is replaced here, so the ribbon's task can use both without a
// check. An empty numberStyle stays empty and is handled at each reading.
EventEngine::EventEngine(FrameChanges& frames, Options options)
    : ChangeNotifier(frames),
      main_(options.main ? std::move(options.main) : boost::asio::any_io_executor(MainExecutor::main())),
      clock_(options.clock ? std::move(options.clock) : Clock::system()),
      numberStyle_(std::move(options.numberStyle)) {}

EventEngine::~EventEngine() { cancelCollapse(); }

// Asked anew at each use, so that a changed setting applies to the next event while texts already
// recorded keep the format they were built with.
NumberFormattingStyle EventEngine::numberStyle() const {
    return numberStyle_ ? numberStyle_() : NumberFormattingStyle::commaDot;
}

WorkspaceEvent EventEngine::makeEvent(const std::string& title, const std::string& detail, bool risk,
                                      LocalMessageCategory category, std::optional<std::string> sourceID,
                                      bool allowsSystemNotification, std::optional<boost::uuids::uuid> id) {
    WorkspaceEvent event;
    event.id = id ? *id : randomUUID();
    event.time = std::chrono::system_clock::now();
    event.title = title;
    event.detail = detail;
    event.risk = risk;
    event.category = category;
    // Without a source the event's own identifier stands in, which makes the event unlike any
    // other to a reader that drops repeated sources. Passing a source is therefore what makes two
    // reports of one fact count as one.
    event.sourceID = sourceID ? std::move(*sourceID) : uuidText(event.id);
    event.allowsSystemNotification = allowsSystemNotification;
    return event;
}

void EventEngine::insert(WorkspaceEvent event) {
    events_.modify([&](std::vector<WorkspaceEvent>& events) {
        events.insert(events.begin(), std::move(event));
        // The newest event is at the front, so cutting the list at its end drops the oldest one.
        if (events.size() > kMaximumEvents) events.resize(kMaximumEvents);
    });
}

void EventEngine::record(const std::string& title, const std::string& detail, bool risk,
                         LocalMessageCategory category, std::optional<std::string> sourceID,
                         bool allowsSystemNotification) {
    // An event of a burst takes one of the identifiers read for the whole burst.
    std::optional<boost::uuids::uuid> id;
    // Taking the identifiers from the back is cheap, and their order means nothing. If they should
    // run out, `id` stays empty and makeEvent draws a fresh one.
    if (burst_ != nullptr && !burstIDs_.empty()) {
        id = burstIDs_.back();
        burstIDs_.pop_back();
    }
    WorkspaceEvent event =
        makeEvent(title, detail, risk, category, std::move(sourceID), allowsSystemNotification, id);
    // Within a burst the event goes no further for now: consume() stores it, calls onRecord and
    // raises the ribbon once the whole list has been read.
    if (burst_ != nullptr) {
        burst_->push_back(std::move(event));
        return;
    }
    // The feed gets a copy because the event is still needed below. It is stored before onRecord
    // runs, so a handler that reads events() already finds it there.
    insert(event);
    if (onRecord) onRecord(event);
    if (event.risk) raiseRibbon(event);
}

// Shows the event at once and starts a new task to clear it. For example, at generation 4
// cancelCollapse() moves to 5 and this call takes 6; a second risk event moves on to 7 and 8, so
// the first task, waking with 6, leaves the newer event alone.
void EventEngine::raiseRibbon(const WorkspaceEvent& event) {
    ribbon_.set(event);
    cancelCollapse();
    const std::uint64_t generation = ++ribbonGeneration_;
    // The task holds the engine weakly and the clock by shared ownership, so that it can sleep on
    // while the engine is destroyed and see that on waking.
    QPointer<EventEngine> weak(this);
    std::shared_ptr<Clock> clock = clock_;
    collapseTask_ = std::make_unique<TaskHandle>(TaskHandle::spawn(main_, [weak, clock, generation]() -> Task<void> {
        const auto life = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(kRibbonSeconds));
        co_await clock->sleep(life);
        // A newer risk event or a reset took the ribbon over while this one slept.
        if (!weak || weak->ribbonGeneration_ != generation) co_return;
        weak->ribbon_.set(std::nullopt);
    }));
}

// The generation moves on even when there is no task to cancel. Cancelling alone would not be
// enough: a task whose sleep has already ended could still go on to clear the ribbon, and the
// changed number stops it.
void EventEngine::cancelCollapse() {
    ++ribbonGeneration_;
    if (collapseTask_) collapseTask_->cancel();
    collapseTask_.reset();
}

// A fresh monitor remembers nothing of the previous account, so its positions are judged from the
// start. The ribbon's task is cancelled as well, or it could wake later and clear a warning that
// belongs to the next account.
void EventEngine::resetAccount() {
    riskMonitor_ = PositionRiskMonitor();
    riskCoins_.set({});
    unavailableRiskCoins_.set({});
    ribbon_.set(std::nullopt);
    cancelCollapse();
}

// MARK: Account events

void EventEngine::consume(const std::vector<AccountEvent>& events, const SharedList<OpenOrder>& orders,
                          const SharedList<Market>& markets) {
    // A burst is stored with one change of the feed rather than one insertion at its front per event
    // (each of which would move the whole feed); each event is then handed on in order, as one
    // recorded alone is.
    std::vector<WorkspaceEvent> made;
    // At most one event is made per account event, so this space is enough for the whole burst.
    made.reserve(events.size());
    const auto store = [&] {
        // The burst is closed before any handler runs. A handler that records an event of its own
        // then reaches the feed directly, instead of adding to `made` while it is being walked
        // below. It also keeps burst_ from pointing at a local list after this call.
        burst_ = nullptr;
        burstIDs_.clear();
        if (made.empty()) return;
        events_.modify([&](std::vector<WorkspaceEvent>& feed) {
            // The new length of the feed. With 3 events made and 199 in the feed it is min(200,
            // 202) = 200: the 3 new ones and the 197 newest of the old, so the last 2 fall off.
            const std::size_t kept = std::min(kMaximumEvents, made.size() + feed.size());
            std::vector<WorkspaceEvent> next;
            next.reserve(kept);
            // `made` is in the order of recording, oldest first, while the feed is newest first,
            // hence the walk from the back. A burst longer than the feed's limit keeps its latest
            // events only.
            for (auto event = made.rbegin(); event != made.rend() && next.size() < kept; ++event)
                next.push_back(*event);
            for (auto& older : feed) {
                if (next.size() == kept) break;
                next.push_back(std::move(older));
            }
            feed = std::move(next);
        });
        // Every event made is handed on, including those a very long burst pushed out of the feed.
        // The handler runs after the whole burst is stored, and if several are risk events the
        // last one stays on the ribbon.
        for (const WorkspaceEvent& event : made) {
            if (onRecord) onRecord(event);
            if (event.risk) raiseRibbon(event);
        }
    };
    // Drawn before burst_ is set, so that a failure here leaves the engine outside a burst and
    // record() working as usual.
    burstIDs_ = randomUUIDs(events.size());
    burst_ = &made;
    try {
        for (const AccountEvent& event : events) recordAccountEvent(event, orders, markets);
    } catch (...) {
        // What was made before the failure is kept, as it was when each event was stored alone.
        store();
        throw;
    }
    store();
}

// Records exactly one event for each kind handled. Position and leverage changes carry no source
// and so are always news; the other kinds use the account event's own id, or for an open order a
// text shared with recordOrderResult().
void EventEngine::recordAccountEvent(const AccountEvent& event, const SharedList<OpenOrder>& orders,
                                     const SharedList<Market>& markets) {
    const JSONValue& data = event.data;
    const std::optional<std::string_view> rawCoin = data["coin"].string();
    // The bounded name is for showing. Lookups of orders and markets below use rawCoin, since a
    // shortened name might no longer match.
    const std::string coin = rawCoin ? OutsideText::name(*rawCoin) : L10n::Common::account();
    const std::string ownID = OutsideText::message(event.id);
    switch (event.kind) {
    case AccountEventKind::position:
        record(L10n::Services::positionChanged(coin),
               textField(data, "before").value_or("0") + " → " + textField(data, "size").value_or("0"), false,
               LocalMessageCategory::activity, std::nullopt, true);
        return;
    case AccountEventKind::leverage: {
        const std::int64_t value = data["value"].int64().value_or(0);
        record(L10n::Services::leverageChanged(coin),
               std::to_string(value) + "× · " + textField(data, "type").value_or(""), false,
               LocalMessageCategory::activity, std::nullopt, true);
        return;
    }
    case AccountEventKind::order: {
        const std::string status = textField(data, "status").value_or(L10n::Common::updated());
        const std::optional<std::int64_t> oid = data["oid"].int64();
        const bool open = status == "open";
        std::optional<std::string> readout;
        // The coin must match as well as the id before an open order's terms are taken for the
        // readout.
        if (oid && rawCoin) {
            const auto found = std::find_if(orders.begin(), orders.end(), [&](const OpenOrder& order) {
                return order.oid == *oid && order.coin == *rawCoin;
            });
            if (found != orders.end()) {
                readout = OrderNotificationReadout::open(*found, firstMarket(markets, *rawCoin), numberStyle());
            }
        }
        if (!readout && oid && rawCoin) {
            // An ended order has left the open list, and a new one may not be in it yet; its event
            // carries what it is.
            OpenOrder carried;
            // Only these five fields are known from the event; the rest of the order keeps its
            // defaults. A side, size or price that is missing becomes empty text.
            carried.coin = std::string(*rawCoin);
            carried.oid = *oid;
            carried.side = std::string(data["side"].string().value_or(""));
            carried.sz = std::string(data["sz"].string().value_or(""));
            carried.limitPx = std::string(data["limitPx"].string().value_or(""));
            readout = OrderNotificationReadout::open(carried, firstMarket(markets, *rawCoin), numberStyle());
        }
        // An open order whose terms changed under the same id was modified, not placed.
        const bool modified = open && oid && *oid >= 0 && data["modified"].bool_().value_or(false);
        const std::string title = modified ? L10n::Services::orderModified()
                                  : open   ? L10n::Services::orderPlaced()
                                           : L10n::Services::order(coin);
        std::string detail;
        // The title already says that the order was placed or modified, so the status is added
        // only for an order that is no longer open.
        if (open && readout) {
            detail = *readout;
        } else if (readout) {
            detail = *readout + " · " + status;
        } else {
            // With no order id or no coin there is nothing to describe, so the detail falls back
            // to the id and the status; a missing id is shown as #0.
            detail = "#" + std::to_string(oid.value_or(0)) + " · " + status;
        }
        // A filled order makes no desktop notification here, because the fill itself arrives as an
        // event of its own that does. A reduce-only cancellation is also kept to the feed.
        const bool filled = status == "filled";
        std::string source = ownID;
        if (modified) {
            // The cast cannot turn a negative id into a huge one, because `modified` is true only
            // for an id of 0 or more.
            source = modifiedSource(static_cast<std::uint64_t>(*oid), data["limitPx"].string().value_or(""),
                                    data["sz"].string().value_or(""));
        } else if (open && oid) {
            // Has to be the same text as recordOrderResult() gives a resting order, so that the
            // submission's answer and the account stream's report share one inbox entry, whichever
            // comes first.
            source = "order:" + std::to_string(*oid) + ":open";
        }
        record(title, detail, false, filled ? LocalMessageCategory::activity : LocalMessageCategory::orders,
               std::move(source), !filled && status != "reduceOnlyCanceled");
        return;
    }
    case AccountEventKind::fill:
        record(L10n::Services::orderFilled(),
               OrderNotificationReadout::fill(data, rawCoin ? firstMarket(markets, *rawCoin) : nullptr, numberStyle()), false,
               LocalMessageCategory::trades, ownID, true);
        return;
    case AccountEventKind::funding: {
        const auto usdc = data["usdc"].string();
        // An amount that is missing or does not parse is shown as the unavailable figure; a zero
        // would read as a real settlement.
        const std::optional<double> amount = usdc ? parseDouble(*usdc) : std::nullopt;
        const std::string figure =
            amount ? NumberDisplay{numberStyle()}.price(*amount) : std::string(kUnavailableFigure);
        record(L10n::Services::fundingSettled(coin), figure + " USDC", false, LocalMessageCategory::funding, ownID,
               true);
        return;
    }
    case AccountEventKind::balance:
        record(L10n::Services::balanceChanged(coin), textField(data, "total").value_or(L10n::Common::updated()),
               false, LocalMessageCategory::activity, ownID, false);
        return;
    case AccountEventKind::ledger: {
        // The amount is taken from "amount", then from "usdc", and the token is USDC unless named.
        // An event with only usdc "25" therefore reads "25 USDC".
        std::optional<std::string> amount = textField(data, "amount");
        if (!amount) amount = textField(data, "usdc");
        record(L10n::Services::account(textField(data, "type").value_or(L10n::Common::update())),
               amount.value_or("") + " " + textField(data, "token").value_or("USDC"), false,
               LocalMessageCategory::funding, ownID, true);
        return;
    }
    // Of the account events this is the one recorded as a risk, so it is the one that raises the
    // ribbon.
    case AccountEventKind::liquidation:
        record(L10n::Common::accountLiquidation(), L10n::Services::reviewPositionsAndAccountLog(), true,
               LocalMessageCategory::risk, ownID, true);
        return;
    }
}

// MARK: Order results

void EventEngine::recordOrderResult(const ExecutionPhase& phase, const std::string& coin,
                                    const std::optional<std::string>& detail, const std::string& operationID,
                                    const std::optional<OrderIntent>& intent) {
    using Case = ExecutionPhase::Case;
    const std::string shown = detail.value_or(phase.title());
    // Without the venue's id the operation stands in, so that two orders never share an inbox entry.
    const bool hasOrderID = (phase.kind == Case::resting || phase.kind == Case::triggered) && phase.oid != 0;
    // For order 81 the key is "81", which the account stream knows too. With an id of 0, or in
    // another phase, it is the operation id, which only this submission knows.
    const std::string orderKey = hasOrderID ? std::to_string(phase.oid) : operationID;
    switch (phase.kind) {
    case Case::resting: {
        const std::string submitted = intent ? OrderNotificationReadout::submitted(*intent, numberStyle()) : shown;
        if (phase.modified) {
            // The modified order keeps its id and was open before: its new terms are news of their
            // own, one per modification.
            record(L10n::Services::orderModified(), submitted, false, LocalMessageCategory::orders,
                   intent && hasOrderID ? modifiedSource(phase.oid, intent->price, intent->size)
                                        : "order:" + orderKey + ":modified:" + operationID,
                   true);
            return;
        }
        // With the venue's id this is the source the account stream uses for the same open order.
        // The two spellings have to be changed together.
        record(L10n::Services::orderPlaced(), submitted, false, LocalMessageCategory::orders,
               "order:" + orderKey + ":open", true);
        return;
    }
    // Recorded as accepted and without a desktop notification: the trades themselves come through
    // the account's fill events, which do notify.
    case Case::filled:
        record(L10n::Services::orderAccepted(coin), shown, false, LocalMessageCategory::orders,
               "order:" + operationID + ":accepted", false);
        return;
    case Case::triggered:
        record(L10n::Services::triggerActivated(coin), shown, false, LocalMessageCategory::orders,
               "order:" + orderKey + ":triggered", true);
        return;
    case Case::failed:
        record(L10n::Services::orderRejected(coin), shown, false, LocalMessageCategory::orders,
               "order:" + operationID + ":rejected", true);
        return;
    // settleOrderResult() builds this same source again to withdraw the notification, so the
    // suffix has to stay equal in both places.
    case Case::unknown:
        record(L10n::Services::orderNeedsVerification(coin), shown, false, LocalMessageCategory::orders,
               "order:" + operationID + ":unknown", true);
        return;
    // The phases that record nothing are listed rather than caught by a default, so that a
    // compiler that checks switches can point out a newly added phase.
    case Case::idle:
    case Case::checking:
    case Case::wallet:
    case Case::signing:
    case Case::submitting:
    case Case::canceled:
    case Case::leverageUpdated:
    case Case::leverageUnverified: return;
    }
}

void EventEngine::settleOrderResult(const ExecutionPhase& phase, const std::string& coin,
                                    const std::optional<std::string>& detail, const std::string& operationID,
                                    const std::optional<OrderIntent>& intent) {
    // Withdrawn before the outcome is recorded, and also when the phase records nothing, so that
    // the request to verify does not stay on the desktop after the order is settled.
    if (onWithdraw) onWithdraw("order:" + operationID + ":unknown");
    recordOrderResult(phase, coin, detail, operationID, intent);
}

// MARK: Large trades

std::string EventEngine::moneyText(std::optional<double> notional, NumberFormattingStyle style) {
    // The largest unit that fits is chosen first and the amount divided by it: 2,500,000 is under
    // 1e9 but not under 1e6, becomes 2.5 with "M" and reads "$2.5M" in the comma-dot style.
    // Amounts under 1,000 keep no suffix.
    if (!notional) return L10n::Common::notionalUnavailable();
    double value = *notional;
    std::string suffix;
    if (value >= 1e9) {
        value /= 1e9;
        suffix = "B";
    } else if (value >= 1e6) {
        value /= 1e6;
        suffix = "M";
    } else if (value >= 1e3) {
        value /= 1e3;
        suffix = "K";
    }
    return "$" + NumberDisplay{style}.number(value, {0, 1}) + suffix;
}

std::string EventEngine::averagePriceText(double average, NumberFormattingStyle style) {
    // Small prices get enough digits to stay readable. For 0.00012, -log10 is about 3.92, which
    // rounds up to 4, and 4 more make 8 digits; for 0.5 the sum is 5 and is raised to 6. The value
    // must be finite and above zero, which consume() checks, since the logarithm of zero has no
    // integer value.
    const int digits = average >= 1 ? 2 : std::clamp(static_cast<int>(std::ceil(-std::log10(average))) + 4, 6, 324);
    return NumberDisplay{style}.number(average, {0, digits});
}

void EventEngine::consume(const NotificationTradeBatch& batch, const std::string& symbol) {
    const NumberFormattingStyle style = numberStyle();
    std::string detail = OutsideText::name(symbol) + " · " + moneyText(batch.notional, style);
    if (batch.tradeCount == 1) {
        // A single trade has an exact price, so it is shown from its decimal text and not from a
        // division of doubles, which could add rounding digits.
        const std::optional<Decimal> price = Decimal::parse(batch.largest.px);
        const std::string priceText = !price || price->isNaN() ? std::string(kUnavailableFigure)
                                                               : NumberDisplay{style}.significant(*price, {1, 38});
        detail += L10n::Services::at(priceText);
    } else {
        // Notional over quantity is the average weighted by size: 300,000 over 3 gives 100,000. A
        // missing or zero quantity, or a quotient that is not finite and positive, leaves the
        // price out.
        if (batch.notional && batch.quantity && *batch.quantity > 0) {
            const double average = *batch.notional / *batch.quantity;
            if (std::isfinite(average) && average > 0) detail += L10n::Services::at(averagePriceText(average, style));
        }
        if (batch.tradeCount > 1) {
            detail += L10n::Services::trades(batch.tradeCount);
            std::vector<std::string> phrases;
            if (batch.buyCount >= 1) phrases.push_back(L10n::Services::buys(batch.buyCount));
            if (batch.sellCount > 0) phrases.push_back(L10n::Services::sells(batch.sellCount));
            if (!phrases.empty()) {
                detail += " · " + phrases.front();
                for (std::size_t i = 1; i < phrases.size(); ++i) detail += " / " + phrases[i];
            }
        }
    }
    // Added for single trades and for groups alike, since either may come from a batch that did
    // not hold everything.
    if (batch.capacityLimited) detail += L10n::Common::limitedTradeCoverage();

    std::string prefix;
    // A green circle stands for buys and a red one for sells; a batch with both shows both, and
    // one with neither count leaves the title without a prefix.
    if (batch.buyCount >= 1) prefix += "\U0001F7E2";
    if (batch.sellCount >= 1) prefix += "\U0001F534";
    const std::string text =
        batch.tradeCount == 1
            ? L10n::Services::large(batch.buyCount == 1 ? L10n::Common::buy3() : L10n::Common::sell3())
            : L10n::Common::largeTrades();
    record(prefix.empty() ? text : prefix + " " + text, detail, false, LocalMessageCategory::market, std::nullopt,
           true);
}

// MARK: Liquidation distance

void EventEngine::evaluate(const std::unordered_map<std::string, double>& freshMarks, const AccountService& account) {
    // Positions count as fresh only when an account state exists at all, so positions of an
    // account not yet loaded are not judged as current.
    evaluate(account.positions(), freshMarks, account.state().has_value() && account.positionDataFresh());
}

void EventEngine::evaluate(const std::vector<Position>& positions, const std::unordered_map<std::string, double>& marks,
                           bool accountFresh) {
    // The monitor keeps its memory between calls and returns only the new warnings. The update has
    // to come before atRisk() and unavailable() are read below, which then describe this same
    // round.
    const std::vector<PositionRiskWarning> warnings = riskMonitor_.update(positions, marks, accountFresh);
    const NumberDisplay display{numberStyle()};
    for (const PositionRiskWarning& warning : warnings) {
        // Past the liquidation price the distance turns negative, which reads as no distance at all.
        const std::string detail = warning.distance < 0
                                       ? L10n::Services::markPriceHasPassedTheLiquidationPrice()
                                       : L10n::Services::fromLiquidation(display.number(warning.distance, {1, 1}));
        // No source is given, so a position that leaves the band and enters it again is reported
        // as a new event.
        record(L10n::Services::liquidationRisk(OutsideText::name(warning.coin)), detail, true,
               LocalMessageCategory::risk, std::nullopt, true);
    }
    // Marks arrive often while the sets seldom change. Comparing first means that only a real
    // difference is published to the views.
    if (*riskCoins_ != riskMonitor_.atRisk()) riskCoins_.setChanged(riskMonitor_.atRisk());
    if (*unavailableRiskCoins_ != riskMonitor_.unavailable()) unavailableRiskCoins_.setChanged(riskMonitor_.unavailable());
}

} // namespace veltrane
