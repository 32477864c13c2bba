#pragma once

// The transfer panel's world: a workspace whose transfer service is the real one of the service's tests
// (on the loopback HTTPS venue with the known-key wallet, virtual time); its other services are the
// workspace's scripted fakes, its wallet the recording stand-in connected to the same owner. The
// workspace's sheet shows the account panel as the workspace window does, with the transfer panel in
// it, its tasks on the test's loop. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVariantAnimation>
#include <QWidget>

#include <gtest/gtest.h>

#include "ApplicationFixture.h"
#include "BalanceTransferFixture.h"
#include "WorkspaceFixture.h"
#include "activity/BalanceTransferPanel.h"
#include "design/ActionButton.h"
#include "design/Field.h"
#include "design/QuietButton.h"
#include "design/SymbolIcons.h"
#include "platform/SessionLockMonitor.h"
#include "shell/SheetOverlay.h"
#include "workspace/AccountPanel.h"
#include "workspace/WorkspacePresentationView.h"
#include "workspace/WorkspaceSheetHost.h"

namespace veltrane::test {

struct TransferPanelWorld {
    TransferFixture t;
    std::shared_ptr<InMemorySettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    Fakes fakes;
    RecordingSession* session = nullptr;
    RecordingWallet* wallet = nullptr;
    BalanceTransferService* service = nullptr;
    std::unique_ptr<Workspace> owned;
    std::unique_ptr<QWidget> window;
    WorkspaceSheetHost* host = nullptr;
    double scale = 1;
    ColorScheme scheme = ColorScheme::light;
    // What the account sheet's factory reports of the desktop's motion preference.
    bool reduceMotion = false;
    // Each settle lets the header's animation run to its end, as the time a user takes between two
    // looks would; the tests of the animation itself set its time by hand instead.
    bool finishMotion = true;

    TransferPanelWorld() { build(); }

    ~TransferPanelWorld() {
        window.reset();
        owned.reset();
        t.loop.poll();
    }

    StandInMainLoop& loop() { return t.loop; }
    Workspace& workspace() { return *owned; }
    BalanceTransferService& s() { return *service; }

    void build() {
        WorkspaceParameters params;
        fakes.install(params, t.frames);
        service = t.service.get();
        params.transferService = std::move(t.service);
        fakes.transfers = nullptr;
        params.api = t.api;
        params.main = loop().executor();
        params.clock = t.clock;
        params.frameChanges = &t.frames;
        params.frames = std::make_unique<DataFrameClock>(std::make_unique<HandDrivenDisplay>(), t.clock);
        params.lockMonitor = std::make_shared<SessionLockMonitor>(nullptr, nullptr, QString());
        params.marketDataCredentials = std::make_shared<NoTokens>();
        auto sessionService = std::make_unique<RecordingSession>();
        session = sessionService.get();
        params.sessionService = std::move(sessionService);
        auto walletService = std::make_unique<RecordingWallet>();
        wallet = walletService.get();
        wallet->current = *t.scripted->current;
        params.walletService = std::move(walletService);
        owned = std::make_unique<Workspace>(preferences, std::move(params));
    }

    // The workspace window's content with its sheet host, shown and active, and the account panel in it.
    void open() {
        window = std::make_unique<QWidget>();
        window->resize(qRound(1300 * scale), qRound(1400 * scale));
        window->setProperty(workspaceTextScaleProperty, scale);
        QPalette colors = window->palette();
        colors.setColor(QPalette::Window, WorkspacePresentationView::background(scheme));
        window->setPalette(colors);
        host = new WorkspaceSheetHost(*owned, window.get(), scheme, ColorSchemeContrast::standard, scale);
        host->setContainerSize(QSizeF(window->size()) / scale);
        host->setContentFactory(accountPresentations(loop().executor(), [this] { return reduceMotion; }));
        window->show();
        QApplication::setActiveWindow(window.get());
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        } else {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        owned->setOverlay(Overlay::account);
        settle();
    }

    AccountPanel* account() const {
        return host && host->presentationView() ? qobject_cast<AccountPanel*>(host->presentationView()->content())
                                                : nullptr;
    }
    BalanceTransferPanel* panel() const {
        AccountPanel* shown = account();
        return shown ? qobject_cast<BalanceTransferPanel*>(shown->part(QStringLiteral("balanceTransferPanel"))) : nullptr;
    }

    // Publishes the frame's changes and lets Qt and the loop catch up.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            t.frames.flush();
            loop().poll();
            if (finishMotion) endMotion();
            settleEvents();
        }
    }

    // The header's animation, if one runs, at its end.
    void endMotion() {
        BalanceTransferPanel* shown = panel();
        if (shown == nullptr || shown->motion()->state() == QAbstractAnimation::Stopped) return;
        shown->motion()->setCurrentTime(shown->motion()->duration());
    }

    // Runs the loop until `done` (which reads services only) holds, then lets the views catch up.
    bool runUntil(const std::function<bool()>& done) {
        const bool reached = loop().runUntil(done);
        settle();
        return reached;
    }

    // A click at the widget's centre as the window delivers it, the widget first scrolled into view.
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        if (AccountPanel* shown = account(); shown && shown->isAncestorOf(widget)) {
            shown->scrollArea()->ensureWidgetVisible(widget, 0, 0);
            QCoreApplication::processEvents();
        }
        QTest::mouseClick(widget, Qt::LeftButton);
        settle();
    }
};

} // namespace veltrane::test
