/*
 * Keeps an order-book column in step with its market data by rebuilding its whole state in one
 * function, refresh(). Change notices, resizing, showing and environment changes call it directly,
 * while clicks alter a member first and queue it through scheduleRefresh(). Each pass derives its
 * values into a local Derived, hands them to the toolbar, picker and current surface, stores them
 * in derived_, and then compares the read identity with the reader's. A different identity goes to
 * restartReading(), which binds and configures the model and may start the poll timer. Finished
 * reads come back as a change notice from the model, which leads to refresh() again.
 */
#include "VeltraneApp/book/L4InlineBookView.h"

#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "VeltraneApp/book/BookToolbar.h"
#include "VeltraneApp/book/L4BookModePicker.h"
#include "VeltraneApp/book/L4OrdersSurface.h"
#include "VeltraneApp/marketdata/MarketBookGate.h"
#include "VeltraneApp/marketdata/MarketDataRequests.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

namespace {

using Side = L4OrderIdentity::Side;

constexpr int pollMilliseconds = 16;

// One read of the loop; nothing when the view (and its model) went away before the task began.
Task<void> readOnce(QPointer<L4VisibleOrdersModel> weak, L4VisibleOrdersRequest request) {
    // The coroutine takes both arguments by value, so they live in its own frame and it needs
    // neither the view nor the lambda that spawned it.
    if (!weak) co_return;
    co_await weak->refresh(std::move(request));
}

} // namespace

// What the last redraw worked out.
struct L4InlineBookView::Derived {
    std::optional<L4VisibleOrdersContext> context;
    // Whole rows that fit, 0 to 20. The surface gets this number as it is, while the request asks
    // for at least 1.
    std::int64_t rowLimit = 0;
    double availableHeight = 0;
    std::optional<L4DisplayedLevel> expandedLevel;
    // Empty when there is nothing to read: no context, or depth mode without an expanded level
    // that has a positive price.
    std::optional<L4VisibleOrdersRequest> request;
    bool depthUsable = false;
    bool ordersUsable = false;
    std::set<std::uint64_t> accountOrderIDs;
};

// The read loop of one read identity.
struct L4InlineBookView::Reader {
    std::optional<ReadIdentity> identity;
    bool running = false;
    // Makes the first pass of a loop read even if the model reports that its snapshot is current.
    bool forceRefresh = true;
    double availableHeight = 0;
    std::optional<TaskHandle> read;
};

L4InlineBookView::L4InlineBookView(const BookPieces& pieces, const NumberFormattingPreferences& numbers,
                                   Options options, QWidget* parent)
    : QWidget(parent), pieces_(pieces), numbers_(numbers), options_(std::move(options)),
      derived_(std::make_unique<Derived>()), reader_(std::make_unique<Reader>()) {
    if (!options_.main) options_.main = MainExecutor::main();
    // The model's loader captures the service's address instead of the view, so a read never
    // reaches back into this widget.
    MarketDataRequests* service = &pieces_.marketRequests;
    model_ = std::make_unique<L4VisibleOrdersModel>(
        [service](L4VisibleOrdersRequest request) { return service->visibleOrders(std::move(request)); },
        options_.frames ? *options_.frames : FrameChanges::main());

    const BookViewEnvironment& environment = options_.environment;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    toolbar_ = new BookToolbar(environment, numbers_, this);
    picker_ = new L4BookModePicker(mode_, environment.scale, this);
    picker_->onMode = [this](L4BookDisplayMode mode) { setMode(mode); };
    depth_ = new L4DepthSurface(environment, numbers_, options_.uptime, this);
    orders_ = new L4OrdersSurface(environment, numbers_, this);
    stack->addWidget(toolbar_);
    stack->addWidget(picker_);
    stack->addWidget(depth_, 1);
    stack->addWidget(orders_, 1);
    orders_->hide();

    poll_ = new QTimer(this);
    poll_->setTimerType(Qt::PreciseTimer);
    poll_->setInterval(pollMilliseconds);
    QObject::connect(poll_, &QTimer::timeout, this, [this] { pollOnce(); });

    // The model is one of the four sources, so a snapshot that arrives redraws the view by the
    // same route as a change of the gate or the account.
    for (ChangeNotifier* notifier : {&pieces_.bookGate.notifier(), &pieces_.changes,
                                     &pieces_.accountChanges, static_cast<ChangeNotifier*>(model_.get())}) {
        QObject::connect(notifier, &ChangeNotifier::changed, this, [this] { refresh(); });
    }
}

L4InlineBookView::~L4InlineBookView() {
    // The timer and the pending read stop before the model is unbound, so no pass can start on it
    // during teardown.
    stopReading();
    model_->bind(std::nullopt);
}

void L4InlineBookView::setQuoteUnits(bool quoteUnits) {
    // The toolbar's toggle has already changed the flag when it calls onQuoteUnits, so an owner
    // that echoes the value back ends here and causes no second redraw.
    if (quoteUnits_ == quoteUnits) return;
    quoteUnits_ = quoteUnits;
    scheduleRefresh();
}

void L4InlineBookView::setEnvironment(BookViewEnvironment environment) {
    // The stored environment is replaced before refresh() runs, because refresh() takes the scale
    // and activity from it. A change of activity thereby alters the read identity and starts or
    // stops the loop.
    options_.environment = environment;
    toolbar_->setEnvironment(environment);
    picker_->applyWorkspaceTextScale(environment.scale);
    depth_->setEnvironment(environment);
    orders_->setEnvironment(environment);
    refresh();
}

void L4InlineBookView::applyWorkspaceTextScale(double scale) {
    BookViewEnvironment environment = options_.environment;
    environment.scale = scale;
    setEnvironment(environment);
}

double L4InlineBookView::availableHeight(double height, double scale) {
    // The reserved strip grows with the text: a height of 500 leaves 435 at scale 1 and 422 at
    // scale 1.2. Negative and non-finite results become 0.
    const double available = height - reservedHeight * scale;
    return std::isfinite(available) && available > 0 ? available : 0;
}

std::int64_t L4InlineBookView::rowLimit(double height, double scale) {
    // At scale 1 a height of 500 gives (435 - 68) / 88 = 4.17, so 4 rows. A height of 200 gives
    // 0.76, so 0 rows. A scale of 0 divides by zero, and the finiteness test turns that into 0
    // before the cast to an integer.
    const double q = (availableHeight(height, scale) - minimumReadHeight * scale) / (orderRowSpace * scale);
    if (!std::isfinite(q) || q < 0) return 0;
    return std::min<std::int64_t>(20, static_cast<std::int64_t>(q));
}

std::optional<L4DisplayedLevel> L4InlineBookView::expandedLevel() const { return derived_->expandedLevel; }
std::optional<L4VisibleOrdersRequest> L4InlineBookView::request() const { return derived_->request; }
std::int64_t L4InlineBookView::rowLimit() const { return derived_->rowLimit; }
bool L4InlineBookView::depthUsable() const { return derived_->depthUsable; }
bool L4InlineBookView::ordersUsable() const { return derived_->ordersUsable; }
std::set<std::uint64_t> L4InlineBookView::accountOrderIDs() const { return derived_->accountOrderIDs; }

void L4InlineBookView::scheduleRefresh() {
    // Several actions in one event share a single queued redraw.
    if (refreshScheduled_) return;
    refreshScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the redraw, so a change made while refresh() runs can queue another one.
        refreshScheduled_ = false;
        refresh();
    });
}

void L4InlineBookView::refresh() {
    MarketBookGate& gate = pieces_.bookGate;
    const MarketDirectory& directory = pieces_.marketDirectory;
    const double s = options_.environment.scale;
    const bool active = options_.environment.active;
    Derived next;

    // A new connection or market forgets the expansion and the highlighted owner.
    next.context = gate.visibleOrdersContext();
    // The first pass has no earlier context to compare with. Without the flag, a level or owner
    // chosen before it would be thrown away.
    if (!firstDisplay_ && !(next.context == lastContext_)) {
        expandedSelection_.reset();
        selectedWallet_.reset();
    }
    lastContext_ = next.context;

    // Evaluated anew at each use, since the block below may drop the selection halfway through the
    // pass. A selection made under another context counts as none.
    const auto expandedOf = [&] {
        if (expandedSelection_ && next.context && expandedSelection_->context == *next.context) {
            return std::optional<L4DisplayedLevel>(expandedSelection_->level);
        }
        return std::optional<L4DisplayedLevel>();
    };
    // A snapshot read under another context is treated as absent, so orders of an earlier
    // connection are not drawn over the present one.
    const auto matchedSnapshot = [&]() -> const L4VisibleOrdersSnapshot* {
        const auto& snapshot = model_->snapshot();
        if (snapshot && next.context && snapshot->context == *next.context) return &*snapshot;
        return nullptr;
    };
    const auto l4Display = gate.l4DisplaySnapshot();
    // With a level expanded, the ladder is drawn from the snapshot's own book and stamp, so the
    // levels and the orders listed under them come from the same read. Otherwise, or until such a
    // snapshot exists, the gate's display book is used.
    const auto displayed = [&](const std::optional<L4DisplayedLevel>& expanded)
        -> std::pair<std::optional<OrderBook>, std::optional<MarketDataStamp>> {
        if (mode_ == L4BookDisplayMode::depth && expanded) {
            if (const auto* matched = matchedSnapshot()) return {matched->book, matched->stamp};
        }
        if (l4Display) return {l4Display->book, l4Display->stamp};
        return {std::nullopt, std::nullopt};
    };

    // The displayed book changed: the expansion stays only while its price is still on its side.
    {
        const auto expanded = expandedOf();
        const auto book = displayed(expanded).first;
        // A missing book says nothing about the level, so the expansion is kept until a book
        // arrives that can be searched.
        if (!firstDisplay_ && !(book == lastDisplayedBook_) && expanded && book) {
            const auto levels = expanded->side == Side::bid ? book->bids() : book->asks();
            const bool stays = std::any_of(levels.begin(), levels.end(), [&](const BookLevel& level) {
                // Prices are compared as parsed decimals, and a level whose text does not parse
                // cannot keep the expansion alive.
                const auto price = ReviewDecimal::parseIfValid(level.px);
                return price && *price == expanded->price;
            });
            if (!stays) expandedSelection_.reset();
        }
    }

    next.availableHeight = availableHeight(height(), s);
    next.rowLimit = rowLimit(height(), s);
    next.expandedLevel = expandedOf();
    // Depth mode reads orders only for an expanded level, so past this test the level is present
    // whenever the mode is depth, and the dereference of expandedLevel below relies on that.
    if (next.context && !(mode_ == L4BookDisplayMode::depth && !next.expandedLevel)) {
        // The request carries the row limit, so a resize from 4 to 5 rows changes the read
        // identity, while one that still fits 4 does not. The floor of 1 keeps the request
        // meaningful when no full row fits.
        L4VisibleOrdersRequest request{*next.context, std::max<std::int64_t>(next.rowLimit, 1), mode_, std::nullopt};
        if (mode_ == L4BookDisplayMode::depth) request.expandedLevel = next.expandedLevel;
        if (mode_ == L4BookDisplayMode::orders || next.expandedLevel->price.sign() > 0) next.request = request;
    }
    const L4VisibleOrdersSnapshot* matched = matchedSnapshot();
    // Asked again because the expansion may just have been dropped, which moves the source from
    // the snapshot back to the gate's book.
    const auto [book, stamp] = displayed(next.expandedLevel);
    lastDisplayedBook_ = book;

    const bool base = gate.canInspectL4Orders() && active;
    // An expanded ladder is usable only once a matching snapshot is held and the model is
    // available. A plain ladder needs just the gate and an active window.
    next.depthUsable = base && (!(mode_ == L4BookDisplayMode::depth && next.expandedLevel) ||
                                (matched && !model_->unavailable()));
    next.ordersUsable = base && !model_->unavailable();

    if (next.context) {
        for (const OpenOrder& order : pieces_.accountOrders) {
            // Negative ids are skipped before the cast, since -1 would become 18446744073709551615
            // as an unsigned number.
            if (order.coin == next.context->market().coin() && order.oid >= 0) {
                next.accountOrderIDs.insert(static_cast<std::uint64_t>(order.oid));
            }
        }
    }
    firstDisplay_ = false;

    const std::optional<std::string> issue =
        gate.l4ConnectionIssue() ? std::optional<std::string>(gate.l4ConnectionIssue()->detail()) : std::nullopt;
    std::optional<double> mark;
    if (directory.selected()) {
        // A coin without a fresh mark leaves the mark empty, not zero.
        if (const auto found = directory.freshMarks().find(directory.selected()->coin); found != directory.freshMarks().end()) {
            mark = found->second;
        }
    }
    toolbar_->setInputs(BookToolbar::Inputs{directory.selected(), gate.book(), mark, gate.bookGrouping(),
                                            quoteUnits_, gate.bookQualityCaption(), false},
                        BookToolbar::Actions{[](BookGrouping) {},
                                             [this] {
                                                 quoteUnits_ = !quoteUnits_;
                                                 if (onQuoteUnits) onQuoteUnits(quoteUnits_);
                                                 scheduleRefresh();
                                             }});
    picker_->setMode(mode_);

    const auto selectWallet = [this](const std::string& owner) { this->selectWallet(owner); };
    const auto usePrice = [this](const std::string& price) { this->usePrice(price); };
    if (mode_ == L4BookDisplayMode::depth) {
        orders_->hide();
        depth_->show();
        L4DepthSurface::Inputs inputs;
        inputs.market = directory.selected();
        inputs.book = book;
        inputs.stamp = stamp;
        inputs.expandedLevel = next.expandedLevel;
        // Just after a change of mode the held snapshot may still be of the other kind, so its
        // mode is checked before its level is shown.
        if (matched && matched->mode == L4BookDisplayMode::depth) inputs.preview = matched->expandedLevel;
        inputs.quoteUnits = quoteUnits_;
        inputs.usable = next.depthUsable;
        if (!next.context) inputs.statusDetail = issue;
        inputs.selectedWallet = selectedWallet_;
        inputs.accountOrderIDs = next.accountOrderIDs;
        const bool usable = next.depthUsable;
        depth_->setInputs(std::move(inputs),
                          L4DepthSurface::Actions{
                              [this, usable](const L4DisplayedLevel& level) {
                                  // The level that is already open may be closed even when the
                                  // ladder is not usable. Expanding makes it unusable until the
                                  // matching snapshot arrives, and without this exception the user
                                  // could not collapse the level while waiting.
                                  if (usable || (derived_->expandedLevel && level.side == derived_->expandedLevel->side &&
                                                 level.price == derived_->expandedLevel->price)) {
                                      expandOrCollapse(level);
                                  }
                              },
                              usePrice, [this](const L4DisplayedLevel& level) { inspect(level); }, selectWallet});
    } else {
        depth_->hide();
        orders_->show();
        L4OrdersSurface::Inputs inputs;
        inputs.market = directory.selected();
        if (matched && matched->mode == L4BookDisplayMode::orders) inputs.snapshot = *matched;
        inputs.limit = next.rowLimit;
        inputs.quoteUnits = quoteUnits_;
        inputs.usable = next.ordersUsable;
        if (!matched) inputs.statusDetail = issue;
        inputs.selectedWallet = selectedWallet_;
        inputs.accountOrderIDs = next.accountOrderIDs;
        orders_->setInputs(std::move(inputs),
                           L4OrdersSurface::Actions{usePrice,
                                                    [this](const L4Order& order) {
                                                        inspect(L4DisplayedLevel{order.identity().side(),
                                                                                 order.identity().price()});
                                                    },
                                                    selectWallet});
    }
    *derived_ = std::move(next);

    // Built after derived_ has been replaced, because restartReading() takes the available height
    // from there. Visibility is part of the activity, so a hidden view does not read.
    const ReadIdentity identity{derived_->context, derived_->request, active && isVisible()};
    if (!reader_->identity || !(*reader_->identity == identity)) restartReading(identity);
}

void L4InlineBookView::restartReading(const ReadIdentity& identity) {
    stopReading();
    // Stored before the model is touched, so a refresh() set off by a change notice of the model
    // finds an equal identity and does not restart the loop again.
    reader_->identity = identity;
    reader_->availableHeight = derived_->availableHeight;
    model_->bind(identity.context);
    model_->configure(identity.request);
    const double s = options_.environment.scale;
    // The model stays bound and configured even when no loop starts. At scale 1 the height left
    // must exceed 68, which means a view taller than 133.
    if (!identity.request || !identity.active || !(reader_->availableHeight > minimumReadHeight * s)) return;
    reader_->running = true;
    reader_->forceRefresh = true;
    if (options_.pollsOnTimer) poll_->start();
    // The first pass runs at once instead of waiting for the first tick.
    pollOnce();
}

void L4InlineBookView::stopReading() {
    poll_->stop();
    reader_->running = false;
    if (reader_->read) reader_->read->cancel();
    // Dropping the handle lets the next loop read immediately, without waiting for the cancelled
    // task to finish. Calling this with nothing running does no harm.
    reader_->read.reset();
}

void L4InlineBookView::pollOnce() {
    if (!reader_->running || !reader_->identity || !reader_->identity->request) return;
    // Reads never overlap: the next pass waits for the one in flight.
    if (reader_->read && !reader_->read->isFinished()) return;
    MarketBookGate& gate = pieces_.bookGate;
    if (!gate.canInspectL4Orders()) {
        // The timer keeps running and a pending forced read stays pending, so reading resumes by
        // itself on a later tick once the gate allows it.
        model_->markUnavailable();
        return;
    }
    const auto& provenance = gate.bookProvenance();
    // A book without provenance counts as ordinal 0.
    const std::uint64_t ordinal = provenance ? provenance->stamp.receiptOrdinal() : 0;
    if (reader_->forceRefresh || model_->needsRefresh(ordinal)) {
        // The request is copied into the task, since the reader's identity may be replaced while
        // the read is in flight.
        reader_->read = TaskHandle::spawn(options_.main, [weak = QPointer<L4VisibleOrdersModel>(model_.get()),
                                                          request = *reader_->identity->request]() {
            return readOnce(weak, request);
        });
    }
    reader_->forceRefresh = false;
}

bool L4InlineBookView::reading() const { return reader_->running; }
bool L4InlineBookView::pollTimerActive() const { return poll_->isActive(); }
bool L4InlineBookView::readInFlight() const { return reader_->read && !reader_->read->isFinished(); }

void L4InlineBookView::usePrice(const std::string& price) {
    MarketBookGate& gate = pieces_.bookGate;
    if (!gate.canInspectL4Orders() || model_->unavailable()) return;
    // The clicked price was drawn from the model's context. If the gate has moved on to another
    // one, the click is dropped so that it cannot fill in a price for a different market. Two
    // empty contexts compare equal, hence the separate test below.
    if (!(model_->context() == gate.visibleOrdersContext())) return;
    if (!model_->context()) return;
    pieces_.commands.useBookPrice(price, model_->context()->market().coin());
}

void L4InlineBookView::inspect(const L4DisplayedLevel& level) {
    MarketBookGate& gate = pieces_.bookGate;
    if (!gate.canInspectL4Orders() || model_->unavailable()) return;
    if (!(model_->context() == gate.visibleOrdersContext())) return;
    pieces_.router.inspectBookOrders(level.side, level.price);
}

void L4InlineBookView::selectWallet(const std::string& owner) {
    // A second click on the same owner clears the highlight, and a click on another owner moves
    // it.
    if (selectedWallet_ == owner) {
        selectedWallet_.reset();
    } else {
        selectedWallet_ = owner;
    }
    scheduleRefresh();
}

void L4InlineBookView::expandOrCollapse(const L4DisplayedLevel& level) {
    const auto context = pieces_.bookGate.visibleOrdersContext();
    if (!context) return;
    // Compared with the level last drawn, not with the stored selection, so a click is judged by
    // what the user saw. At most one level is open, since a new one replaces the old.
    const auto& expanded = derived_->expandedLevel;
    if (expanded && expanded->side == level.side && expanded->price == level.price) {
        expandedSelection_.reset();
    } else {
        expandedSelection_ = ExpandedSelection{*context, level};
    }
    scheduleRefresh();
}

void L4InlineBookView::setMode(L4BookDisplayMode mode) {
    if (mode_ == mode) return;
    // The expansion is kept across modes, so a return to depth shows the level again if its price
    // is still on its side.
    mode_ = mode;
    scheduleRefresh();
}

void L4InlineBookView::resizeEvent(QResizeEvent*) { refresh(); }

void L4InlineBookView::showEvent(QShowEvent*) { refresh(); }

void L4InlineBookView::hideEvent(QHideEvent*) {
    // Leaving the screen ends the reading and unbinds the model; showing the view again starts anew.
    stopReading();
    // Without this, showing the view with the same context and request would compare equal and the
    // loop would stay stopped.
    reader_->identity.reset();
    model_->bind(std::nullopt);
}

} // namespace veltrane
