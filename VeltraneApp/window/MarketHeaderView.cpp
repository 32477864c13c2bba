/*
 * Keeps a live market header and, during a market switch, a second frozen one, both handed to a
 * crossfade that draws the transition. The constructor builds the live header empty, subscribes to
 * the directory's change notifier and calls follow() once to fill it. Each later follow() copies
 * the selected market into the live header, adds, updates or drops the old one, and passes the
 * transition progress on.
 */
#include "VeltraneApp/window/MarketHeaderView.h"

#include <QVBoxLayout>

#include "VeltraneApp/design/MarketCrossfade.h"
#include "VeltraneApp/marketdata/MarketCandles.h"
#include "VeltraneApp/marketdata/MarketCandles.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/window/MarketHeaderSurface.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

namespace veltrane {

MarketHeaderView::MarketHeaderView(Workspace& workspace, NumberFormattingPreferences& numbers, ColorScheme scheme,
                                   ColorSchemeContrast contrast, double scale, QWidget* parent,
                                   CoinIconLoader* coinIcons)
    : QWidget(parent), workspace_(workspace), numbers_(numbers), scheme_(scheme), contrast_(contrast),
      scale_(scale), coinIcons_(coinIcons) {
    setObjectName(QStringLiteral("marketHeaderView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    crossfade_ = new MarketCrossfade(this);
    layout->addWidget(crossfade_);
    // Built without a market; the follow() call at the end of the constructor supplies it.
    incoming_ = new MarketHeaderSurface(std::nullopt, std::nullopt, [this] { openPalette(); }, numbers_, scheme_,
                                        contrast_, scale_, nullptr, coinIcons_);
    crossfade_->setIncoming(incoming_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyWorkspaceFrame(this, WorkspaceFrame::fixed(std::nullopt, MarketHeaderSurface::kHeight), scale_);
    connect(&workspace_.windowPieces().directory.notifier(), &ChangeNotifier::changed, this, &MarketHeaderView::follow);
    follow();
}

MarketHeaderView::~MarketHeaderView() = default;

void MarketHeaderView::setReduceMotion(bool reduceMotion) {
    // Remembered as well as passed on, because an outgoing header made by a later switch has to
    // start with it.
    reduceMotion_ = reduceMotion;
    crossfade_->setReduceMotion(reduceMotion);
    incoming_->setReduceMotion(reduceMotion);
    if (outgoing_) outgoing_->setReduceMotion(reduceMotion);
}

void MarketHeaderView::setSceneActive(bool active) { crossfade_->setSceneActive(active); }

void MarketHeaderView::follow() {
    const WindowPieces pieces = workspace_.windowPieces();
    const MarketDirectory& directory = pieces.directory;
    const MarketCandles& candles = pieces.candles;
    incoming_->setValues(directory.selected(), directory.context());

    const auto& previous = candles.previousPresentation();
    const bool marketSwitch = candles.transitionKind() == MarketVisualTransition::Kind::market;
    // Both tests are needed: a timeframe switch may also have a previous presentation, and must
    // not bring up an old header.
    if (previous && marketSwitch) {
        // The header of the market left behind: frozen, and its button does nothing.
        if (!outgoing_) {
            outgoing_ = new MarketHeaderSurface(previous->market, previous->context, [] {}, numbers_, scheme_,
                                                contrast_, scale_, nullptr, coinIcons_);
            outgoing_->setReduceMotion(reduceMotion_);
            crossfade_->setOutgoing(outgoing_);
        } else {
            // The old header is already in the crossfade, so another switch only changes its
            // values.
            outgoing_->setValues(previous->market, previous->context);
        }
    } else if (outgoing_) {
        // Both are cleared together: a pointer left in outgoing_ would send the next switch to
        // setValues() on a header the crossfade no longer holds.
        crossfade_->setOutgoing(nullptr);
        outgoing_ = nullptr;
    }

    // At 0.4 in a market switch both headers receive 0.4; in a timeframe switch the incoming one
    // receives 1 and the outgoing one is not shown.
    const double outgoingProgress = candles.visualTransition().outgoingProgress;
    MarketCrossfadeInputs inputs;
    inputs.outgoingProgress = outgoingProgress;
    // A timeframe switch leaves the header as it is.
    inputs.incomingProgress = marketSwitch ? outgoingProgress : 1;
    inputs.incomingReady = true;
    inputs.showsOutgoing = marketSwitch && previous.has_value();
    inputs.stagesIncoming = true;
    crossfade_->setInputs(inputs);
}

void MarketHeaderView::openPalette() {
    // Setting the palette that is open already changes nothing.
    workspace_.router().setOverlay(Overlay::markets);
}

void MarketHeaderView::applyWorkspaceTextScale(double scale) {
    // Also the scale at which follow() builds the next outgoing header.
    scale_ = scale;
    applyWorkspaceFrame(this, WorkspaceFrame::fixed(std::nullopt, MarketHeaderSurface::kHeight), scale_);
}

} // namespace veltrane
