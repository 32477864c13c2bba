#pragma once

// The leverage editor's world: the order overlays' workspace (the real execution service on the
// loopback venue, which answers "activeAssetData" with the account's leverage, recovers the signer of
// every posted action and applies an acknowledged leverage change), with the workspace's own
// trading-limit service reading the same venue, and the sheet host showing the leverage editor as the
// workspace window does. Virtual time. Main thread only.

#include <chrono>
#include <cstdint>
#include <string>

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/margin/LeverageAdjustmentPanel.h"
#include "VeltraneApp/workspace/TradingLimitService.h"
#include "tests/app/OverlayWorldFixture.h"
#include "tests/app/TradingLimitServiceTestAccess.h"

namespace veltrane::test {

struct LeverageEditorWorld : OverlayWorld {
    explicit LeverageEditorWorld(bool activeSession = true) : OverlayWorld(activeSession) {}

    ~LeverageEditorWorld() {
        // The polling task sleeps on the clock: it ends with the watch, before the clock goes.
        if (owned) owned->tradingLimits().stop();
        loop().poll();
    }

    TradingLimitService& limits() { return workspace().tradingLimits(); }

    // Watches the owner's ETH limits and waits for the first read.
    bool readLimits(bool force = false) {
        const std::size_t before = activeAssetReads();
        limits().watch(kOwner, ethPerp(), force);
        return runUntil([&] { return activeAssetReads() > before && !limits().loading(); }) &&
               workspace().leverageCommands().currentMarketLeverage().has_value();
    }

    std::size_t activeAssetReads() {
        std::size_t count = 0;
        for (const auto& request : exec.session.venue.received()) {
            if (request.body.find("\"activeAssetData\"") != std::string::npos) ++count;
        }
        return count;
    }

    // The workspace window with the leverage editor in its sheet.
    void openEditorWindow() {
        openWindow();
        host->setContentFactory(leveragePresentations(loop().executor()));
    }

    // Reads the limits, opens the editor through the workspace and waits for the sheet.
    LeverageAdjustmentPanel* open() {
        if (!window) openEditorWindow();
        if (!workspace().leverageCommands().currentMarketLeverage() && !readLimits()) return nullptr;
        workspace().leverageCommands().prepareLeverageAdjustment();
        settle();
        return panel();
    }

    LeverageAdjustmentPanel* panel() const { return sheetContent<LeverageAdjustmentPanel>(); }

    // A click at the widget's centre, then the frame's changes drawn.
    void press(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton);
        settle();
    }

    // Runs the loop until the venue holds a request on `hold`.
    bool runUntilHeld(const HTTPTestHold& hold) {
        for (int i = 0; i < 500; ++i) {
            loop().poll();
            QCoreApplication::processEvents();
            if (hold.waitUntilHeld(1, std::chrono::milliseconds(10))) return true;
        }
        return false;
    }

    // Moves the slider with the keyboard to `value`.
    void slide(LeverageAdjustmentPanel& panel, int value) {
        QSlider* slider = panel.slider();
        while (slider->value() < value) QTest::keyClick(slider, Qt::Key_Right);
        while (slider->value() > value) QTest::keyClick(slider, Qt::Key_Left);
        settle();
    }
};

inline QString accessibleValue(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Value) : QString();
}

} // namespace veltrane::test
