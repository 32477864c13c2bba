#include "VeltraneApp/ticket/CancelOverlay.h"

#include <chrono>

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SectionCaption.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/ExecutionService.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"
#include "VeltraneApp/ticket/ExecutionStatusView.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/TicketPieces.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"

namespace veltrane {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

CancelOverlay::CancelOverlay(const TicketPieces& pieces, OpenOrder order, std::optional<std::string> expectedAddress,
                             Options options, QWidget* parent)
    : QWidget(parent), pieces_(pieces), order_(std::move(order)), expectedAddress_(std::move(expectedAddress)),
      options_(std::move(options)), colors_{options_.scheme, options_.contrast} {
    setObjectName(QStringLiteral("cancelOverlay"));
    if (!options_.main) options_.main = MainExecutor::main();
    if (!options_.seconds) {
        options_.seconds = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    const double scale = options_.scale;
    const ColorScheme scheme = options_.scheme;
    const ColorSchemeContrast contrast = options_.contrast;
    fonts_.setScale(scale);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = makeColumnScroll(QStringLiteral("cancelScroll"), this);
    auto* scroll = scroll_;
    outer->addWidget(scroll);
    column_ = new QWidget;
    column_->setAutoFillBackground(false);
    auto* stack = new WorkspaceVStack({}, 22, scale, column_);
    applyWorkspacePadding(stack, workspaceAllEdges, 28, scale);

    caption_ = new SectionCaption(qt(L10n::Common::cancelOrder()), scheme, contrast, scale, column_);
    stack->add(caption_);
    title_ = ticketLabel(fonts_, qt(title()), 25, WorkspaceFontWeight::medium, colors_.text(), column_);
    title_->setObjectName(QStringLiteral("cancelMarketTitle"));
    stack->add(title_);
    orderLabel_ = ticketLabel(fonts_, qt(orderLine()), 12, WorkspaceFontWeight::regular, colors_.muted(), column_,
                              WorkspaceFontDesign::monospaced);
    orderLabel_->setWordWrap(true);
    stack->add(orderLabel_);
    status_ = new ExecutionStatusView(
        options_.seconds,
        [this] {
            if (auto* service = dynamic_cast<ExecutionService*>(&pieces_.services.execution)) {
                tasks_.push_back(std::make_shared<TaskHandle>(TaskHandle::spawn(
                    options_.main, [service]() -> Task<void> { co_await service->reconcile(); })));
            }
        },
        scheme, contrast, scale, column_);
    stack->add(status_);

    confirmGroup_ = new QWidget(column_);
    confirmGroup_->setObjectName(QStringLiteral("cancelConfirmGroup"));
    auto* group = new WorkspaceVStack({}, 8, scale, confirmGroup_);
    confirm_ = new ActionButton({}, ticketSellColor(scheme), scheme, scale, confirmGroup_);
    confirm_->setObjectName(QStringLiteral("confirmCancellation"));
    connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
    group->add(confirm_);
    changed_ = ticketLabel(fonts_, qt(L10n::OrderEntryView::accountOrOrderChangedCloseThisReviewAndOpenIt()), 11,
                           WorkspaceFontWeight::regular, ticketCautionColor(scheme), confirmGroup_);
    changed_->setWordWrap(true);
    group->add(changed_);
    stack->add(confirmGroup_);

    done_ = new QuietButton(qt(L10n::Common::done()), false, scheme, contrast, scale, column_);
    done_->setObjectName(QStringLiteral("cancelDone"));
    connect(done_, &QPushButton::clicked, this, [this] { done(); });
    stack->add(done_);
    stack->addStretch(1);
    scroll->setWidget(column_);
    column_->setAutoFillBackground(false);
    applyWorkspaceTextScale(scale);

    for (QObject* notifier : {static_cast<QObject*>(&pieces_.changes),
                              dynamic_cast<QObject*>(&pieces_.services.execution),
                              dynamic_cast<QObject*>(&pieces_.services.session), static_cast<QObject*>(&pieces_.marketDirectory.notifier()),
                              static_cast<QObject*>(pieces_.services.wallet.changes())}) {
        refreshes_.observe(notifier);
    }
    refresh();
}

CancelOverlay::~CancelOverlay() {
    for (const auto& task : tasks_) task->cancel();
}

std::string CancelOverlay::title() const {
    for (const Market& market : *pieces_.marketDirectory.markets()) {
        if (market.coin == order_.coin) return market.title();
    }
    return order_.coin;
}

std::string CancelOverlay::orderLine() const {
    const std::string size =
        order_.isEntirePositionProtection() ? L10n::ExecutionService::entirePositionAtTrigger() : order_.sz;
    return L10n::OrderEntryView::atOrder(size, order_.limitPx, std::to_string(order_.oid));
}

std::string CancelOverlay::confirmTitle() const {
    return pieces_.services.session.active() ? L10n::Common::confirmCancellation()
                                         : L10n::OrderEntryView::confirmCancellationInWallet();
}

void CancelOverlay::refresh() {
    const WorkspaceExecution& execution = pieces_.services.execution;
    if (const auto* service = dynamic_cast<const ExecutionService*>(&execution)) {
        status_->setStatus(ExecutionStatus::of(*service));
    }
    // One attempt per opening: once the phase leaves idle the button is gone until the review is
    // opened again.
    const bool idle = execution.phase() == ExecutionPhase::idle;
    const bool target = pieces_.router.cancellationTarget(order_, expectedAddress_).has_value();
    confirmGroup_->setVisible(idle);
    confirm_->setText(qt(confirmTitle()));
    confirm_->setEnabled(target);
    changed_->setVisible(!target);
    done_->setEnabled(!execution.busy());
    title_->setText(qt(title()));
}

void CancelOverlay::confirm() {
    if (!pieces_.router.cancellationTarget(order_, expectedAddress_)) return;
    std::erase_if(tasks_, [](const std::shared_ptr<TaskHandle>& task) { return task->isFinished(); });
    tasks_.push_back(std::make_shared<TaskHandle>(
        TaskHandle::spawn(options_.main, [alive = QPointer<QObject>(&pieces_.changes),
                                          pieces = pieces_, order = order_,
                                          address = expectedAddress_]() -> Task<void> {
            co_await cancel(alive, pieces, order, address);
        })));
}

Task<void> CancelOverlay::cancel(QPointer<QObject> alive, TicketPieces pieces, OpenOrder order,
                                 std::optional<std::string> address) {
    if (!alive) co_return;
    const auto target = pieces.router.cancellationTarget(order, address);
    auto* service = dynamic_cast<ExecutionService*>(&pieces.services.execution);
    if (!target || service == nullptr) co_return;
    co_await service->cancel(order, target->market, target->address);
    if (!alive) co_return;
    // A cancellation refused at its preconditions (the order id, or the wallet or account changed
    // meanwhile) never left idle: nothing ran, so there is nothing to tell the feed.
    const ExecutionPhase& phase = service->phase();
    if (phase == ExecutionPhase::idle) co_return;
    const std::string detail = service->detail().value_or(L10n::Common::cancelOrder());
    pieces.events.record(phase.title(), detail, false, LocalMessageCategory::activity, std::nullopt, true);
}

void CancelOverlay::done() {
    pieces_.router.dismissPresentation(WorkspacePresentation{WorkspacePresentation::Cancellation{order_, expectedAddress_}}.id());
}

void CancelOverlay::applyWorkspaceTextScale(double scale) {
    options_.scale = scale;
    fonts_.apply(scale);
    applyWorkspaceFrame(scroll_, WorkspaceFrame::fixed(kWidth, kHeight), scale);
    applyWorkspaceFrame(column_, WorkspaceFrame::fixed(kWidth, std::nullopt), scale);
}

void CancelOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Keyboard activation goes to "Done" from the start.
    done_->setFocus(Qt::OtherFocusReason);
}

} // namespace veltrane
