/*
 * Shows either the L4 book or a crossfaded pair of ladders and swaps them when an L4 profile
 * appears or goes. Data is refreshed through follow(), which runs at construction, on each
 * directory notification and after a unit choice made on the ladders or through the setter; it
 * reads the service afresh and hands complete inputs to the views below. The presentation that is
 * not wanted is deleted, not hidden, so its pointer is null until it is built again. Painting
 * leads back up through painted(), which reports a book revision to the gate once.
 */
#include "VeltraneApp/book/BookView.h"

#include <QEvent>
#include <QMetaObject>
#include <QVBoxLayout>

#include <time.h>

#include "VeltraneApp/book/WindowActivation.h"
#include "VeltraneApp/design/MarketCrossfade.h"
#include "VeltraneApp/marketdata/MarketBookGate.h"
#include "VeltraneApp/marketdata/MarketCandles.h"
#include "VeltraneApp/marketdata/MarketDataRequests.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/venue/ReceiptClock.h"

namespace veltrane {

double BookView::monotonicUptime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

BookView::BookView(const BookPieces& pieces, const NumberFormattingPreferences& numbers, Options options,
                   QWidget* parent)
    : QWidget(parent), pieces_(pieces), numbers_(numbers), options_(std::move(options)) {
    setObjectName(QStringLiteral("bookView"));
    // Both defaults go in before follow(), which hands the uptime to the ladders it creates;
    // painted() later calls receiptClock without testing it for empty.
    if (!options_.uptime) options_.uptime = &BookView::monotonicUptime;
    if (!options_.receiptClock) options_.receiptClock = [] { return ReceiptClock::now(); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&pieces_.marketDirectory.notifier(), &ChangeNotifier::changed, this, &BookView::follow);
    follow();
}

BookView::~BookView() = default;

void BookView::setQuoteUnits(bool quoteUnits) {
    if (quoteUnits == quoteUnits_) return;
    quoteUnits_ = quoteUnits;
    follow();
}

void BookView::setEnvironment(BookViewEnvironment environment) {
    if (environment == options_.environment) return;
    // The stored copy is updated first, so that views created later by follow() start in the same
    // environment as those already on screen.
    options_.environment = environment;
    options_.l4.environment = environment;
    if (l4_ != nullptr) l4_->setEnvironment(environment);
    if (crossfade_ != nullptr) {
        crossfade_->setReduceMotion(environment.reduceMotion);
        crossfade_->setSceneActive(environment.active);
    }
    if (live_ != nullptr) live_->setEnvironment(environment);
    if (previous_ != nullptr) previous_->setEnvironment(environment);
}

bool BookView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The base class has handled the event by now, and its result is returned unchanged. Activity
    // travels as a copy of the environment with one field replaced, so a repeated state ends at
    // the comparison in setEnvironment().
    followWindowActivation(*this, *event, [this](bool active) {
        BookViewEnvironment next = options_.environment;
        next.active = active;
        setEnvironment(next);
    });
    return handled;
}

void BookView::applyWorkspaceTextScale(double scale) {
    BookViewEnvironment next = options_.environment;
    next.scale = scale;
    setEnvironment(next);
}

void BookView::follow() {
    // Only the presence of a profile decides, not the state of its connection.
    if (pieces_.bookGate.l4Profile()) {
        showL4();
    } else {
        showLadders();
    }
}

void BookView::showL4() {
    if (crossfade_ != nullptr) {
        // The ladders leave with their flash state.
        delete crossfade_;
        // The ladders were handed to the crossfade, so their pointers are cleared with it;
        // setEnvironment() would otherwise still call into them.
        crossfade_ = nullptr;
        live_ = nullptr;
        previous_ = nullptr;
        // With both revisions empty, ladders that come back report their first paint again, even
        // when the book is still at the revision last reported.
        shownRevision_.reset();
        reportedRevision_.reset();
    }
    if (l4_ == nullptr) {
        L4InlineBookView::Options l4Options = options_.l4;
        l4Options.environment = options_.environment;
        l4_ = new L4InlineBookView(pieces_, numbers_, std::move(l4Options), this);
        // The L4 view made this choice itself, so it is only stored, ready for the ladders when
        // the column changes over.
        l4_->onQuoteUnits = [this](bool quoteUnits) { quoteUnits_ = quoteUnits; };
        layout()->addWidget(l4_);
        l4_->show();
    }
    l4_->setQuoteUnits(quoteUnits_);
}

void BookView::showLadders() {
    if (l4_ != nullptr) {
        delete l4_;
        l4_ = nullptr;
    }
    const MarketDirectory& directory = pieces_.marketDirectory;
    const MarketBookGate& gate = pieces_.bookGate;
    const MarketCandles& candles = pieces_.marketCandles;
    // Built once and reused by later calls, so the live ladder keeps its flash state from book to
    // book. onPainted is set before the ladder is shown, so that its first paint counts too.
    if (crossfade_ == nullptr) {
        crossfade_ = new MarketCrossfade(this);
        crossfade_->setReduceMotion(options_.environment.reduceMotion);
        crossfade_->setSceneActive(options_.environment.active);
        live_ = new BookSurface(options_.environment, numbers_, options_.uptime);
        live_->ladder()->onPainted = [this] { painted(); };
        crossfade_->setIncoming(live_);
        layout()->addWidget(crossfade_);
        crossfade_->show();
    }

    // The toolbar's choices rebuild the toolbar: they apply after the click that made them.
    const auto later = [this] { QMetaObject::invokeMethod(this, &BookView::follow, Qt::QueuedConnection); };
    // The flag flips at once and only the redraw is queued: two quick clicks take it from false to
    // true and back, and both queued calls then show false.
    const auto toggle = [this, later] {
        quoteUnits_ = !quoteUnits_;
        later();
    };

    BookSurface::Inputs live;
    live.market = directory.selected();
    live.book = gate.book();
    if (directory.selected()) {
        const auto& marks = directory.freshMarks();
        if (const auto found = marks.find(directory.selected()->coin); found != marks.end()) live.mark = found->second;
    }
    live.fresh = gate.bookFresh();
    live.usable = gate.canUseBookQuotes();
    live.caption = gate.bookQualityCaption();
    live.grouping = gate.bookGrouping();
    live.quoteUnits = quoteUnits_;
    live.preparedDepth = gate.bookDepth();
    live.allowsGrouping = true;
    BookCommands* commands = &pieces_.commands;
    BookSurface::Actions liveActions;
    liveActions.onPrice = [commands](const std::string& px, const std::string& coin) {
        commands->useBookPrice(px, coin);
    };
    liveActions.onSize = [this](const std::string& sz, const std::string& coin) {
        if (options_.useBookSize) options_.useBookSize(sz, coin);
    };
    liveActions.onGrouping = [this](BookGrouping grouping) {
        QMetaObject::invokeMethod(
            this, [this, grouping] { pieces_.marketRequests.setBookGrouping(grouping); }, Qt::QueuedConnection);
    };
    liveActions.onToggleUnit = toggle;
    // Nothing is reported while there is no book.
    shownRevision_ = gate.book() ? std::optional<std::uint64_t>(gate.bookRevision()) : std::nullopt;
    // The revision above is set before the inputs go down, so a paint they cause finds the new
    // one.
    live_->setInputs(std::move(live), std::move(liveActions));

    const auto& snapshot = candles.previousPresentation();
    const bool marketSwitch = candles.transitionKind() == MarketVisualTransition::Kind::market;
    // The previous ladder takes its book, mark and freshness from the snapshot, but its grouping
    // and unit from the present, so both ladders read alike during the fade.
    if (snapshot) {
        if (previous_ == nullptr) {
            previous_ = new BookSurface(options_.environment, numbers_, options_.uptime);
            crossfade_->setOutgoing(previous_);
        }
        BookSurface::Inputs old;
        old.market = snapshot->market;
        old.book = snapshot->book;
        old.mark = snapshot->mark;
        old.fresh = snapshot->bookWasFresh;
        old.usable = false;
        old.caption = snapshot->market.symbol + L10n::Common::previous();
        old.grouping = gate.bookGrouping();
        old.quoteUnits = quoteUnits_;
        old.allowsGrouping = true;
        BookSurface::Actions none;
        // Handlers that do nothing stand in for empty ones, because calling an empty std::function
        // throws.
        none.onPrice = [](const std::string&, const std::string&) {};
        none.onSize = [](const std::string&, const std::string&) {};
        none.onGrouping = [](BookGrouping) {};
        none.onToggleUnit = [] {};
        previous_->setInputs(std::move(old), std::move(none));
    } else if (previous_ != nullptr) {
        crossfade_->setOutgoing(nullptr);
        previous_ = nullptr;
    }

    const auto& transition = candles.visualTransition();
    MarketCrossfadeInputs inputs;
    inputs.outgoingProgress = transition.outgoingProgress;
    inputs.incomingProgress = transition.bookProgress;
    inputs.incomingReady = gate.book().has_value();
    // A snapshot kept for another kind of transition still fills the previous ladder, but does not
    // ask for it to be shown.
    inputs.showsOutgoing = marketSwitch && snapshot.has_value();
    inputs.stagesIncoming = transition.bookStaged;
    crossfade_->setInputs(inputs);
}

void BookView::painted() {
    // When revision 42 is painted twice, the first paint reports it and the second returns here.
    if (!shownRevision_ || shownRevision_ == reportedRevision_) return;
    MarketBookGate& gate = pieces_.bookGate;
    if (!gate.book()) return;
    // Marked before the call, so that a paint caused by the report is not reported again.
    reportedRevision_ = shownRevision_;
    gate.recordBookViewUpdate(gate.book()->time, options_.receiptClock());
}

} // namespace veltrane
