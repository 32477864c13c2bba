#pragma once

// The protection panel's world: a workspace whose protection service is the real one of the service's
// tests (on the loopback HTTPS venue with the real trading session and the known-key wallet, long one
// ETH at a mark of 3,000, virtual time); its other services are the workspace's scripted fakes, its
// wallet and session the recording stand-ins connected to the same owner, which is the watched account.
// The workspace's sheet shows the protection panel as the workspace window does, its tasks on the
// test's loop. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneApp/protection/ProtectionPanel.h"
#include "VeltraneApp/protection/ProtectionPreviewSummary.h"
#include "VeltraneApp/protection/ProtectionResultsView.h"
#include "VeltraneApp/shell/SheetOverlay.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneApp/window/WorkspaceSheetHost.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/ProtectionServiceFixture.h"
#include "tests/app/SheetPanelWorld.h"
#include "tests/app/WorkspaceFixture.h"

namespace veltrane::test {

inline QColor textColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }
inline QColor amberTone(ColorScheme scheme) { return Palette{scheme}.caution(); }

struct ProtectionPanelWorld : SheetPanelWorld {
    ProtectionFixture p;
    ProtectionService* service = nullptr;

    // `kept`: results stored before the service starts, which it reads back.
    explicit ProtectionPanelWorld(std::optional<std::vector<ProtectionResultRow>> kept = std::nullopt) {
        attach(p.world.session);
        if (kept) p.keep(std::move(*kept));
        build();
    }

    ~ProtectionPanelWorld() { close(); }

    // Lets the venue answer every request of type `type` sent so far, once one was sent.
    bool answered(const std::string& type) {
        auto& venue = p.world.session.venue;
        const std::string needle = "\"type\":\"" + type + "\"";
        const auto asked = [&] {
            for (const auto& request : venue.received()) {
                if (request.body.find(needle) != std::string::npos) return true;
            }
            return false;
        };
        if (!runUntil(asked)) return false;
        const bool replied = venue.waitForReplies(venue.received().size());
        settle();
        return replied;
    }

    ProtectionService& s() { return *service; }

    void build() {
        WorkspaceParameters params = parameters([this] { return p.receipt; }, true);
        service = p.service.get();
        params.protectionService = std::move(p.service);
        fakes.protection = nullptr;
        make(std::move(params), {ethPerp()});
    }

    // The workspace window's content with its sheet host, shown and active: room for the 570-point
    // sheet at every text size.
    void openWindow() { openSheetWindow(QSize(1300, 1400), protectionPresentations(loop().executor())); }

    // Opens the panel as the workspace does once a batch is prepared, and lets its order load end.
    ProtectionPanel* open() {
        if (!window) openWindow();
        owned->router().setOverlay(Overlay::protection);
        settle();
        EXPECT_TRUE(runUntil([&] { return !service->busy(); }));
        settle();
        return panel();
    }

    ProtectionPanel* panel() const { return sheetContent<ProtectionPanel>(); }

    template <class Done>
    bool runUntil(Done done) {
        return loop().runUntil([&] {
            p.world.session.frames.flush();
            settleEvents();
            return done();
        });
    }

    // A click at the widget's centre as the window delivers it, the widget first scrolled into the
    // panel's view (a click where it is hidden would land beside the sheet and close it).
    void press(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        if (ProtectionPanel* shown = panel(); shown && shown->isAncestorOf(widget)) {
            shown->scrollArea()->ensureWidgetVisible(widget, 0, 0);
            QCoreApplication::processEvents();
        }
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    void click(QWidget* widget) {
        press(widget);
        settle();
    }

    // The panel's editor for position protection with the given triggers.
    void preparePosition(const std::string& tp = "3300", const std::string& sl = "2700") {
        ASSERT_TRUE(service->prepare(ethPerp(), std::nullopt, std::nullopt, std::nullopt));
        service->setTakeProfit(tp);
        service->setStopLoss(sl);
    }
};

} // namespace veltrane::test
