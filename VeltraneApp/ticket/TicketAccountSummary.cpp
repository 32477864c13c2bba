/*
 * Shows the ticket's account in one of three forms: a unified summary, a prompt to watch an
 * address, or label and value rows for the perp account. The constructor builds the widgets of all
 * three once, and refresh() then shows, hides and fills them from the ticket and the account
 * service. Button clicks go back to the ticket, which handles funding and the address entry. The
 * code here connects only those clicks, so a change of the account appears when refresh() runs.
 */
#include "VeltraneApp/ticket/TicketAccountSummary.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QLocale>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SectionCaption.h"
#include "VeltraneApp/design/UnifiedAccountSummary.h"
#include "VeltraneApp/shell/AccessibleText.h"
#include "VeltraneApp/ticket/OrderTicket.h"
#include "VeltraneApp/workspace/TicketPieces.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"
#include "VeltraneCore/text/l10n/UnifiedAccount.h"

namespace veltrane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// Sets the opacity through the widget's graphics effect, which is made on the first call and
// reused afterwards. The widget owns the effect, and setting another one would delete it.
void setOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace

TicketAccountSummary::TicketAccountSummary(OrderTicket& ticket, ColorScheme scheme, ColorSchemeContrast contrast,
                                           double scale, QWidget* parent)
    : QWidget(parent), ticket_(ticket), colors_{scheme, contrast}, scale_(scale) {
    setObjectName(QStringLiteral("ticketAccountSummary"));
    fonts_.setScale(scale);
    auto* column = new WorkspaceVStack({}, 14, scale, this);

    auto* header = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
    unifiedTitle_ = ticketLabel(fonts_, text(L10n::UnifiedAccount::summary()), 12, WorkspaceFontWeight::semibold,
                                colors_.text(), this);
    caption_ = new SectionCaption(text(L10n::Common::account()), scheme, contrast, scale, this);
    badge_ = ticketLabel(fonts_, {}, 10, WorkspaceFontWeight::medium, colors_.muted(), this);
    QFont badgeFont = badge_->font();
    // The tracking is part of the font, so it is put on a copy of the label's font and the copy is
    // set back.
    applyWorkspaceTracking(badgeFont, 1, scale);
    badge_->setFont(badgeFont);
    header->add(unifiedTitle_);
    header->add(caption_);
    header->addStretch(1);
    header->add(badge_);
    column->add(header);

    fundingRow_ = new QWidget(this);
    auto* funding = new WorkspaceHStack(Qt::AlignVCenter, 6, scale, fundingRow_);
    // The array order is the order of the buttons in the row, and each button's index in funding_.
    const std::array<std::pair<std::string, TicketFundingMode>, 3> modes{
        std::pair{L10n::Labels::fundingModeDeposit(), TicketFundingMode::deposit},
        std::pair{L10n::Labels::fundingModeWithdraw(), TicketFundingMode::withdraw},
        std::pair{L10n::Labels::fundingModeSend(), TicketFundingMode::send}};
    for (std::size_t i = 0; i < modes.size(); ++i) {
        funding_[i] = new QuietButton(text(modes[i].first), true, scheme, contrast, scale, fundingRow_);
        funding_[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const TicketFundingMode mode = modes[i].second;
        // The mode is captured by value because the loop variable does not outlive its pass.
        connect(funding_[i], &QPushButton::clicked, this, [this, mode] { ticket_.fund(mode); });
        funding->add(funding_[i], 1);
    }
    column->add(fundingRow_);

    // The readout starts as unavailable, with false for its data being fresh; the refresh() that
    // ends the constructor puts the real state in.
    unified_ = new UnifiedAccountSummary(UnifiedAccountReadout::unavailable, false, ticket.numbers(), colors_, scale,
                                         this);
    column->add(unified_);

    prompt_ = new QWidget(this);
    auto* promptColumn = new WorkspaceVStack(Qt::AlignLeft, 14, scale, prompt_);
    promptColumn->add(ticketLabel(fonts_, text(L10n::OrderEntryView::bringYourAccountIntoView()), 12,
                                  WorkspaceFontWeight::regular, colors_.muted(), prompt_));
    watch_ = new QuietButton(text(L10n::Common::watchAnAddress()), true, scheme, contrast, scale, prompt_);
    connect(watch_, &QPushButton::clicked, this, [this] { ticket_.watchAddress(); });
    promptColumn->add(watch_);
    column->add(prompt_);

    // refresh() addresses these rows by index: 0 account value, 1 margin used, 2 withdrawable, 3
    // available to trade, 4 current leverage. A changed order here must be followed there, or
    // values would stand beside the wrong titles.
    const std::array<std::string, 5> titles{L10n::Common::perpAccountValue(), L10n::Common::marginUsed(),
                                            L10n::Common::withdrawable(), L10n::Common::availableToTrade(),
                                            L10n::Common::currentLeverage()};
    for (std::size_t i = 0; i < titles.size(); ++i) {
        rows_[i] = labelValueRow(fonts_, text(titles[i]), colors_.muted(), colors_.text(), scale_, this);
        column->add(rows_[i].row);
    }
    capacity_ = ticketLabel(fonts_, {}, 10, WorkspaceFontWeight::regular, colors_.muted(), this);
    builderNote_ = ticketLabel(fonts_, text(L10n::OrderEntryView::dxm3BalancesAndPositionsAreNotIncludedHere()), 10,
                               WorkspaceFontWeight::regular, colors_.muted(), this);
    builderNote_->setWordWrap(true);
    updated_ = ticketLabel(fonts_, {}, 10, WorkspaceFontWeight::regular, colors_.muted(), this);
    error_ = ticketLabel(fonts_, {}, 10, WorkspaceFontWeight::regular, ticketCautionColor(scheme), this);
    error_->setWordWrap(true);
    column->add(capacity_);
    column->add(builderNote_);
    column->add(updated_);
    column->add(error_);
    refresh();
}

// A button that has no opacity effect yet is drawn fully opaque, hence 1.
double TicketAccountSummary::opacityOf(const QWidget* button) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(button->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1;
}

// Reads everything again on each call and keeps no earlier result, so it can run after any change
// and in any number. Values are written only for the form that is shown; a hidden row may keep its
// old text until it is shown and filled again.
void TicketAccountSummary::refresh() {
    const TicketPieces& w = ticket_.pieces();
    const AccountService& account = w.services.account;
    const bool unified = ticket_.usesUnifiedSummary();
    unifiedTitle_->setVisible(unified);
    caption_->setVisible(!unified);

    const auto badge = ticket_.accountBadge();
    badge_->setVisible(badge.has_value());
    if (badge) {
        const bool connected = *badge == OrderTicket::AccountBadge::connected;
        // The badge changes in place when the watched account's wallet connects or goes: said aloud too.
        setLabelTextAnnounced(badge_, text(connected ? L10n::Common::connected() : L10n::Common::watchOnly()));
        setTextColor(badge_, connected ? ticketBuyColor(colors_.scheme) : ticketCautionColor(colors_.scheme));
    }

    fundingRow_->setVisible(ticket_.showsFundingRow());
    const bool funding = ticket_.fundingAvailable();
    // The buttons are dimmed as well as disabled, and both follow the same flag, so the look and
    // the behaviour cannot differ.
    for (QuietButton* button : funding_) {
        button->setEnabled(funding);
        setOpacity(button, funding ? 1 : kDisabledFundingOpacity);
    }

    const auto& state = account.state();
    unified_->setVisible(unified);
    if (unified) {
        // A missing readout is shown as unavailable. The second argument is true only when the
        // account state exists and both the position data and the data of all dexes are fresh; one
        // stale source makes it false.
        unified_->setReadout(account.unifiedReadout().value_or(UnifiedAccountReadout::unavailable),
                             state.has_value() && account.positionDataFresh() && account.allDexDataFresh());
    }
    // Exactly one form is visible: unified hides the other two, and otherwise the presence of the
    // account state chooses between the prompt (none) and the perp rows.
    prompt_->setVisible(!unified && !state);
    const bool perp = !unified && state.has_value();
    const bool builder = ticket_.builderPerpSelected();
    // The ticket computes the asset on every read, so it is taken once here. The visibility and
    // the values of rows 3 and 4 then come from the same reading.
    const auto asset = perp ? ticket_.draftAsset() : std::nullopt;
    // All five rows follow perp first, then the last two are narrowed to the case with trading
    // data. An account with state but no asset shows rows 0 to 2 and hides 3 and 4.
    for (const Row& row : rows_) row.row->setVisible(perp);
    rows_[3].row->setVisible(perp && asset.has_value());
    rows_[4].row->setVisible(perp && asset.has_value());
    if (perp) {
        // The title is set on every pass, in both directions, because the selected market can
        // change between a builder perp and another one while the row stays visible.
        rows_[0].title->setText(text(builder ? L10n::OrderEntryView::mainPerpAccountValue()
                                             : L10n::Common::perpAccountValue()));
        rows_[0].value->setText(text(ticket_.moneyText(state->marginSummary.accountValue)));
        rows_[1].value->setText(text(ticket_.moneyText(state->marginSummary.totalMarginUsed)));
        rows_[2].value->setText(text(ticket_.moneyText(state->withdrawable)));
        if (asset) {
            rows_[3].value->setText(text(ticket_.availableToTradeText(*asset)));
            rows_[4].value->setText(text(OrderTicket::currentLeverageText(asset->leverage)));
        }
    }
    // The status is asked for only beside the perp rows, where it can tell why the two trading
    // rows are absent.
    const auto status = perp ? ticket_.capacityStatus() : std::nullopt;
    capacity_->setVisible(status.has_value());
    capacity_->setText(text(status.value_or("")));
    builderNote_->setVisible(perp && builder);
    const auto& updated = account.lastUpdate();
    updated_->setVisible(perp && updated.has_value());
    if (perp && updated) {
        // lastUpdate() is taken as milliseconds since the epoch and turned into local time, then
        // written in the default locale's short form without a date.
        const QTime time = QDateTime::fromMSecsSinceEpoch(*updated).time();
        updated_->setText(text(L10n::OrderEntryView::updated(QLocale().toString(time, QLocale::ShortFormat).toStdString())));
    }
    const auto& error = account.error();
    error_->setVisible(perp && error.has_value());
    // With no error the text is emptied too, so the hidden label does not keep an old message.
    error_->setText(text(error.value_or("")));
}

void TicketAccountSummary::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    fonts_.apply(scale);
    QFont badgeFont = badge_->font();
    // The tracking is computed for a given scale, so it is worked out again from the badge's font
    // after fonts_ has applied the new one.
    applyWorkspaceTracking(badgeFont, 1, scale);
    badge_->setFont(badgeFont);
}

} // namespace veltrane
