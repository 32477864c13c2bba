#include "VeltraneApp/ticket/ConfirmationOverlay.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/design/OpenInterestStatusView.h"
#include "VeltraneApp/design/ProtectionSizingView.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/SectionCaption.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/execution/ExecutionService.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/marketdata/MarketStreamStatus.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/review/OrderReviewService.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"
#include "VeltraneApp/ticket/ExecutionStatusView.h"
#include "VeltraneApp/ticket/OrderModificationSummaryView.h"
#include "VeltraneApp/ticket/OrderRiskMetrics.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/ticket/ConfirmationInput.h"
#include "VeltraneApp/workspace/TicketPieces.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"

namespace veltrane {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QColor sideColor(OrderSide side, ColorScheme scheme) {
    return side == OrderSide::buy ? ticketBuyColor(scheme) : ticketSellColor(scheme);
}

// The confirm button: its title on the leading side and an indicator (the arrow, or the hold ring
// while a hold runs) on the trailing side, on the action fill of the side's colour.
class ConfirmButton final : public ActionButton {
public:
    ConfirmButton(const QColor& color, ColorScheme scheme, double scale, QWidget* parent)
        : ActionButton(QString(), color, scheme, scale, parent) {
        row_ = new QHBoxLayout(this);
        applyPadding(scale);
    }
    QHBoxLayout* row() const { return row_; }
    void applyPadding(double scale) {
        const int horizontal = qRound(workspaceLength(16, scale));
        row_->setContentsMargins(horizontal, 0, horizontal, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Look l = look();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, QRectF(rect()), l.radius, l.fill);
        drawFocus(painter);
    }
    void scaleChanged() override {
        ActionButton::scaleChanged();
        if (row_ != nullptr) applyPadding(textScale());
    }

private:
    QHBoxLayout* row_ = nullptr;
};

// A row of metrics separated by flexible space.
QWidget* metricRow(QWidget* parent, double scale, Qt::Alignment alignment, std::initializer_list<QWidget*> metrics) {
    auto* row = new QWidget(parent);
    auto* line = new WorkspaceHStack(alignment, std::nullopt, scale, row);
    bool first = true;
    for (QWidget* metric : metrics) {
        if (!first) line->addStretch(1);
        first = false;
        metric->setParent(row);
        line->add(metric);
    }
    return row;
}

void showText(QLabel* label, const std::optional<std::string>& text) {
    label->setText(qt(text.value_or(std::string())));
    label->setVisible(text.has_value());
}

// The overlay's window-independent flag for the session being ready to sign.
bool sessionReady(const TicketPieces& pieces) {
    if (!pieces.services.session.active()) return false;
    if (auto* service = dynamic_cast<TradingSessionService*>(&pieces.services.session)) {
        if (const auto& fees = service->builderFees(); fees && fees->ready) return fees->ready(pieces.services.wallet.connection());
    }
    return true;
}

} // namespace

// MARK: Hold ring

HoldProgressRing::HoldProgressRing(std::function<double()> progress, const QColor& arc, const Palette& colors,
                                   double scale, QWidget* parent)
    : QWidget(parent), progress_(std::move(progress)), arc_(arc), colors_(colors), scale_(scale) {
    setObjectName(QStringLiteral("holdProgressRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    applyWorkspaceTextScale(scale);
}

void HoldProgressRing::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    const int side = qRound(workspaceLength(16, scale));
    setFixedSize(side, side);
    update();
}

void HoldProgressRing::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double line = workspaceLength(2, scale_);
    const QRectF circle = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.setPen(QPen(withOpacity(colors_.muted(), 0.2), line));
    painter.drawEllipse(circle);
    const double done = std::clamp(progress(), 0.0, 1.0);
    if (done <= 0) return;
    QPen pen(arc_, line);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // From the top, clockwise: Qt's angles run counter-clockwise from three o'clock in 1/16 degrees.
    painter.drawArc(circle, 90 * 16, -qRound(done * 360 * 16));
}

// MARK: Overlay

ConfirmationOverlay::ConfirmationOverlay(const TicketPieces& pieces, OrderIntent intent,
                                         const NumberFormattingPreferences& numbers, Options options, QWidget* parent)
    : QWidget(parent), pieces_(pieces), intent_(std::move(intent)), numbers_(numbers),
      options_(std::move(options)), colors_{options_.scheme, options_.contrast}, scale_(options_.scale) {
    setObjectName(QStringLiteral("confirmationOverlay"));
    if (!options_.main) options_.main = MainExecutor::main();
    if (!options_.receiptClock) options_.receiptClock = [] { return ReceiptClock::now(); };
    fonts_.setScale(scale_);
    if (options_.uptime) {
        auto timer = options_.holdTimer ? std::move(options_.holdTimer) : std::make_unique<PreciseHoldTimer>(this);
        driver_ = new ConfirmationGestureDriver(Qt::Key_Return, options_.uptime, std::move(timer), this);
    } else {
        driver_ = new ConfirmationGestureDriver(Qt::Key_Return, this);
    }
    driver_->setEligibility([this] { return keyboardEligible(); });
    connect(driver_, &ConfirmationGestureDriver::confirmed, this, [this] { confirm(); });
    connect(driver_, &ConfirmationGestureDriver::holdChanged, this, [this] { holdChanged(); });
    ringTimer_ = new QTimer(this);
    ringTimer_->setTimerType(Qt::PreciseTimer);
    ringTimer_->setInterval(options_.ringIntervalMilliseconds);
    connect(ringTimer_, &QTimer::timeout, this, [this] {
        if (ring_ != nullptr) ring_->update();
    });

    // The column takes the focus (without a focus ring): it is what "focused" means.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(qt(L10n::OrderEntryView::orderPreview(
        intent_.side == OrderSide::buy ? L10n::Common::buy() : L10n::Common::sell(), intent_.market.title())));
    build();

    windowSession_ = std::make_shared<ConfirmationWindowSession>();
    input_ = new ConfirmationInput(this, options_.lock);
    input_->configure(windowSession_, [this](const ConfirmationKeyEvent& key) { return handleKey(key); },
                      [this] { cancelHold(); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });

    refreshes_.observe(&pieces_.changes);
    refreshes_.observe(dynamic_cast<QObject*>(&pieces_.review));
    refreshes_.observe(dynamic_cast<QObject*>(&pieces_.services.execution));
    refreshes_.observe(dynamic_cast<QObject*>(&pieces_.services.session));
    refreshes_.observe(&pieces_.marketDirectory.notifier());
    refreshes_.observe(&pieces_.services.account);
    refreshes_.observe(pieces_.services.wallet.changes());
    lastReviewReady_ = reviewReady();
    refresh();
}

ConfirmationOverlay::~ConfirmationOverlay() {
    // The widgets below go after this body, moving the focus: nothing of the overlay may answer then.
    disconnect(qApp, nullptr, this, nullptr);
    driver_->disconnect(this);
    // Disappearing abandons any hold; the confirm task ends with the overlay.
    driver_->cancel();
    if (input_ != nullptr) input_->dismantle();
    for (const auto& task : tasks_) task->cancel();
}

ActionButton* ConfirmationOverlay::confirmButton() const { return confirm_; }

void ConfirmationOverlay::run(std::function<Task<void>()> work) {
    std::erase_if(tasks_, [](const std::shared_ptr<TaskHandle>& task) { return task->isFinished(); });
    tasks_.push_back(std::make_shared<TaskHandle>(TaskHandle::spawn(options_.main, std::move(work))));
}

// MARK: Decisions

bool ConfirmationOverlay::requireHold() const {
    return pieces_.preferences.string(kRequireHoldKey) != std::optional<std::string>("false");
}

bool ConfirmationOverlay::reviewReady() const {
    const auto& address = pieces_.placement.previewAddress();
    if (!address) return false;
    const auto& connection = pieces_.services.wallet.connection();
    if (!connection || connection->address() != *address) return false;
    if (pieces_.services.account.address() != address) return false;
    if (pieces_.marketStatus.connection() != ConnectionState::live) return false;
    if (pieces_.services.execution.busy()) return false;
    return pieces_.review.ready(intent_, address);
}

bool ConfirmationOverlay::keyboardEligible() const {
    if (!focused_ || !windowSession_->active() || !reviewReady()) return false;
    const auto& preview = pieces_.placement.preview();
    if (!preview || preview->id != intent_.id) return false;
    if (pieces_.router.overlay() || pieces_.router.cancelReview()) return false;
    if (const auto* execution = dynamic_cast<const ExecutionService*>(&pieces_.services.execution)) {
        if (execution->activePreviewID() == intent_.id) return false;
    }
    if (pieces_.services.execution.unresolvedClientID()) return false;
    // On the receipt clock, which dates the intent: a wall clock set back cannot make an old intent young.
    const double age = options_.receiptClock() - intent_.createdAt;
    return std::isfinite(age) && age >= 0 && age < kKeyboardFreshness;
}

bool ConfirmationOverlay::handleKey(const ConfirmationKeyEvent& event) {
    if (event.kind == ConfirmationKeyEvent::Kind::up) {
        // The release is consumed exactly when the overlay had taken the press.
        const bool wasPressed = driver_->gesture().isPressed();
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        driver_->handleKeyEvent(release);
        return wasPressed;
    }
    const auto& preview = pieces_.placement.preview();
    if (!focused_ || !preview || preview->id != intent_.id || pieces_.router.overlay() || pieces_.router.cancelReview()) {
        cancelHold();
        return false;
    }
    if (event.modified) {
        cancelHold();
        return true;
    }
    driver_->setRequireHold(requireHold());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), event.repeated);
    driver_->handleKeyEvent(press);
    return true;
}

void ConfirmationOverlay::cancelHold() { driver_->cancel(); }

void ConfirmationOverlay::confirm() {
    if (pieces_.services.execution.busy() || !reviewReady()) return;
    QPointer<QObject> alive(&pieces_.changes);
    WorkspacePlacementFlow* placement = &pieces_.placement;
    const OrderIntent intent = intent_;
    run([alive, placement, intent]() -> Task<void> {
        if (!alive) co_return;
        co_await placement->confirmPreview(intent);
    });
}

void ConfirmationOverlay::dismiss() {
    if (pieces_.services.execution.busy()) return;
    cancelHold();
    const WorkspaceWindowRole origin = pieces_.placement.previewOrigin();
    const auto openWindow = options_.openWindow;
    // Dismissing closes this sheet (and with it this overlay): nothing of `this` is used afterwards.
    pieces_.placement.dismissPreview();
    if (origin == WorkspaceWindowRole::execution && openWindow) openWindow(QStringLiteral("execution"));
}

ConfirmationOverlayState ConfirmationOverlay::readState() const {
    ConfirmationOverlayState state;
    state.intent = intent_;
    state.previewAddress = pieces_.placement.previewAddress();
    state.previewModifyOID = pieces_.placement.previewModifyOID();
    const WorkspaceReview& review = pieces_.review;
    state.estimate = review.estimate();
    if (const auto& asset = review.activeAsset()) state.activeAssetLeverage = asset->leverage;
    state.reviewError = review.error();
    std::optional<OrderRiskFigures> reviewRisk;
    if (const auto* service = dynamic_cast<const OrderReviewService*>(&review)) {
        state.reviewIntentID = service->intentID();
        if (const auto& capacity = service->capacity()) {
            state.capacity = ConfirmationOverlayState::Capacity{capacity->availableMargin(), capacity->maximumSize(),
                                                                capacity->leverage().value};
        }
        state.riskError = service->riskError();
        if (const auto& snapshot = service->openInterest()) state.openInterestAtCap = snapshot->atCap;
        state.openInterestExpired = service->openInterestExpired();
        state.loading = service->loading();
        if (state.reviewIntentID == intent_.id && service->risk()) reviewRisk = OrderRiskFigures::of(*service->risk());
    }
    const WorkspaceExecution& execution = pieces_.services.execution;
    state.executionBusy = execution.busy();
    state.unresolvedClientID = execution.unresolvedClientID();
    if (const auto* service = dynamic_cast<const ExecutionService*>(&execution)) {
        state.activePreviewID = service->activePreviewID();
        if (state.activePreviewID == intent_.id && service->riskEstimate()) {
            state.risk = OrderRiskFigures::of(*service->riskEstimate());
        }
    }
    if (!state.risk) state.risk = reviewRisk;
    state.sessionActive = pieces_.services.session.active();
    state.sessionBusy = pieces_.services.session.busy();
    state.sessionReady = sessionReady(pieces_);
    state.walletConnected = pieces_.services.wallet.connection().has_value();
    state.requireHold = requireHold();
    state.holding = driver_->isHolding();
    state.reviewReady = reviewReady();
    return state;
}

void ConfirmationOverlay::refresh() {
    const bool ready = reviewReady();
    const bool hold = requireHold();
    const auto& preview = pieces_.placement.preview();
    // What a running hold depended on changed: the review is no longer ready, the setting changed or
    // another intent is previewed.
    if ((lastReviewReady_ && !ready) || (lastRequireHold_ && *lastRequireHold_ != hold) ||
        !preview || preview->id != intent_.id) {
        cancelHold();
    }
    lastReviewReady_ = ready;
    lastRequireHold_ = hold;
    const ConfirmationOverlayState state = readState();
    content_ = confirmationOverlayContent(state, numbers_);
    present(state);
}

void ConfirmationOverlay::holdChanged() {
    if (driver_->isHolding()) {
        ringTimer_->start();
    } else {
        ringTimer_->stop();
    }
    const bool holdingNow = driver_->isHolding();
    content_.holdRing = holdingNow;
    content_.confirmText = holdingNow ? L10n::Common::holdToConfirm() : L10n::Common::confirmOrder();
    confirmText_->setText(qt(content_.confirmText));
    arrow_->setVisible(!holdingNow);
    ring_->setVisible(holdingNow);
    ring_->update();
}

void ConfirmationOverlay::focusChanged(QWidget* now) {
    const bool focused = now != nullptr && (now == this || isAncestorOf(now));
    if (focused == focused_) return;
    focused_ = focused;
    if (!focused_) cancelHold();
}

void ConfirmationOverlay::reportDetailsHeight(double height) {
    const double accepted = acceptedDetailsHeight(detailsHeight_, height);
    if (accepted == detailsHeight_) return;
    detailsHeight_ = accepted;
    detailsArea_->setFixedHeight(qRound(detailsAreaHeight()));
}

double ConfirmationOverlay::detailsAreaHeight() const { return confirmationDetailsAreaHeight(detailsHeight_, scale_); }

void ConfirmationOverlay::applyWorkspaceTextScale(double scale) {
    if (scale != scale_) cancelHold();
    scale_ = scale;
    fonts_.apply(scale);
    // The side line is spread out and the large value drawn tight; the scaled fonts start untracked.
    for (const auto& [label, tracking] : {std::pair<QLabel*, double>{side_, 0.5}, {value_, -1.5}}) {
        QFont font = label->font();
        applyWorkspaceTracking(font, tracking, scale);
        label->setFont(font);
    }
    // The sheet itself: a scroll area of exactly 450 by 640 points, whatever room its host gives.
    applyWorkspaceFrame(outer_, WorkspaceFrame::fixed(kWidth, kHeight), scale);
    applyWorkspaceFrame(column_, WorkspaceFrame::fixed(kWidth, std::nullopt), scale);
    if (auto* button = dynamic_cast<ConfirmButton*>(confirm_)) button->applyPadding(scale);
    detailsArea_->setFixedHeight(qRound(detailsAreaHeight()));
}

void ConfirmationOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    input_->bind();
    // On appearing the overlay takes the keyboard.
    setFocus(Qt::OtherFocusReason);
    focusChanged(QApplication::focusWidget());
}

void ConfirmationOverlay::hideEvent(QHideEvent* event) {
    cancelHold();
    QWidget::hideEvent(event);
}

bool ConfirmationOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The details report their height whenever their layout settles on a new size.
    if (watched == details_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        reportDetailsHeight(details_->sizeHint().height());
    }
    return QWidget::eventFilter(watched, event);
}

// MARK: Building

void ConfirmationOverlay::build() {
    const ColorScheme scheme = options_.scheme;
    const ColorSchemeContrast contrast = options_.contrast;
    const QColor side = sideColor(intent_.side, scheme);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer_ = makeColumnScroll(QStringLiteral("confirmationScroll"), this);
    outer->addWidget(outer_);
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("confirmationColumn"));
    column_->setAutoFillBackground(false);
    auto* stack = new WorkspaceVStack({}, 18, scale_, column_);
    applyWorkspacePadding(stack, workspaceAllEdges, 28, scale_);

    // Header.
    auto* header = new QWidget(column_);
    auto* headerRow = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_, header);
    title_ = new SectionCaption({}, scheme, contrast, scale_, header);
    close_ = new QuietButton({}, false, scheme, contrast, scale_, header);
    close_->setObjectName(QStringLiteral("closeOrderPreview"));
    close_->setLabel(new SymbolImage(QStringLiteral("xmark"), 12, colors_.text(), scale_));
    close_->setAccessibleName(qt(L10n::Common::closeOrderPreview()));
    connect(close_, &QPushButton::clicked, this, [this] { dismiss(); });
    headerRow->add(title_);
    headerRow->addStretch(1);
    headerRow->add(close_);
    stack->add(header);

    side_ = ticketLabel(fonts_, {}, 14, WorkspaceFontWeight::semibold, side, column_);
    stack->add(side_);
    value_ = ticketLabel(fonts_, {}, 40, WorkspaceFontWeight::medium, colors_.text(), column_,
                         WorkspaceFontDesign::monospaced);
    value_->setObjectName(QStringLiteral("orderValue"));
    stack->add(value_);

    detailsArea_ = new QScrollArea(column_);
    detailsArea_->setObjectName(QStringLiteral("confirmationDetails"));
    detailsArea_->setFrameShape(QFrame::NoFrame);
    detailsArea_->setWidgetResizable(true);
    detailsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailsArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    detailsArea_->viewport()->setAutoFillBackground(false);
    details_ = buildDetails();
    detailsArea_->setWidget(details_);
    details_->setAutoFillBackground(false);
    details_->installEventFilter(this);
    stack->add(detailsArea_);

    stack->add(ticketSeparator(colors_.text(), contrast, column_));
    stack->add(buildReadiness());

    bottom_ = new QuietButton({}, false, scheme, contrast, scale_, column_);
    bottom_->setObjectName(QStringLiteral("confirmationBottomButton"));
    connect(bottom_, &QPushButton::clicked, this, [this] { dismiss(); });
    stack->add(bottom_);
    stack->addStretch(1);
    outer_->setWidget(column_);
    column_->setAutoFillBackground(false);
    applyWorkspaceTextScale(scale_);
}

QWidget* ConfirmationOverlay::buildDetails() {
    const ColorScheme scheme = options_.scheme;
    const ColorSchemeContrast contrast = options_.contrast;
    auto* details = new QWidget;
    details->setObjectName(QStringLiteral("confirmationDetailsColumn"));
    auto* stack = new WorkspaceVStack({}, 13, scale_, details);
    // The right margin keeps the figures clear of the scroll bar when one shows.
    stack->setContentsMargins(0, 0, qRound(workspaceLength(4, scale_)), 0);
    const auto metric = [&](const std::string& title) {
        return new Metric(qt(title), {}, std::nullopt, scheme, contrast, scale_);
    };
    const auto note = [&](double size, const QColor& color) {
        QLabel* label = ticketLabel(fonts_, {}, size, WorkspaceFontWeight::regular, color, details);
        label->setWordWrap(true);
        return label;
    };

    if (intent_.modificationGuard) {
        modification_ = new OrderModificationSummaryView(*intent_.modificationGuard, scheme, contrast, scale_, details);
        stack->add(modification_);
    }
    order_ = metric(L10n::Common::order());
    size_ = metric(L10n::Common::size());
    leverage_ = metric(L10n::Common::leverage());
    stack->add(metricRow(details, scale_, Qt::AlignVCenter, {order_, size_, leverage_}));
    sizing_ = new ProtectionSizingView(intent_.protectionSizing, qt(intent_.size), qt(intent_.market.symbol), scheme,
                                       contrast, scale_, details);
    stack->add(sizing_);
    slippage_ = metric(L10n::Common::slippageLimit());
    slippage_->setParent(details);
    stack->add(slippage_);
    priceBound_ = metric(L10n::Common::priceBound());
    reduceOnly_ = metric(L10n::Common::reduceOnly3());
    stack->add(metricRow(details, scale_, Qt::AlignVCenter, {priceBound_, reduceOnly_}));
    fee_ = metric(L10n::Common::estimatedFee());
    valueOverLeverage_ = metric(L10n::Common::valueLeverage());
    stack->add(metricRow(details, scale_, Qt::AlignTop, {fee_, valueOverLeverage_}));
    builderCaption_ = note(11, colors_.muted());
    stack->add(builderCaption_);
    configured_ = metric(L10n::Common::configuredLeverage());
    timing_ = metric(L10n::Common::timeInForce());
    stack->add(metricRow(details, scale_, Qt::AlignTop, {configured_, timing_}));
    finalFees_ = note(10, colors_.muted());
    finalFees_->setText(qt(L10n::OrderEntryView::finalFeesDependOnFillPriceAndExecutionNegativeEstimates()));
    stack->add(finalFees_);
    openInterest_ = new OpenInterestStatusView(false, false, colors_, scale_, details);
    stack->add(openInterest_);
    leverageNotice_ = note(11, ticketCautionColor(scheme));
    stack->add(leverageNotice_);

    capacity_ = new QWidget(details);
    capacity_->setObjectName(QStringLiteral("capacityGroup"));
    auto* capacity = new WorkspaceVStack({}, 6, scale_, capacity_);
    available_ = metric(L10n::Common::availableToTrade());
    capacityMetric_ = metric(L10n::OrderEntryView::capacityAt(""));
    capacity->add(metricRow(capacity_, scale_, Qt::AlignVCenter, {available_, capacityMetric_}));
    capacityRefresh_ = ticketLabel(
        fonts_, qt(L10n::OrderEntryView::currentCapacityIsRefreshedAfterLeverageChangesBeforeTheOrder()), 10,
        WorkspaceFontWeight::regular, colors_.muted(), capacity_);
    capacityRefresh_->setWordWrap(true);
    capacity->add(capacityRefresh_);
    capacityConditional_ = ticketLabel(
        fonts_, qt(L10n::OrderEntryView::capacityReflectsTheCurrentAccountAvailableMarginMayChangeBefore()), 10,
        WorkspaceFontWeight::regular, colors_.muted(), capacity_);
    capacityConditional_->setWordWrap(true);
    capacity->add(capacityConditional_);
    stack->add(capacity_);

    riskHost_ = new QWidget(details);
    auto* riskLayout = new QVBoxLayout(riskHost_);
    riskLayout->setContentsMargins(0, 0, 0, 0);
    stack->add(riskHost_);
    riskNote_ = note(11, colors_.muted());
    stack->add(riskNote_);

    problem_ = new QWidget(details);
    auto* problem = new WorkspaceVStack(Qt::AlignLeft, 6, scale_, problem_);
    problemText_ = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, ticketCautionColor(scheme), problem_);
    problemText_->setWordWrap(true);
    // The whole width, not the left-aligned button's share of it: a wrapped sentence placed by an
    // alignment is given its one-line width and the height of fewer lines than it then takes.
    problem->addWidget(problemText_);
    refresh_ = new QuietButton(qt(L10n::Common::refreshPreview()), true, scheme, contrast, scale_, problem_);
    refresh_->setObjectName(QStringLiteral("refreshPreview"));
    connect(refresh_, &QPushButton::clicked, this, [this] { pieces_.placement.makePreview(pieces_.placement.previewOrigin()); });
    problem->add(refresh_);
    stack->add(problem_);

    reverse_ = note(11, ticketCautionColor(scheme));
    stack->add(reverse_);
    std::function<double()> seconds = options_.uptime;
    if (!seconds) {
        seconds = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    }
    status_ = new ExecutionStatusView(
        std::move(seconds),
        [this] {
            if (auto* service = dynamic_cast<ExecutionService*>(&pieces_.services.execution)) {
                run([service]() -> Task<void> { co_await service->reconcile(); });
            }
        },
        scheme, contrast, scale_, details);
    stack->add(status_);
    resolve_ = note(11, ticketCautionColor(scheme));
    resolve_->setText(qt(L10n::OrderEntryView::resolveThePreviousOrderSStatusBeforeConfirmingAnotherOrder()));
    stack->add(resolve_);
    stack->addStretch(1);
    return details;
}

QWidget* ConfirmationOverlay::buildReadiness() {
    const ColorScheme scheme = options_.scheme;
    const ColorSchemeContrast contrast = options_.contrast;
    const QColor side = sideColor(intent_.side, scheme);
    auto* readiness = new QWidget(column_);
    auto* stack = new WorkspaceVStack({}, 12, scale_, readiness);

    connectGroup_ = new QWidget(readiness);
    auto* connectStack = new WorkspaceVStack({}, 10, scale_, connectGroup_);
    QLabel* connectText = ticketLabel(
        fonts_, qt(L10n::OrderEntryView::connectASigningWalletToExecuteThisPreviewHasNot()), 12,
        WorkspaceFontWeight::regular, colors_.muted(), connectGroup_);
    connectText->setWordWrap(true);
    connectStack->add(connectText);
    connect_ = new ActionButton(qt(L10n::Common::connectWallet2()), ticketBuyColor(scheme), scheme, scale_,
                                connectGroup_);
    connect_->setObjectName(QStringLiteral("connectWallet"));
    connect(connect_, &QPushButton::clicked, this, [this] {
        const TicketPieces& pieces = pieces_;
        pieces.placement.setPreview(std::nullopt);
        pieces.router.setOverlay(Overlay::account);
    });
    connectStack->add(connect_);
    stack->add(connectGroup_);

    sessionGroup_ = new QWidget(readiness);
    auto* sessionStack = new WorkspaceVStack(Qt::AlignLeft, 8, scale_, sessionGroup_);
    QLabel* sessionText = ticketLabel(
        fonts_, qt(L10n::OrderEntryView::ifYourWalletCannotSignOrdersDirectlyAuthorizeATrading()), 11,
        WorkspaceFontWeight::regular, colors_.muted(), sessionGroup_);
    sessionText->setWordWrap(true);
    sessionStack->add(sessionText);
    session_ = new SecondaryButton(qt(L10n::Common::manageSessionAuthorization2()), SecondaryButton::Size::regular,
                                   scheme, contrast, scale_, sessionGroup_);
    session_->setObjectName(QStringLiteral("manageSession"));
    connect(session_, &QPushButton::clicked, this, [this] {
        const TicketPieces& pieces = pieces_;
        cancelHold();
        pieces.placement.dismissPreview();
        if (pieces.walletGate.canStartWalletOperation()) {
            pieces.router.setOverlay(Overlay::tradingSession);
        }
    });
    sessionStack->add(session_);
    stack->add(sessionGroup_);

    confirmGroup_ = new QWidget(readiness);
    auto* confirmStack = new WorkspaceVStack({}, 8, scale_, confirmGroup_);
    auto* button = new ConfirmButton(side, scheme, scale_, confirmGroup_);
    confirm_ = button;
    confirm_->setObjectName(QStringLiteral("confirmOrder"));
    confirmText_ = ticketLabel(fonts_, {}, 13, WorkspaceFontWeight::semibold, side, confirm_);
    confirmText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow_ = new SymbolImage(QStringLiteral("arrow.up.right"), 12, side, scale_, confirm_);
    arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    ring_ = new HoldProgressRing([this] { return driver_->progress(); }, side, colors_, scale_, confirm_);
    ring_->setAccessibleName({});
    ring_->hide();
    button->row()->addWidget(confirmText_);
    button->row()->addStretch(1);
    button->row()->addWidget(arrow_);
    button->row()->addWidget(ring_);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        // A click confirms at once, whatever the setting says.
        cancelHold();
        confirm();
    });
    confirmStack->add(confirm_);
    hint_ = ticketLabel(fonts_, {}, 10, WorkspaceFontWeight::regular, colors_.muted(), confirmGroup_);
    confirmStack->add(hint_);
    stack->add(confirmGroup_);
    return readiness;
}

// MARK: Presenting

void ConfirmationOverlay::present(const ConfirmationOverlayState& state) {
    const ConfirmationOverlayContent& c = content_;
    title_->setTitle(qt(c.title));
    close_->setEnabled(c.closeEnabled);
    side_->setText(qt(c.sideLine));
    value_->setText(qt(c.value));

    order_->setValue(qt(c.orderTitle));
    size_->setValue(qt(c.size));
    leverage_->setValue(qt(c.leverage));
    sizing_->setVisible(c.protectionSizing);
    slippage_->setValue(qt(c.slippage.value_or(std::string())));
    slippage_->setVisible(c.slippage.has_value());
    priceBound_->setValue(qt(c.priceBound));
    reduceOnly_->setValue(qt(c.reduceOnly));
    fee_->setValue(qt(c.fee));
    valueOverLeverage_->setValue(qt(c.valueOverLeverage.value_or(std::string())));
    valueOverLeverage_->setVisible(c.valueOverLeverage.has_value());
    showText(builderCaption_, c.builderFeeCaption);
    configured_->setValue(qt(c.configuredLeverage.value_or(std::string())));
    configured_->setVisible(c.configuredLeverage.has_value());
    timing_->titleLabel()->setText(qt(c.timingTitle));
    timing_->setValue(qt(c.timingValue));
    if (c.openInterest) openInterest_->setState(c.openInterest->first, c.openInterest->second);
    openInterest_->setVisible(c.openInterest.has_value());
    showText(leverageNotice_, c.leverageChangeNotice);
    capacity_->setVisible(c.capacity.has_value());
    if (c.capacity) {
        available_->setValue(qt(c.capacity->available));
        capacityMetric_->titleLabel()->setText(qt(c.capacity->title));
        capacityMetric_->setValue(qt(c.capacity->value));
        capacityRefresh_->setVisible(c.capacity->refreshNote);
        capacityConditional_->setVisible(c.capacity->conditionalNote);
    }
    if (c.riskMetrics && state.risk) {
        if (risk_ == nullptr) {
            risk_ = new OrderRiskMetrics(*state.risk, intent_.market.symbol, numbers_.selection(), options_.scheme,
                                         options_.contrast, scale_, riskHost_);
            riskHost_->layout()->addWidget(risk_);
        } else if (risk_->figures() != *state.risk) {
            risk_->setRisk(*state.risk, intent_.market.symbol, numbers_.selection());
        }
    }
    riskHost_->setVisible(c.riskMetrics);
    showText(riskNote_, c.riskNote);
    problemText_->setText(qt(c.reviewProblem.value_or(std::string())));
    problem_->setVisible(c.reviewProblem.has_value());
    showText(reverse_, c.reverseWarning);
    if (auto* service = dynamic_cast<ExecutionService*>(&pieces_.services.execution)) {
        status_->setStatus(ExecutionStatus::of(*service));
    }
    status_->setVisible(c.status != ConfirmationOverlayContent::Status::none);
    resolve_->setVisible(c.status == ConfirmationOverlayContent::Status::statusAndResolve);

    connectGroup_->setVisible(c.readiness == ConfirmationOverlayContent::Readiness::connectWallet);
    sessionGroup_->setVisible(c.readiness == ConfirmationOverlayContent::Readiness::confirm && c.sessionNotice);
    session_->setEnabled(c.sessionButtonEnabled);
    confirmGroup_->setVisible(c.readiness == ConfirmationOverlayContent::Readiness::confirm && c.confirmGroup);
    confirm_->setEnabled(c.confirmEnabled);
    confirmText_->setText(qt(c.confirmText));
    arrow_->setVisible(!c.holdRing);
    ring_->setVisible(c.holdRing);
    hint_->setText(qt(c.hint));
    bottom_->setText(qt(c.bottomTitle));
    bottom_->setEnabled(c.bottomEnabled);
}

} // namespace veltrane
