#pragma once

// The margin panel's world: a workspace whose margin service is the real one of the service's tests
// (on the loopback HTTPS venue with the known-key wallet, an isolated long of 1 ETH, virtual time);
// its other services are the workspace's scripted fakes, its wallet and session the recording
// stand-ins connected to the same owner, which is the watched account. The workspace's sheet shows the
// margin panel as the workspace window does, its tasks on the test's loop. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/margin/IsolatedMarginPanel.h"
#include "VeltraneApp/margin/IsolatedMarginReviewSurface.h"
#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneApp/shell/SheetOverlay.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneApp/window/WorkspaceSheetHost.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "tests/app/AccountServiceFixture.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/MarginServiceFixture.h"
#include "tests/app/SheetPanelWorld.h"
#include "tests/app/WorkspaceFixture.h"

namespace veltrane {

// Puts the service into states that only a venue's answer or a restart would otherwise reach.
struct IsolatedMarginServiceTestAccess {
    static void setPreview(IsolatedMarginService& s, std::optional<IsolatedMarginIntent> intent) {
        s.preview_.set(std::move(intent));
    }
    static void setUnverified(IsolatedMarginService& s, std::optional<std::string> owner, std::optional<std::string> coin) {
        s.unknown_.set(true);
        s.reviewOwner_.set(std::move(owner));
        s.reviewCoin_.set(std::move(coin));
    }
    static void setDetail(IsolatedMarginService& s, std::optional<std::string> detail) { s.detail_.set(std::move(detail)); }
    static void setBusy(IsolatedMarginService& s, bool busy, bool confirming) {
        s.busy_.set(busy);
        s.confirming_.set(confirming);
    }
};

namespace test {

inline QColor labelColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

struct MarginPanelWorld : SheetPanelWorld {
    MarginFixture m;
    IsolatedMarginService* service = nullptr;

    MarginPanelWorld() {
        attach(m.world.session);
        build();
    }

    ~MarginPanelWorld() { close(); }

    IsolatedMarginService& s() { return *service; }

    void build() {
        WorkspaceParameters params = parameters([this] { return m.receipt; }, false);
        service = m.service.get();
        params.marginService = std::move(m.service);
        fakes.margins = nullptr;
        make(std::move(params), {m.eth});
    }

    // The workspace window's content with its sheet host, shown and active.
    void openWindow() { openSheetWindow(QSize(1300, 1400), marginPresentations(loop().executor())); }

    // Opens the panel as the workspace does.
    IsolatedMarginPanel* open() {
        if (!window) openWindow();
        owned->router().setOverlay(Overlay::margin);
        settle();
        return panel();
    }

    IsolatedMarginPanel* panel() const { return sheetContent<IsolatedMarginPanel>(); }

    // Runs the loop until `done()` (which reads state only: it runs under the loop's lock), then lets
    // the panel draw what changed.
    template <class Done>
    bool runUntil(Done done) {
        const bool reached = loop().runUntil([&] { return done(); });
        settle();
        return reached;
    }

    // A click at the widget's centre, the widget first scrolled into the panel's view.
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        if (IsolatedMarginPanel* shown = panel(); shown && shown->isAncestorOf(widget)) {
            shown->scrollArea()->ensureWidgetVisible(widget, 0, 0);
            QCoreApplication::processEvents();
        }
        QTest::mouseClick(widget, Qt::LeftButton);
        settle();
    }
};

} // namespace test
} // namespace veltrane
