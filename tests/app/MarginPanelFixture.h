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

#include "AccountServiceFixture.h"
#include "ApplicationFixture.h"
#include "MarginServiceFixture.h"
#include "WorkspaceFixture.h"
#include "design/ActionButton.h"
#include "design/Field.h"
#include "design/Metric.h"
#include "design/NumberFormattingPreferences.h"
#include "design/QuietButton.h"
#include "margin/IsolatedMarginPanel.h"
#include "margin/IsolatedMarginReviewSurface.h"
#include "platform/SessionLockMonitor.h"
#include "shell/SheetOverlay.h"
#include "workspace/WorkspacePresentationView.h"
#include "workspace/WorkspaceSheetHost.h"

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

struct MarginPanelWorld {
    MarginFixture m;
    std::shared_ptr<InMemorySettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<InMemorySettingsStore> numberStore = std::make_shared<InMemorySettingsStore>();
    NumberFormattingPreferences numbers{*numberStore};
    Fakes fakes;
    RecordingSession* session = nullptr;
    RecordingWallet* wallet = nullptr;
    IsolatedMarginService* service = nullptr;
    std::unique_ptr<Workspace> owned;
    std::unique_ptr<QWidget> window;
    WorkspaceSheetHost* host = nullptr;
    double scale = 1;
    ColorScheme scheme = ColorScheme::light;

    MarginPanelWorld() { build(); }

    ~MarginPanelWorld() {
        window.reset();
        owned.reset();
        m.world.session.loop.poll();
    }

    StandInMainLoop& loop() { return m.world.session.loop; }
    Workspace& workspace() { return *owned; }
    IsolatedMarginService& s() { return *service; }

    void build() {
        WorkspaceParameters params;
        fakes.install(params, m.world.session.frames);
        service = m.service.get();
        params.marginService = std::move(m.service);
        fakes.margins = nullptr;
        params.api = m.world.session.api;
        params.main = loop().executor();
        params.clock = m.world.session.clock;
        params.receiptClock = [this] { return m.receipt; };
        params.frameChanges = &m.world.session.frames;
        params.frames = std::make_unique<DataFrameClock>(std::make_unique<HandDrivenDisplay>(), m.world.session.clock);
        params.lockMonitor = std::make_shared<SessionLockMonitor>(nullptr, nullptr, QString());
        params.marketDataCredentials = std::make_shared<NoTokens>();
        auto sessionService = std::make_unique<RecordingSession>();
        session = sessionService.get();
        params.sessionService = std::move(sessionService);
        auto walletService = std::make_unique<RecordingWallet>();
        wallet = walletService.get();
        wallet->current = *m.world.session.wallet.current;
        params.walletService = std::move(walletService);
        owned = std::make_unique<Workspace>(preferences, std::move(params));
        MarketDataServiceTestAccess::setMarkets(owned->market(), {m.eth});
        AccountServiceTestAccess::setWatched(owned->account(), kOwner, {});
    }

    // The workspace window's content with its sheet host, shown and active.
    void openWindow() {
        window = std::make_unique<QWidget>();
        window->resize(qRound(1300 * scale), qRound(1400 * scale));
        window->setProperty(workspaceTextScaleProperty, scale);
        QPalette colors = window->palette();
        colors.setColor(QPalette::Window, WorkspacePresentationView::background(scheme));
        window->setPalette(colors);
        host = new WorkspaceSheetHost(*owned, window.get(), scheme, ColorSchemeContrast::standard, scale);
        host->setNumberPreferences(&numbers);
        host->setContainerSize(QSizeF(window->size()) / scale);
        host->setContentFactory(marginPresentations(loop().executor()));
        window->show();
        QApplication::setActiveWindow(window.get());
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        } else {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        settle();
    }

    // Opens the panel as the workspace does.
    IsolatedMarginPanel* open() {
        if (!window) openWindow();
        owned->setOverlay(Overlay::margin);
        settle();
        return panel();
    }

    IsolatedMarginPanel* panel() const {
        return host && host->presentationView() ? qobject_cast<IsolatedMarginPanel*>(host->presentationView()->content())
                                                : nullptr;
    }

    // Publishes the frame's changes and lets Qt and the loop catch up.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            m.world.session.frames.flush();
            loop().poll();
            settleEvents();
        }
    }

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
