#pragma once

// What the worlds of the workspace's sheet panels share: a workspace over a test trading session (its
// loop, venue client, clocks and frames) whose services are the scripted fakes except the ones a world
// hands in, with the recording session and wallet stand-ins connected to the session's wallet and the
// owner as the watched account; the workspace window's content with its sheet host; and the settling
// of the loop and Qt between steps. A world derives from it, attaches its session fixture and, in its
// own destructor, closes the workspace before its fixture goes. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <QWidget>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneApp/window/WorkspaceSheetHost.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "tests/app/AccountServiceFixture.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/TradingSessionFixture.h"
#include "tests/app/WorkspaceFixture.h"

namespace veltrane::test {

struct SheetPanelWorld {
    std::shared_ptr<InMemorySettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<InMemorySettingsStore> numberStore = std::make_shared<InMemorySettingsStore>();
    NumberFormattingPreferences numbers{*numberStore};
    Fakes fakes;
    RecordingSession* session = nullptr;
    RecordingWallet* wallet = nullptr;
    std::unique_ptr<Workspace> owned;
    std::unique_ptr<QWidget> window;
    WorkspaceSheetHost* host = nullptr;
    double scale = 1;
    ColorScheme scheme = ColorScheme::light;

    StandInMainLoop& loop() { return *loop_; }
    Workspace& workspace() { return *owned; }

    // What the workspace runs on: the test's loop, frames, venue client and clock, and the wallet
    // connection the stand-in reports; called once, before anything else.
    void attach(StandInMainLoop& loop, FrameChanges& frames, std::shared_ptr<VeltraneAPI> api,
                std::shared_ptr<ManualClock> clock, std::optional<WalletConnection> connection) {
        loop_ = &loop;
        frames_ = &frames;
        api_ = std::move(api);
        clock_ = std::move(clock);
        connection_ = std::move(connection);
    }
    // The same from a trading-session fixture.
    void attach(TradingSessionFixture& trading) {
        attach(trading.loop, trading.frames, trading.api, trading.clock, trading.wallet.current);
    }

    // The workspace's parameters: the fakes installed, the session fixture's loop, client, clocks and
    // frames, receipt times from `receipt`, and the stand-ins (the session active or not) connected to
    // the fixture's wallet. The world then hands in its real services.
    WorkspaceParameters parameters(std::function<double()> receipt, bool sessionActive) {
        WorkspaceParameters p;
        fakes.install(p, *frames_);
        p.api = api_;
        p.main = loop().executor();
        p.clock = clock_;
        p.receiptClock = std::move(receipt);
        p.frameChanges = frames_;
        p.frames = std::make_unique<DataFrameClock>(std::make_unique<HandDrivenDisplay>(), clock_);
        p.lockMonitor = std::make_shared<SessionLockMonitor>(nullptr, nullptr, QString());
        p.marketDataCredentials = std::make_shared<NoTokens>();
        p.streamTransportFactory = [] { return std::make_shared<RefusingStreams>(); };
        auto sessionService = std::make_unique<RecordingSession>();
        session = sessionService.get();
        session->isActive = sessionActive;
        p.sessionService = std::move(sessionService);
        auto walletService = std::make_unique<RecordingWallet>();
        wallet = walletService.get();
        wallet->current = connection_;
        p.walletService = std::move(walletService);
        return p;
    }

    // Makes the workspace.
    void make(WorkspaceParameters p) { owned = std::make_unique<Workspace>(preferences, std::move(p)); }
    // Makes the workspace with `markets` in its catalog and the owner watched.
    void make(WorkspaceParameters p, std::vector<Market> markets) {
        make(std::move(p));
        MarketDataServiceTestAccess::setMarkets(owned->market(), std::move(markets));
        AccountServiceTestAccess::setWatched(owned->account(), kOwner, {});
    }

    // The workspace window's content, `points` large, with its sheet host showing what `factory`
    // makes; shown and active. `colors` is the window's palette before its background is set.
    void openSheetWindow(QSize points, WorkspacePresentationView::ContentFactory factory,
                         std::optional<QPalette> colors = std::nullopt) {
        window = std::make_unique<QWidget>();
        window->resize(qRound(points.width() * scale), qRound(points.height() * scale));
        window->setProperty(workspaceTextScaleProperty, scale);
        QPalette palette = colors.value_or(window->palette());
        palette.setColor(QPalette::Window, WorkspacePresentationView::background(scheme));
        window->setPalette(palette);
        host = new WorkspaceSheetHost(*owned, window.get(), scheme, ColorSchemeContrast::standard, scale);
        host->setNumberPreferences(&numbers);
        host->setContainerSize(QSizeF(window->size()) / scale);
        host->setContentFactory(std::move(factory));
        window->show();
        QApplication::setActiveWindow(window.get());
        // The screenshot run's virtual X display has no window manager: the window asks for the input
        // focus itself, so that no focus change the display sends later (the pointer's window taking
        // the focus) reaches a control mid-gesture.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            window->windowHandle()->requestActivate();
        }
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }

    // The sheet's content when it is a `Content`.
    template <class Content>
    Content* sheetContent() const {
        return host && host->presentationView() ? qobject_cast<Content*>(host->presentationView()->content()) : nullptr;
    }

    // Publishes the frame's changes and lets Qt and the loop catch up.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            frames_->flush();
            loop().poll();
            settleEvents();
        }
    }

    // The window goes first, then the workspace; what they leave on the loop runs.
    void close() {
        window.reset();
        owned.reset();
        loop().poll();
    }

private:
    StandInMainLoop* loop_ = nullptr;
    FrameChanges* frames_ = nullptr;
    std::shared_ptr<VeltraneAPI> api_;
    std::shared_ptr<ManualClock> clock_;
    std::optional<WalletConnection> connection_;
};

} // namespace veltrane::test
