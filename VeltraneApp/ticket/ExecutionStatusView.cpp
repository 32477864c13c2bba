/*
 * Shows the progress of an order as a column of symbol, title, order line, detail, last fill and
 * follow-up buttons. The service's state is first copied into a plain snapshot; free functions
 * choose the symbol, colour and order line from it, and refresh writes them into the widgets. Each
 * path that can start or stop motion ends in updateAnimation, which sets the indicator, the fade
 * and the one timer that drives both. The buttons only call back, and the column changes with the
 * next snapshot.
 */
#include "VeltraneApp/ticket/ExecutionStatusView.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "VeltraneApp/design/Motion.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/execution/ExecutionService.h"
#include "VeltraneApp/shell/AccessibleText.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"
#include "VeltraneCore/text/TextCatalog.h"

namespace veltrane {

namespace {

// At most 30 repaints a second.
constexpr int kFrameMilliseconds = 34;
constexpr double kCycleSeconds = 1.2;

std::string head(const std::string& text, std::size_t count) { return text.substr(0, std::min(count, text.size())); }
// The size test is needed because the subtraction is unsigned: 3 characters with a count of 4
// would wrap to a huge position and make substr throw. Short text comes back whole.
std::string tail(const std::string& text, std::size_t count) {
    return text.size() <= count ? text : text.substr(text.size() - count);
}

} // namespace

// Copies values out of the service so that setStatus can compare two moments with ==. Of the
// unresolved client ID only its presence is kept.
ExecutionStatus ExecutionStatus::of(const ExecutionService& service) {
    ExecutionStatus status;
    status.phase = service.phase();
    status.detail = service.detail();
    if (const auto& tracked = service.trackedOrder()) {
        status.trackedOrder = Order{tracked->owner(), tracked->coin(), tracked->oid()};
    }
    status.unresolvedAddress = service.unresolvedAddress();
    status.unresolvedCoin = service.unresolvedCoin();
    if (const auto& fill = service.latestFill()) status.latestFill = Fill{fill->sz, fill->px};
    status.checkingStatus = service.checkingStatus();
    status.busy = service.busy();
    status.needsStatusVerification = service.needsStatusVerification();
    status.unresolved = service.unresolvedClientID().has_value();
    return status;
}

QString executionStatusSymbol(ExecutionPhase::Case phase) {
    using C = ExecutionPhase::Case;
    switch (phase) {
        case C::wallet: return QStringLiteral("hand.raised");
        case C::canceled: return QStringLiteral("minus.circle");
        case C::resting: return QStringLiteral("checkmark.circle");
        case C::filled: return QStringLiteral("checkmark.circle.fill");
        case C::triggered: return QStringLiteral("bolt");
        case C::leverageUpdated: return QStringLiteral("checkmark.circle");
        case C::leverageUnverified: return QStringLiteral("questionmark.circle");
        case C::failed: return QStringLiteral("xmark.circle");
        case C::unknown: return QStringLiteral("questionmark.circle");
        case C::idle:
        case C::checking:
        case C::signing:
        case C::submitting: return QStringLiteral("circle.dotted");
    }
    // The switch lists its cases without a default, so a compiler can warn when a phase is added.
    // This return serves a value outside the enumerators.
    return QStringLiteral("circle.dotted");
}

QColor executionStatusColor(ExecutionPhase::Case phase, const Palette& colors) {
    using C = ExecutionPhase::Case;
    switch (phase) {
        case C::resting:
        case C::filled:
        case C::leverageUpdated: return ticketBuyColor(colors.scheme);
        case C::triggered:
        case C::leverageUnverified:
        case C::unknown: return ticketCautionColor(colors.scheme);
        case C::failed: return ticketSellColor(colors.scheme);
        // Covers the phases still under way as well as idle, wallet and canceled. A phase added
        // later also lands here without a warning.
        default: return colors.muted();
    }
}

// A tracked order takes precedence; without one, an unresolved order needs both address and coin,
// and otherwise there is no line and the view hides its label. The visible text shortens the
// account while the accessible name gets it in full: owner 0x1234567890abcdef with coin ETH and
// order 42 gives "ETH · 0x1234…cdef · Order 42" in the built-in wording.
std::optional<ExecutionOrderLine> executionOrderLine(const ExecutionStatus& status) {
    if (const auto& order = status.trackedOrder) {
        // Looked up once and kept for later calls. When the entry is missing, the wording
        // assembled below stands.
        static const TextEntry* const entry = L10n::findEntry("orderEntryView.order");
        const std::string id = std::to_string(order->oid);
        const std::string first = head(order->owner, 6);
        const std::string last = tail(order->owner, 4);
        std::string text = order->coin + " \u00B7 " + first + "\u2026" + last + " \u00B7 Order " + id;
        if (entry != nullptr) {
            const std::array<TextArgument, 4> arguments{order->coin, first, last, id};
            text = TextCatalog::shared().formatted(*entry, arguments);
        }
        return ExecutionOrderLine{text, L10n::OrderEntryView::accountOrder(order->coin, order->owner, id)};
    }
    if (status.unresolvedAddress && status.unresolvedCoin) {
        const std::string& address = *status.unresolvedAddress;
        return ExecutionOrderLine{
            *status.unresolvedCoin + " \u00B7 " + head(address, 6) + "\u2026" + tail(address, 4),
            L10n::OrderEntryView::accountAwaitingOrderConfirmation(*status.unresolvedCoin, address)};
    }
    return std::nullopt;
}

// MARK: Busy indicator

ExecutionBusyIndicator::ExecutionBusyIndicator(std::function<double()> seconds, const Palette& colors, double scale,
                                               QWidget* parent)
    : QWidget(parent), seconds_(std::move(seconds)), colors_(colors), scale_(scale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double ExecutionBusyIndicator::phaseAt(double seconds) {
    // fmod keeps the sign of its input, so a negative time is moved up by one cycle. 3.0 s leaves
    // 0.6 and gives 0.5; -0.3 s becomes 0.9 and gives 0.75.
    const double wrapped = std::fmod(seconds, kCycleSeconds);
    return (wrapped < 0 ? wrapped + kCycleSeconds : wrapped) / kCycleSeconds;
}

void ExecutionBusyIndicator::setScale(double scale) {
    scale_ = scale;
    update();
}

void ExecutionBusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = phaseAt(seconds_ ? seconds_() : 0);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The class name is required: the local variable hides the static function of the same name.
    const double spread = workspaceLength(ExecutionBusyIndicator::spread(t), scale_);
    QPen pen(withOpacity(colors_.muted(), dashOpacity(t)));
    pen.setWidthF(workspaceLength(1, scale_));
    painter.setPen(pen);
    // The factor mirrors one dash into two, each growing outwards. With a centre at 11, a spread
    // of 4 and no scaling, the right one runs from 15 to 18 and the left one from 7 to 4.
    for (const double s : {-1.0, 1.0}) {
        const double x = centre.x() + s * spread;
        painter.drawLine(QPointF(x, centre.y()), QPointF(x + s * workspaceLength(3, scale_), centre.y()));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colors_.text(), 0.6));
    const double radius = workspaceLength(1.5, scale_);
    painter.drawEllipse(centre, radius, radius);
}

// MARK: View

ExecutionStatusView::ExecutionStatusView(std::function<double()> seconds, std::function<void()> reconcile,
                                         ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                         QWidget* parent)
    : QWidget(parent), colors_{scheme, contrast}, scale_(scale), reconcile_(std::move(reconcile)), seconds_(seconds) {
    setObjectName(QStringLiteral("executionStatusView"));
    fonts_.setScale(scale);
    auto* column = new WorkspaceVStack(Qt::AlignLeft, 10, scale, this);
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, 9, scale);
    box_ = new QWidget(this);
    // The symbol and the indicator take turns in this box. Its fixed size keeps the title from
    // shifting when they swap, and as it has no layout, updateAnimation places both by hand.
    box_->setFixedSize(qRound(workspaceLength(22, scale)), qRound(workspaceLength(18, scale)));
    symbol_ = new SymbolImage(QStringLiteral("circle.dotted"), 11, colors_.muted(), scale, box_);
    // The clock can be moved away here because seconds_ already holds its own copy, which the fade
    // reads.
    indicator_ = new ExecutionBusyIndicator(std::move(seconds), colors_, scale, box_);
    title_ = ticketLabel(fonts_, {}, 13, WorkspaceFontWeight::semibold, colors_.text(), this);
    row->add(box_);
    row->add(title_, 1);
    column->add(row);
    order_ = ticketLabel(fonts_, {}, 10, WorkspaceFontWeight::regular, colors_.muted(), this,
                         WorkspaceFontDesign::monospaced);
    detail_ = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, colors_.muted(), this);
    detail_->setWordWrap(true);
    fill_ = ticketLabel(fonts_, {}, 10, WorkspaceFontWeight::regular, colors_.muted(), this,
                        WorkspaceFontDesign::monospaced);
    button_ = new QuietButton(QString::fromStdString(L10n::Common::checkExchangeStatus()), true, scheme, contrast,
                              scale, this);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (reconcile_ && !status_.checkingStatus) reconcile_();
    });
    acknowledgeButton_ = new QuietButton(QString::fromStdString(L10n::OrderEntryView::iCheckedTheAccountSOrdersAndFills()),
                                         true, scheme, contrast, scale, this);
    acknowledgeButton_->setObjectName(QStringLiteral("acknowledgeUnresolvedOrder"));
    connect(acknowledgeButton_, &QPushButton::clicked, this, [this] {
        // Repeats the conditions under which refresh shows the button, so a click has no effect
        // once they no longer hold.
        if (acknowledge_ && status_.unresolved && !status_.busy) acknowledge_();
    });
    column->add(order_);
    // The detail carries safety sentences and venue rejection reasons: it takes the whole width of the
    // column and the height its wrapped lines need there. Placed by the column's alignment it would get
    // its preferred width (about two thirds of the column) but only the height its lines take at the
    // full width, and lose its first and last line.
    column->addWidget(detail_);
    column->add(fill_);
    column->add(button_);
    column->add(acknowledgeButton_);
    timer_ = new QTimer(this);
    timer_->setInterval(kFrameMilliseconds);
    connect(timer_, &QTimer::timeout, this, &ExecutionStatusView::advanceFrame);
    // Off except while a phase change fades in, so the column is not drawn through an offscreen layer.
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    // Must come last: refresh touches the labels and buttons and, through updateAnimation, the
    // timer and the fade effect.
    refresh();
}

void ExecutionStatusView::setStatus(const ExecutionStatus& status) {
    // An identical snapshot does no work and cannot restart a running fade.
    if (status == status_) return;
    const bool phaseChanged = !(status.phase == status_.phase);
    status_ = status;
    // A new phase fades the whole column in; other changes (a detail, a fill) just show.
    if (phaseChanged && !reduceMotion_ && isVisible()) transitionStart_ = seconds_();
    refresh();
}

void ExecutionStatusView::setAcknowledgeAction(std::function<void()> acknowledge) {
    acknowledge_ = std::move(acknowledge);
    refresh();
}

void ExecutionStatusView::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    if (reduceMotion_) transitionStart_.reset();
    updateAnimation();
}

// Returns exactly 1 when no fade runs or its time is up, which updateTransition takes as the end.
// At a quarter of the duration the curve is read at 0.25; a clock that steps back is held at 0.
double ExecutionStatusView::transitionOpacity() const {
    if (!transitionStart_) return 1;
    const Animation& motion = Motion::normal();
    const double progress = (seconds_() - *transitionStart_) / (motion.durationMs / 1000.0);
    if (progress >= 1) return 1;
    return motion.curve.valueForProgress(std::max(0.0, progress));
}

void ExecutionStatusView::advanceFrame() {
    if (indicator_->isVisible()) indicator_->update();
    // A running fade goes through updateAnimation, not just updateTransition, so that the tick
    // that completes it can also stop the timer.
    if (transitionStart_) updateAnimation();
}

void ExecutionStatusView::updateTransition() {
    const double opacity = transitionOpacity();
    // Cleared before the effect is switched, so the call that reaches full opacity also turns the
    // effect off.
    if (opacity >= 1) transitionStart_.reset();
    fade_->setEnabled(transitionStart_.has_value());
    fade_->setOpacity(opacity);
}

bool ExecutionStatusView::animating() const { return timer_->isActive(); }

QString ExecutionStatusView::title() const { return title_->text(); }

QString ExecutionStatusView::symbolName() const { return symbol_->name(); }

void ExecutionStatusView::refresh() {
    const ExecutionPhase::Case phase = status_.phase.kind;
    title_->setText(QString::fromStdString(status_.phase.title()));
    symbol_->setName(executionStatusSymbol(phase));
    symbol_->setColor(executionStatusColor(phase, colors_));
    const auto line = executionOrderLine(status_);
    order_->setVisible(line.has_value());
    if (line) {
        order_->setText(QString::fromStdString(line->text));
        setAccessibleNameIfChanged(order_, QString::fromStdString(line->accessibleName));
    }
    detail_->setVisible(status_.detail.has_value());
    detail_->setText(QString::fromStdString(status_.detail.value_or("")));
    fill_->setVisible(status_.latestFill.has_value());
    if (status_.latestFill) {
        fill_->setText(QString::fromStdString(
            L10n::OrderEntryView::latestObservedFillAt(status_.latestFill->size, status_.latestFill->price)));
    }
    button_->setVisible(status_.needsStatusVerification);
    button_->setText(QString::fromStdString(status_.checkingStatus ? L10n::Common::checkingExchangeStatus()
                                                                   : L10n::Common::checkExchangeStatus()));
    button_->setEnabled(!status_.checkingStatus);
    acknowledgeButton_->setVisible(acknowledge_ && status_.unresolved && !status_.busy);
    updateAnimation();
}

void ExecutionStatusView::updateAnimation() {
    // The dashes move only in a visible view of the active window; in a background window a busy
    // phase shows its still symbol. A fade is not tied to activation and runs on there.
    const bool windowActive = isVisible() && window()->isActiveWindow();
    const bool animate = status_.busy && !reduceMotion_ && windowActive;
    indicator_->setVisible(animate);
    symbol_->setVisible(!animate);
    const double side = symbol_->sizeHint().width();
    // Centres a square symbol: a side of 12 in a box of 22 by 18 sits at 5 and 3.
    symbol_->setGeometry(qRound((box_->width() - side) / 2), qRound((box_->height() - side) / 2), qRound(side),
                         qRound(side));
    indicator_->setGeometry(box_->rect());
    // A fade cut off by hiding is dropped, so the view is at full opacity when it is shown again.
    if (!isVisible()) transitionStart_.reset();
    updateTransition();
    // Read after updateTransition, which may just have ended the fade; read earlier, the timer
    // would run one tick too long.
    const bool ticking = animate || transitionStart_.has_value();
    // Starting a running timer begins its interval again, so frequent status changes could hold
    // back the next frame.
    if (ticking && !timer_->isActive()) timer_->start();
    if (!ticking && timer_->isActive()) timer_->stop();
}

void ExecutionStatusView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) updateAnimation();
}

void ExecutionStatusView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateAnimation();
}

void ExecutionStatusView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateAnimation();
}

void ExecutionStatusView::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    fonts_.apply(scale);
    // The box is resized before updateAnimation, which centres its contents by the box's current
    // size.
    box_->setFixedSize(qRound(workspaceLength(22, scale)), qRound(workspaceLength(18, scale)));
    indicator_->setScale(scale);
    updateAnimation();
}

} // namespace veltrane
