// Bringing the desktop's browser forward goes through the desktop bus gateway: on a bus that answers,
// the running browser is asked to come forward (and none is started for it); on a bus that accepted and
// never answers, nothing waits and the main thread goes on.

#include <chrono>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/DesktopBrowser.h"
#include "VeltraneApp/platform/DesktopBus.h"
#include "tests/app/MainThreadStallWatch.h"
#include "tests/app/PrivateBus.h"
#include "tests/app/SilentBusSocket.h"
#include "tests/support/TestPatience.h"

namespace veltrane {
namespace {

// A request leaves through a DesktopBus gateway and, on the bus that answers, lands in a
// RunningBrowser on a second connection, which counts it. The tests take no result from
// activateApplication: the first polls that count while turning the event loop, the second watches
// the gateway's state, the main thread's stalls and DesktopBus::stuck(). The silent socket has to
// be closed before the second test ends, so that the bus library can let go of its opening.
constexpr int kBrowserPatienceMilliseconds = static_cast<int>(test::kPatience.count());

// A running browser's org.freedesktop.Application object: it counts the requests to come forward.
class RunningBrowser final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QStringLiteral("org.freedesktop.Application") ||
            message.member() != QStringLiteral("Activate")) {
            return false;
        }
        ++activations;
        // Kept from the latest request only, so that a test can check the argument's type as it
        // went over the bus.
        signature = message.signature();
        connection.send(message.createReply());
        return true;
    }

    int activations = 0;
    QString signature;
};

// Turns the event loop between checks, as the browser lives in this process and its messages need
// the loop. The condition is asked once more at the end, so one met at the last moment still
// counts.
bool waitForBrowser(const std::function<bool()>& done) {
    QElapsedTimer patience;
    patience.start();
    while (!done() && patience.elapsed() < kBrowserPatienceMilliseconds) QTest::qWait(5);
    return done();
}

TEST(DesktopBrowserActivation, TheRunningBrowserIsAskedToComeForwardThroughTheGateway) {
    test::PrivateBus bus;
    ASSERT_TRUE(bus.failure().empty()) << bus.failure();
    QDBusConnection browserSide = bus.connect();
    ASSERT_TRUE(browserSide.isConnected());
    RunningBrowser browser;
    ASSERT_TRUE(browserSide.registerService(QStringLiteral("org.example.Browser")));
    // Name and path both follow from the desktop file's id: "org.example.Browser.desktop" without
    // its suffix is the service, and its dots become slashes for the path.
    ASSERT_TRUE(browserSide.registerVirtualObject(QStringLiteral("/org/example/Browser"), &browser));

    DesktopBus gateway(DesktopBus::Kind::session, bus.address());
    QSignalSpy changes(&gateway, &DesktopBus::stateChanged);
    // The gateway may have settled before the spy existed; waiting for a change then would only
    // run out.
    if (gateway.state() == DesktopBus::State::connecting) { ASSERT_TRUE(changes.wait(kBrowserPatienceMilliseconds)); }
    ASSERT_EQ(gateway.state(), DesktopBus::State::available);

    DesktopBrowser::activateApplication(gateway, "org.example.Browser.desktop");
    ASSERT_TRUE(waitForBrowser([&] { return browser.activations == 1; }));
    EXPECT_EQ(browser.signature, QStringLiteral("a{sv}"));

    // A browser that does not run is not started, and nothing fails.
    DesktopBrowser::activateApplication(gateway, "org.example.Missing.desktop");
    // Reaching a count of 2 also shows that the request to the missing browser left the gateway
    // working.
    DesktopBrowser::activateApplication(gateway, "org.example.Browser.desktop");
    ASSERT_TRUE(waitForBrowser([&] { return browser.activations == 2; }));
    browserSide.unregisterObject(QStringLiteral("/org/example/Browser"));
}

TEST(DesktopBrowserActivation, ABusThatNeverAnswersBringsNothingForwardAndHoldsNothingUp) {
    test::SilentBusSocket silent;
    ASSERT_TRUE(silent.listening());
    {
        // Made before the gateway, so that its construction is watched too.
        const test::MainThreadStallWatch watch;
        DesktopBus gateway(DesktopBus::Kind::session, silent.address(), std::chrono::milliseconds(300));
        ASSERT_EQ(gateway.state(), DesktopBus::State::connecting);
        // Asked once while the gateway is still connecting and again below once it is unavailable:
        // neither may hold up the main thread.
        DesktopBrowser::activateApplication(gateway, "org.example.Browser.desktop");
        QSignalSpy changes(&gateway, &DesktopBus::stateChanged);
        ASSERT_TRUE(changes.wait(kBrowserPatienceMilliseconds));
        EXPECT_EQ(gateway.state(), DesktopBus::State::unavailable);
        DesktopBrowser::activateApplication(gateway, "org.example.Browser.desktop");
        EXPECT_EQ(watch.longest(), 0) << "the main thread stalled for " << watch.longest() << " ms";
        // Closing the socket ends the opening still held inside the bus library; the loop below
        // gives it time to let go.
        silent.close();
        QElapsedTimer patience;
        patience.start();
        while (DesktopBus::stuck() && patience.elapsed() < kBrowserPatienceMilliseconds) QTest::qWait(10);
    }
    EXPECT_FALSE(DesktopBus::stuck());
}

} // namespace
} // namespace veltrane
