/*
 * Lays out a pair of buttons by hand, without a layout object. The available width decides between
 * one row and two. heightForWidth, which the parent layout asks, and place, which sets the
 * geometry, both rely on stackedAt, so the height reported and the arrangement drawn agree. A
 * resize or a new text scale runs place again.
 */
#include "VeltraneApp/design/PositionCloseButtons.h"

#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneCore/text/l10n/Common.h"

#include <algorithm>

namespace veltrane {

PositionCloseButtons::PositionCloseButtons(std::function<void()> market, std::function<void()> limit, Palette palette,
                                           double scale, QWidget* parent)
    : QWidget(parent),
      market_(new SecondaryButton(QString::fromStdString(L10n::Common::market()), SecondaryButton::Size::table,
                                  palette.scheme, palette.contrast, scale, this)),
      limit_(new SecondaryButton(QString::fromStdString(L10n::Common::limit()), SecondaryButton::Size::table,
                                 palette.scheme, palette.contrast, scale, this)) {
    // An empty action makes the click do nothing; calling it unchecked would throw
    // std::bad_function_call.
    QObject::connect(market_, &QPushButton::clicked, this, [action = std::move(market)] {
        if (action) action();
    });
    QObject::connect(limit_, &QPushButton::clicked, this, [action = std::move(limit)] {
        if (action) action();
    });
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyWorkspaceTextScale(scale);
}

void PositionCloseButtons::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    // The buttons are scaled first because the width, the height and the placement below are all
    // read from their size hints.
    for (SecondaryButton* button : {market_, limit_}) {
        button->applyWorkspaceTextScale(scale);
    }
    updateGeometry();
    // Needed besides updateGeometry: if the parent leaves the size unchanged, no resize event
    // comes to move the buttons.
    place();
}

int PositionCloseButtons::sideBySideWidth() const {
    return market_->sizeHint().width() + qRound(workspaceLength(sideBySideSpacing, scale_)) +
           limit_->sizeHint().width();
}

// An exact fit stays side by side: with hints of 60 and 50 and a scaled gap of 8, a width of 118
// gives one row and 117 stacks.
bool PositionCloseButtons::stackedAt(int width) const { return sideBySideWidth() > width; }

QSize PositionCloseButtons::sizeHint() const { return QSize(sideBySideWidth(), heightForWidth(sideBySideWidth())); }

QSize PositionCloseButtons::minimumSizeHint() const {
    // The width of the wider button, with the height of the stacked form, which a width of 0
    // selects.
    return QSize(std::max(market_->sizeHint().width(), limit_->sizeHint().width()), heightForWidth(0));
}

int PositionCloseButtons::heightForWidth(int width) const {
    const int market = market_->sizeHint().height();
    const int limit = limit_->sizeHint().height();
    if (!stackedAt(width)) return std::max(market, limit);
    return market + qRound(workspaceLength(stackedSpacing, scale_)) + limit;
}

void PositionCloseButtons::resizeEvent(QResizeEvent*) { place(); }

void PositionCloseButtons::place() {
    const QSize market = market_->sizeHint();
    const QSize limit = limit_->sizeHint();
    if (stackedAt(width())) {
        market_->setGeometry(QRect(QPoint(0, 0), market));
        limit_->setGeometry(QRect(QPoint(0, market.height() + qRound(workspaceLength(stackedSpacing, scale_))), limit));
        return;
    }
    // The shorter button is centred in the row: heights of 24 and 20 put the second at y = 2.
    const int row = std::max(market.height(), limit.height());
    market_->setGeometry(QRect(QPoint(0, (row - market.height()) / 2), market));
    limit_->setGeometry(QRect(
        QPoint(market.width() + qRound(workspaceLength(sideBySideSpacing, scale_)), (row - limit.height()) / 2), limit));
}

} // namespace veltrane
