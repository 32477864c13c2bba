#pragma once

// The order overlays' world: a workspace whose review and execution services are the real ones, on the
// execution tests' loopback venue (which answers the review's reads and recovers the signer of every
// posted action, refusing any but the approved agent or the wallet's owner), with the real trading
// session and the known-key wallet of those tests behind the execution service. The workspace's own
// wallet and session are the recording stand-ins, connected to the same owner and active; the market
// is ETH, live at 3,000, and the owner is the watched account. The sheet host shows the workspace's
// presentations with the order ticket's views, as the workspace window does; the overlays run in
// virtual time (the hold's uptime and timer are the test's). Main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "VeltraneApp/application/SceneWindow.h"
#include "VeltraneApp/design/ConfirmationGestureDriver.h"
#include "VeltraneApp/review/OrderReviewService.h"
#include "VeltraneApp/shell/SheetOverlay.h"
#include "VeltraneApp/ticket/CancelOverlay.h"
#include "VeltraneApp/ticket/ConfirmationOverlay.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneApp/window/WorkspaceSheetHost.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/ExecutionServiceFixture.h"
#include "tests/app/SheetPanelWorld.h"
#include "tests/app/WorkspaceFixture.h"

namespace veltrane::test {

// The hold's completion timer in virtual time: the test fires it.
struct ManualOverlayHoldTimer final : HoldTimer {
    std::optional<std::chrono::milliseconds> delay;
    std::function<void()> fire;
    void start(std::chrono::milliseconds d, std::function<void()> f) override {
        delay = d;
        fire = std::move(f);
    }
    void stop() override {
        delay.reset();
        fire = nullptr;
    }
    bool pending() const { return static_cast<bool>(fire); }
    void fireNow() {
        auto f = std::move(fire);
        fire = nullptr;
        delay.reset();
        if (f) f();
    }
};

struct OverlayWorld : SheetPanelWorld {
    ExecutionFixture exec;
    std::shared_ptr<SessionLockMonitor> lock = std::make_shared<SessionLockMonitor>(nullptr, nullptr, QString());
    ExecutionService* execution = nullptr;
    double uptime = 5'000;
    ManualOverlayHoldTimer* holdTimer = nullptr;
    std::vector<QString> opened;

    // Without `activeSession` the execution service's trading session is not active and the
    // workspace's stand-in says so: the wallet signs.
    explicit OverlayWorld(bool activeSession = true) : exec(activeSession) {
        attach(exec.session);
        build(activeSession);
    }

    ~OverlayWorld() { close(); }

    double receiptNow() const { return exec.session.clock->monotonicSeconds(); }

    void build(bool activeSession) {
        WorkspaceParameters p = parameters([clock = exec.session.clock] { return clock->monotonicSeconds(); }, activeSession);
        p.reviewService.reset();
        fakes.review = nullptr;
        // The execution tests' service, over their session, wallet and venue.
        execution = exec.service.get();
        p.executionService = std::move(exec.service);
        fakes.execution = nullptr;
        p.lockMonitor = lock;
        make(std::move(p), {ethPerp(), purrSpot()});
        select(ethPerp(), 3000);
    }

    void select(const Market& market, double price) {
        Workspace& w = *owned;
        MarketDataServiceTestAccess::select(w.market(), market);
        MarketDataServiceTestAccess::setConnection(w.market(), ConnectionState::live);
        MarketDataServiceTestAccess::setFreshMarks(w.market(), {{market.coin, price}});
        AssetContext context;
        context.markPx = std::to_string(static_cast<long long>(price));
        context.midPx = context.markPx;
        MarketDataServiceTestAccess::setContexts(w.market(), {{market.coin, context}});
    }

    // A draft the planner accepts.
    void draft(OrderSide side, OrderKind kind, const std::string& size, const std::string& price = {},
               std::int64_t leverage = 10) {
        Workspace& w = *owned;
        w.draft().setSide(side);
        w.draft().setKind(kind);
        w.draft().setIsUSD(false);
        w.draft().setSize(size);
        w.draft().setPrice(price);
        w.draft().setLeverage(leverage);
    }

    // The workspace window's content with its sheet host, shown and active; the sheet shows the order
    // ticket's confirmations.
    void openWindow() {
        openSheetWindow(QSize(1080, 760), ticketOverlays(), SceneWindow::coloured(QPalette(), scheme));
        host->setOpenWindow([this](const QString& id) { opened.push_back(id); });
    }

    WorkspacePresentationView::ContentFactory ticketOverlays() {
        return [this](const WorkspacePresentationView::Workspaces& workspaces,
                      const WorkspacePresentation& presentation,
                      const WorkspacePresentationView::ContentContext& context) -> QWidget* {
            if (const auto* order = std::get_if<WorkspacePresentation::Order>(&presentation.value)) {
                ConfirmationOverlay::Options options;
                options.scheme = context.scheme;
                options.contrast = context.contrast;
                options.scale = context.scale;
                options.openWindow = context.openWindow;
                options.main = loop().executor();
                options.receiptClock = [this] { return receiptNow(); };
                options.uptime = [this] { return uptime; };
                auto timer = std::make_unique<ManualOverlayHoldTimer>();
                holdTimer = timer.get();
                options.holdTimer = std::move(timer);
                options.lock = lock.get();
                return new ConfirmationOverlay(workspaces.ticket, order->intent, context.numbers, std::move(options));
            }
            if (const auto* cancellation = std::get_if<WorkspacePresentation::Cancellation>(&presentation.value)) {
                CancelOverlay::Options options;
                options.scheme = context.scheme;
                options.contrast = context.contrast;
                options.scale = context.scale;
                options.main = loop().executor();
                options.seconds = [this] { return uptime; };
                return new CancelOverlay(workspaces.ticket, cancellation->order, cancellation->address, std::move(options));
            }
            return nullptr;
        };
    }

    template <class Done>
    bool runUntil(Done done) {
        return loop().runUntil([&] {
            exec.session.frames.flush();
            QCoreApplication::processEvents();
            return done();
        });
    }

    // The previewed order's review has completed.
    bool reviewed() {
        auto* review = dynamic_cast<OrderReviewService*>(&owned->review());
        return runUntil([&] { return review && !review->loading() && review->intentID().has_value(); });
    }

    OrderReviewService& review() { return dynamic_cast<OrderReviewService&>(owned->review()); }
    ConfirmationOverlay* overlay() const { return sheetContent<ConfirmationOverlay>(); }
    CancelOverlay* cancelOverlay() const { return sheetContent<CancelOverlay>(); }

    // A key through the window system's entry, as the display server delivers it.
    void key(QEvent::Type type, int code = Qt::Key_Return, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             bool repeat = false) {
        const QString text = code == Qt::Key_Return || code == Qt::Key_Enter ? QStringLiteral("\r") : QString();
        qt_handleKeyEvent(window->windowHandle(), type, code, modifiers, text, repeat);
        settleEvents();
    }
    // A click at the centre of `widget`, through the window.
    void click(QWidget* widget) {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          widget->mapTo(window.get(), widget->rect().center()));
        settleEvents();
    }
    void press(bool repeat = false) { key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, repeat); }
    void release() { key(QEvent::KeyRelease); }
};

} // namespace veltrane::test
