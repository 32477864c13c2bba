/*
 * Hosts a detached order ticket in a window of its own and keeps it in step with the workspace.
 * Every change the workspace announces runs updateEnabled(), which reads the router and the
 * execution state afresh. The ticket sits inside content_, which rebuildContent() replaces whole,
 * so the layout must exist before its first call. Showing and hiding the window report to the
 * workspace's panels.
 */
#include "VeltraneApp/application/ExecutionWindow.h"

#include "VeltraneApp/application/WorkspaceCommands.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "VeltraneApp/shell/WindowPersistence.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/ticket/OrderEntryView.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

namespace veltrane {

bool quickExecutionEnabled(bool presentationShowing, bool executionBusy) {
    return !presentationShowing && !executionBusy;
}

ExecutionWindow::ExecutionWindow(Workspace& workspace, SettingsStore& preferences, NumberFormattingPreferences& numbers,
                                 std::shared_ptr<Clock> clock, boost::asio::any_io_executor main, ColorScheme scheme,
                                 double scale)
    : SceneWindow(QStringLiteral("execution"), scheme, scale), workspace_(workspace), numbers_(numbers),
      clock_(std::move(clock)), main_(std::move(main)) {
    setWindowTitle(QString::fromStdString(L10n::Common::execution()));
    setTradingWindowRole(this, WorkspaceWindowRole::execution);
    applyLimits();
    // Only the width follows the scale: at 1.5 the window starts 510 wide and still 720 high. The
    // restore at the end comes after this default size.
    resize(qRound(kDefaultSize.width() * scale), kDefaultSize.height());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    enableCloseCommands();
    rebuildContent();
    connect(&workspace_, &ChangeNotifier::changed, this, &ExecutionWindow::updateEnabled);
    persistence_ = new WindowPersistence(this, preferences, persistenceName(workspace),
                                         WorkspaceWindowRole::execution, clock_, main_);
    persistence_->restore();
}

ExecutionWindow::~ExecutionWindow() = default;

std::string ExecutionWindow::persistenceName(const Workspace& workspace) {
    return workspace.keyPrefix() + "window.v1.execution";
}

void ExecutionWindow::showEvent(QShowEvent* event) {
    SceneWindow::showEvent(event);
    workspace_.panels().executionWindowOpened();
}

void ExecutionWindow::hideEvent(QHideEvent* event) {
    SceneWindow::hideEvent(event);
    // A minimised window is still open.
    if (!isMinimized()) workspace_.panels().executionWindowClosed();
}

void ExecutionWindow::rebuildContent() {
    // Takes the old ticket with it, as a child widget; on the first call content_ is null and
    // nothing happens.
    delete content_;
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("quickExecutionContent"));
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    OrderEntryView::Actions actions;
    // openWindow_ is looked up when the ticket asks, so it may be set after the ticket is built;
    // until then the request does nothing.
    actions.openWindow = [this](std::string_view id) {
        if (openWindow_) openWindow_(id);
    };
    ticket_ = new OrderEntryView(workspace_.ticketPieces(), numbers_, clock_, main_, true, colorScheme(), ColorSchemeContrast::standard,
                                 textScale(), std::move(actions), content_);
    contentLayout->addWidget(ticket_);
    layout()->addWidget(content_);
    // A scheme change reaches only this method, not scaleChanged(), even when the scale changed
    // with it, so the limits are set here too. The new ticket likewise needs the motion preference
    // and enabled state applied.
    applyLimits();
    motionChanged();
    updateEnabled();
}

void ExecutionWindow::scaleChanged() { applyLimits(); }

void ExecutionWindow::applyLimits() {
    // The ticket's widths grow with the text, so the window's do too (within the screen); its height
    // may be anything down to the minimum: the ticket scrolls.
    const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QSize available = shown != nullptr ? shown->availableGeometry().size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const double scale = textScale();
    // At scale 2 on an 800-wide screen the maximum is 800 instead of 840 and the minimum 600; on a
    // 500-wide one both are 500, so the minimum never exceeds the maximum.
    const int widest = std::min(qRound(kMaximumWidth * scale), available.width());
    setMinimumSize(std::min(qRound(kMinimumWidth * scale), widest), kMinimumHeight);
    setMaximumWidth(widest);
}

void ExecutionWindow::motionChanged() {
    if (ticket_ != nullptr) ticket_->setReduceMotion(reduceMotion());
}

void ExecutionWindow::updateEnabled() {
    if (content_ == nullptr) return;
    const bool presenting = workspace_.router().presentation().has_value();
    const bool executing = workspace_.walletServices().execution.busy();
    // Disabling the content and not the window leaves Escape and Ctrl+W able to close it.
    content_->setEnabled(quickExecutionEnabled(presenting, !presenting && executing));
}

} // namespace veltrane
