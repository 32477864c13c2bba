/*
 * Puts the market and limit close buttons of one position into a widget and keeps their enabling
 * in step with the workspace. Change signals from the workspace, the account and the market data
 * lead to refresh(), which asks the ticket's close rule again. A press goes through prepare(),
 * which asks the same rule before it hands the position to the workspace.
 */
#include "VeltraneApp/ticket/PositionCloseActions.h"

#include <QVBoxLayout>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/PositionCloseButtons.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/ticket/OrderTicket.h"
#include "VeltraneApp/workspace/TicketWorkspace.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"

namespace veltrane {

PositionCloseActions::PositionCloseActions(TicketWorkspace& workspace, Position position, ColorScheme scheme,
                                           ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), workspace_(workspace), position_(std::move(position)) {
    setObjectName(QStringLiteral("positionCloseActions"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buttons_ = new PositionCloseButtons([this] { prepare(false); }, [this] { prepare(true); },
                                        Palette{scheme, contrast}, scale, this);
    layout->addWidget(buttons_);
    // The close rule rests on several services, so one notifier alone would leave the buttons
    // stale. The connections come after buttons_ is set, because refresh() uses it.
    connect(&workspace_.workspaceChanges(), &ChangeNotifier::changed, this, &PositionCloseActions::refresh);
    connect(&workspace_.account(), &ChangeNotifier::changed, this, &PositionCloseActions::refresh);
    connect(&workspace_.market(), &ChangeNotifier::changed, this, &PositionCloseActions::refresh);
    refresh();
}

void PositionCloseActions::setPosition(Position position) {
    position_ = std::move(position);
    // The new position may have another size or coin, and both the enabling and the tooltip depend
    // on them.
    refresh();
}

bool PositionCloseActions::closeEnabled() const { return OrderTicket::positionCloseEnabled(workspace_, position_); }

void PositionCloseActions::refresh() {
    buttons_->setEnabled(closeEnabled());
    buttons_->setToolTip(QString::fromStdString(
        L10n::OrderEntryView::prepareAMarketOrLimitCloseForTheEntirePosition(position_.coin)));
}

void PositionCloseActions::prepare(bool limit) {
    // State may have changed since the last refresh, so a press is checked afresh and does nothing
    // when the rule fails.
    if (!closeEnabled()) return;
    workspace_.preparePosition(position_, PositionIntentPurpose::close, Decimal(1),
                               limit ? OrderKind::limit : OrderKind::market);
}

void PositionCloseActions::applyWorkspaceTextScale(double) {}

} // namespace veltrane
