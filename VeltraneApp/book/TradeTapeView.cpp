/*
 * Builds one or two tape surfaces inside a crossfade and refills them from the market data
 * sources. The constructor makes the incoming surface and connects the tape's change notifier to
 * follow, which reads the selection, trades, status and candles afresh on each call and pushes
 * them down. The outgoing surface is made when follow first finds a snapshot of the previous
 * market and dropped when it finds none. Scale, reduced motion and window activity all pass
 * through setEnvironment, which keeps the crossfade and both surfaces in step.
 */
#include "VeltraneApp/book/TradeTapeView.h"

#include <QEvent>
#include <QTimeZone>
#include <QVBoxLayout>

#include "VeltraneApp/book/TradeTapeSurface.h"
#include "VeltraneApp/book/WindowActivation.h"
#include "VeltraneApp/design/MarketCrossfade.h"
#include "VeltraneApp/marketdata/MarketCandles.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/marketdata/MarketStreamStatus.h"
#include "VeltraneApp/marketdata/MarketTape.h"
#include "VeltraneApp/shell/ConnectionStateText.h"
#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

TradeTapeView::TradeTapeView(Sources sources, const NumberFormattingPreferences& numbers, Options options,
                             QWidget* parent)
    : QWidget(parent), sources_(sources), numbers_(numbers), options_(std::move(options)) {
    setObjectName(QStringLiteral("tradeTapeView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    crossfade_ = new MarketCrossfade(this);
    // The crossfade is told here because setEnvironment returns early for an environment equal to
    // the stored one.
    crossfade_->setReduceMotion(options_.environment.reduceMotion);
    crossfade_->setSceneActive(options_.environment.active);
    layout->addWidget(crossfade_);
    current_ = makeSurface();
    crossfade_->setIncoming(current_);
    connect(&sources_.tape.notifier(), &ChangeNotifier::changed, this, &TradeTapeView::follow);
    // Fills the tape now rather than at the next change.
    follow();
}

TradeTapeView::~TradeTapeView() = default;

std::shared_ptr<const ChartDateFormat> TradeTapeView::dates() const {
    // A surface keeps the zone it was made with, as only makeSurface calls this.
    const std::string zone =
        options_.zone.empty() ? QTimeZone::systemTimeZoneId().toStdString() : options_.zone;
    return ChartDateFormat::shared("en_GB", zone);
}

TradeTapeSurface* TradeTapeView::makeSurface() {
    auto* surface = new TradeTapeSurface(options_.environment, numbers_, dates());
    // The handler is looked up when a link opens; without one the link does nothing.
    surface->rows()->openURL = [this](const QUrl& url) {
        if (options_.openURL) options_.openURL(url);
    };
    return surface;
}

void TradeTapeView::setEnvironment(BookViewEnvironment environment) {
    if (environment == options_.environment) return;
    // Stored before anything is passed on, so that a previous surface made later starts with the
    // same settings.
    options_.environment = environment;
    crossfade_->setReduceMotion(environment.reduceMotion);
    crossfade_->setSceneActive(environment.active);
    current_->setEnvironment(environment);
    if (previous_ != nullptr) previous_->setEnvironment(environment);
}

void TradeTapeView::setReduceMotion(bool reduceMotion) {
    BookViewEnvironment next = options_.environment;
    next.reduceMotion = reduceMotion;
    setEnvironment(next);
}

bool TradeTapeView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    followWindowActivation(*this, *event, [this](bool active) {
        // This runs after the event, so it copies the environment as it is then and keeps a scale
        // set in between.
        BookViewEnvironment next = options_.environment;
        next.active = active;
        setEnvironment(next);
    });
    return handled;
}

void TradeTapeView::applyWorkspaceTextScale(double scale) {
    BookViewEnvironment next = options_.environment;
    next.scale = scale;
    setEnvironment(next);
}

void TradeTapeView::follow() {
    const auto& selected = sources_.directory.selected();
    TradeTapeSurface::Inputs now;
    now.trades = sources_.tape.trades();
    now.live = sources_.status.connection() == ConnectionState::live;
    now.status = connectionStateText(sources_.status.connection());
    now.caption = selected ? selected->symbol : std::string();
    now.sizeDecimals = selected ? selected->sizeDecimals : 0;
    now.alertsLimited = sources_.tape.tradeAlertsLimited();
    now.explorerURLs = sources_.tape.tradeExplorerURLs();
    now.tokenSymbol = selected ? selected->symbol : L10n::Common::token();
    current_->setInputs(std::move(now));

    const auto& snapshot = sources_.candles.previousPresentation();
    if (snapshot) {
        if (previous_ == nullptr) {
            previous_ = makeSurface();
            crossfade_->setOutgoing(previous_);
        }
        TradeTapeSurface::Inputs old;
        old.trades = snapshot->trades;
        old.live = false;
        old.status = L10n::Common::previousMarket();
        old.caption = snapshot->market.symbol + L10n::Common::previous();
        old.sizeDecimals = snapshot->market.sizeDecimals;
        old.alertsLimited = false;
        // The service keeps the links of the snapshot's trades for as long as the snapshot exists.
        old.explorerURLs = sources_.tape.tradeExplorerURLs();
        old.tokenSymbol = snapshot->market.symbol;
        previous_->setInputs(std::move(old));
    } else if (previous_ != nullptr) {
        // The pointer is cleared together with the crossfade's, since setEnvironment passes
        // settings to previous_ whenever it is not null.
        crossfade_->setOutgoing(nullptr);
        previous_ = nullptr;
    }

    const auto& transition = sources_.candles.visualTransition();
    MarketCrossfadeInputs inputs;
    inputs.outgoingProgress = transition.outgoingProgress;
    inputs.incomingProgress = transition.tapeProgress;
    // Read from the source again because `now` has been moved from.
    inputs.incomingReady = !sources_.tape.trades().empty();
    // Holding a snapshot is not enough: with a kind other than market the outgoing surface is
    // filled while this stays false.
    inputs.showsOutgoing = sources_.candles.transitionKind() == MarketVisualTransition::Kind::market && snapshot.has_value();
    inputs.stagesIncoming = transition.tapeStaged;
    crossfade_->setInputs(inputs);
}

} // namespace veltrane
