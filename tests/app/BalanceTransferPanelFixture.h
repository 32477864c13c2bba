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

#include "VeltraneApp/activity/BalanceTransferPanel.h"
#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneApp/shell/SheetOverlay.h"
#include "VeltraneApp/window/AccountPanel.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneApp/window/WorkspaceSheetHost.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/BalanceTransferFixture.h"
#include "tests/app/SheetPanelWorld.h"
#include "tests/app/WorkspaceFixture.h"

namespace veltrane::test {

struct TransferPanelWorld : SheetPanelWorld {
    TransferFixture t;
    BalanceTransferService* service = nullptr;
    // What the account sheet's factory reports of the desktop's motion preference.
    bool reduceMotion = false;
    // Each settle lets the header's animation run to its end, as the time a user takes between two
    // looks would; the tests of the animation itself set its time by hand instead.
    bool finishMotion = true;

    TransferPanelWorld() {
        attach(t.loop, t.frames, t.api, t.clock, t.scripted->current);
        build();
    }

    ~TransferPanelWorld() { close(); }

    BalanceTransferService& s() { return *service; }

    void build() {
        WorkspaceParameters params = parameters({}, false);
        service = t.service.get();
        params.transferService = std::move(t.service);
        fakes.transfers = nullptr;
        make(std::move(params));
    }

    // The workspace window's content with its sheet host, shown and active, and the account panel in it.
    void open() {
        openSheetWindow(QSize(1300, 1400), accountPresentations(loop().executor(), [this] { return reduceMotion; }));
        // The window tells its sheet host what it tells the factory.
        host->setReduceMotion(reduceMotion);
        owned->router().setOverlay(Overlay::account);
        settle();
    }

    AccountPanel* account() const { return sheetContent<AccountPanel>(); }
    BalanceTransferPanel* panel() const {
        AccountPanel* shown = account();
        return shown ? qobject_cast<BalanceTransferPanel*>(shown->part(QStringLiteral("balanceTransferPanel"))) : nullptr;
    }

    // Publishes the frame's changes and lets Qt and the loop catch up, the header's animation ended
    // unless a test drives it.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            SheetPanelWorld::settle();
            if (finishMotion) endMotion();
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
