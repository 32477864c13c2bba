#pragma once

// The application with its windows on the test's Qt main thread, over a workspace that reaches
// nothing: a loopback venue server, manual clocks, frames published by hand, no bus, no keyring. The
// workspace is never started: the window's start goes to a counter.

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>

#include <QCoreApplication>
#include <QEvent>

#include "tests/app/WorkspaceStandIns.h"
#include "VeltraneApp/application/VeltraneApp.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/design/DataFrameClock.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneApp/platform/TrayBackend.h"
#include "VeltraneApp/shell/PersistedWindowFrame.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SecretStore.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "tests/support/LoopbackVenueAPI.h"
#include "VeltraneApp/workspace/WorkspaceController.h"

namespace veltrane::test {

// Runs the posted work and the pending deletions of closed windows.
inline void settleEvents() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct ApplicationFixture {
    ApplicationFixture() { WorkspaceApplicationLifecycle::setTerminating(false); }
    ~ApplicationFixture() {
        settleEvents();
        WorkspaceApplicationLifecycle::setTerminating(false);
    }

    std::unique_ptr<VeltraneApp> make() {
        ApplicationParameters parameters;
        parameters.preferences = preferences;
        // Kept in memory: the tests never post to the desktop nor write the user's inbox.
        parameters.notifications = std::make_shared<LocalNotificationService>(frames);
        parameters.clock = clock;
        parameters.main = MainExecutor::main();
        parameters.followDesktopAppearance = false;
        parameters.startWorkspace = [this](WorkspaceController&) { ++starts; };
        parameters.tray = tray;
        WorkspaceParameters& w = parameters.workspace;
        w.api = loopbackVenueAPI(venue, clock);
        w.main = MainExecutor::main();
        w.clock = clock;
        w.receiptClock = [clock = clock] { return clock->monotonicSeconds(); };
        w.frameChanges = &frames;
        w.frames = std::make_unique<DataFrameClock>(std::make_unique<HandDrivenDisplay>(), clock);
        w.lockMonitor = std::make_shared<SessionLockMonitor>(nullptr, nullptr, QString());
        w.marketDataCredentials = std::make_shared<NoTokens>();
        w.secretStore = std::make_shared<InMemorySecretStore>();
        parameters.settingsSetAside = settingsSetAside;
        parameters.stagedWorkspaceWindow = stagedWorkspaceWindow;
        if (adjust) adjust(w);
        return std::make_unique<VeltraneApp>(std::move(parameters));
    }

    std::shared_ptr<InMemorySettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1'000.0);
    HTTPTestServer venue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    FrameChanges frames;
    int starts = 0;
    // The desktop's tray for the menu-bar item; the system's (none offscreen) when null.
    std::shared_ptr<TrayBackend> tray;
    // Changes the workspace's platform before the application is made (scripted services).
    std::function<void(WorkspaceParameters&)> adjust;
    // Where a damaged settings file was moved at start (none: the settings read).
    std::optional<std::filesystem::path> settingsSetAside;
    // The workspace window built over several turns of the loop, as the program builds it.
    bool stagedWorkspaceWindow = false;
};

} // namespace veltrane::test
