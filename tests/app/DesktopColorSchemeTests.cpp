// The desktop's colour scheme from a fake settings portal on a private bus started by the test: the
// portal's answer at start, its SettingChanged signal, other settings ignored, and no portal or no bus
// leaving the scheme unknown.

#include "platform/DesktopColorScheme.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "PrivateBus.h"

namespace veltrane {
namespace {

using test::PrivateBus;

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

// Bounds each wait for a signal. QSignalSpy::wait returns as soon as the signal arrives, so only a
// failing test takes this long.
constexpr int kPatienceMilliseconds = 10'000;

// Answers Read("org.freedesktop.appearance", "color-scheme") as the portal does: a variant in a variant.
class FakePortal final : public QDBusVirtualObject {
public:
    explicit FakePortal(uint scheme) : scheme_(scheme) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False leaves the message unhandled, and QtDBus then answers the caller with an error.
        // The arguments of Read are not looked at: any namespace and key gets the same scheme.
        if (message.interface() != kSettings || message.member() != QLatin1String("Read")) return false;
        // The scheme is wrapped here and once more in the reply, so 1 travels as a variant holding
        // a variant holding the unsigned 1.
        const QVariant inner = QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme_)));
        return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
    }

private:
    // Fixed for the portal's life: a signal sent by emitSettingChanged does not alter what a later
    // Read returns.
    uint scheme_;
};

// The value is wrapped once here, against twice in the reply to Read, so the monitor meets both
// depths. A true send says the message went out, not that anyone has received it.
void emitSettingChanged(QDBusConnection& bus, const QString& nameSpace, const QString& key, const QVariant& value) {
    QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kSettings, QStringLiteral("SettingChanged"));
    signal.setArguments({nameSpace, key, QVariant::fromValue(QDBusVariant(value))});
    EXPECT_TRUE(bus.send(signal));
}

TEST(DesktopColorScheme, FollowsThePortalsAnswerAndItsChanges) {
    PrivateBus bus;
    ASSERT_EQ(bus.failure(), "");
    QDBusConnection portalSide = bus.connect();
    FakePortal portal(1);
    // The object is in place before the name is claimed, and both before the monitor exists, so
    // its first question finds a portal that can answer.
    ASSERT_TRUE(portalSide.registerVirtualObject(kPortalPath, &portal));
    ASSERT_TRUE(portalSide.registerService(kPortal));
    QDBusConnection appSide = bus.connect();

    DesktopColorSchemeMonitor monitor(&appSide);
    // The spy can attach only once the monitor is built. The wait below therefore relies on the
    // portal's answer being reported from the event loop, not from within the constructor.
    QSignalSpy changes(&monitor, &DesktopColorSchemeMonitor::changed);
    ASSERT_TRUE(changes.wait(kPatienceMilliseconds));
    EXPECT_EQ(monitor.current(), DesktopColorScheme::dark);

    // The first two signals differ from the third in key or namespace alone. One sender's messages
    // arrive in order, so both are delivered before the third. The count of 2 is the answer at
    // start (1, dark) plus the change to 2, light.
    emitSettingChanged(portalSide, kAppearance, QStringLiteral("accent-color"), QVariant::fromValue(2u));
    emitSettingChanged(portalSide, QStringLiteral("org.other"), QStringLiteral("color-scheme"), QVariant::fromValue(2u));
    emitSettingChanged(portalSide, kAppearance, QStringLiteral("color-scheme"), QVariant::fromValue(2u));
    ASSERT_TRUE(changes.wait(kPatienceMilliseconds));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(monitor.current(), DesktopColorScheme::light);

    // 0 is an answer too: it gives noPreference, which is distinct from the nullopt of an unknown
    // scheme.
    emitSettingChanged(portalSide, kAppearance, QStringLiteral("color-scheme"), QVariant::fromValue(0u));
    ASSERT_TRUE(changes.wait(kPatienceMilliseconds));
    EXPECT_EQ(monitor.current(), DesktopColorScheme::noPreference);
}

TEST(DesktopColorScheme, WithoutAPortalOrABusNothingIsKnown) {
    PrivateBus bus;
    ASSERT_EQ(bus.failure(), "");
    QDBusConnection appSide = bus.connect();
    DesktopColorSchemeMonitor monitor(&appSide);
    // A round trip after the monitor's question: its (error) answer has been routed by then.
    EXPECT_TRUE(appSide.interface()->isServiceRegistered(kPortal).isValid());
    // Lets the routed answer reach the monitor. Without it the check below could pass merely
    // because nothing had been processed yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.current(), std::nullopt);

    // No socket exists at this path, so the connection object is made but is not connected.
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/vt-bus"), QStringLiteral("vt-scheme-none"));
    DesktopColorSchemeMonitor unconnected(&none);
    EXPECT_EQ(unconnected.current(), std::nullopt);
    // Qt keeps connections by name for the whole process, so the name is released here.
    QDBusConnection::disconnectFromBus(QStringLiteral("vt-scheme-none"));
}

TEST(DesktopColorScheme, ThePortalsValuesRead) {
    EXPECT_EQ(parseDesktopColorScheme(QVariant::fromValue(0u)), DesktopColorScheme::noPreference);
    EXPECT_EQ(parseDesktopColorScheme(QVariant::fromValue(1u)), DesktopColorScheme::dark);
    EXPECT_EQ(parseDesktopColorScheme(QVariant::fromValue(2u)), DesktopColorScheme::light);
    EXPECT_EQ(parseDesktopColorScheme(QVariant::fromValue(3u)), std::nullopt);
    // Text is refused even though a QVariant could convert "1" to a number: the type has to match,
    // not just the value.
    EXPECT_EQ(parseDesktopColorScheme(QVariant(QStringLiteral("1"))), std::nullopt);
    EXPECT_EQ(parseDesktopColorScheme(QVariant()), std::nullopt);
    EXPECT_EQ(parseDesktopColorScheme(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)))),
              DesktopColorScheme::dark);
}

} // namespace
} // namespace veltrane
