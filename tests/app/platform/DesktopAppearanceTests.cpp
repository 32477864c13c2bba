// The desktop's colour scheme from a fake settings portal on a private bus started by the test: the
// portal's answer at start, its SettingChanged signal, other settings ignored, and no portal or no bus
// leaving the scheme unknown.

#include "VeltraneApp/platform/DesktopAppearance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "tests/app/PrivateBus.h"

namespace veltrane {
namespace {

using test::PrivateBus;

// A FakePortal sits on one connection of a PrivateBus and a DesktopAppearanceMonitor on a second,
// so questions, answers and signals really cross the bus between them. Where a portal is wanted,
// its object and service name are registered before the monitor is made, so the first questions
// find someone to answer. Answers arrive through the event loop, so the tests wait for the
// monitor's changed signal before reading its values. The last test needs no bus and hands
// variants straight to the parsers.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

// The limit of one wait, not a delay: a wait ends as soon as the signal comes, so only a failing
// test spends it.
constexpr int kPatienceMilliseconds = 10'000;

// Answers Read(namespace, key) as the portal does, a variant in a variant, for the settings it holds;
// anything else gets the portal's "not found" error.
class FakePortal final : public QDBusVirtualObject {
public:
    // Keys are the namespace and the key joined by a slash, the form handleMessage builds from a
    // call's two arguments.
    explicit FakePortal(QMap<QString, QVariant> settings) : settings_(std::move(settings)) {}
    // The value stays an unsigned integer: FakePortal(1) holds
    // "org.freedesktop.appearance/color-scheme" with 1u, and the parser refuses the same number as
    // a string.
    explicit FakePortal(uint scheme) : FakePortal({{kAppearance + QStringLiteral("/color-scheme"), QVariant::fromValue(scheme)}}) {}

    QString introspect(const QString&) const override { return {}; }
    // Returning false leaves the call to Qt, which answers it with a D-Bus error, so the caller is
    // not left waiting.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kSettings || message.member() != QLatin1String("Read")) return false;
        const QVariantList arguments = message.arguments();
        // A call without exactly two arguments gets a null name, which none of the maps here hold,
        // so it ends in the "not found" error too.
        const QString name = arguments.size() == 2 ? arguments[0].toString() + "/" + arguments[1].toString() : QString();
        if (!settings_.contains(name)) {
            return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                            QStringLiteral("Requested setting not found")));
        }
        // For 1u, inner is a variant holding 1u and the reply's one argument is a variant holding
        // inner; the parser has to open both.
        const QVariant inner = QVariant::fromValue(QDBusVariant(settings_.value(name)));
        return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
    }

private:
    QMap<QString, QVariant> settings_;
};

// The value is wrapped once here, not twice as in Read's reply. The bus passed in should be the
// portal's own connection, so that the signal has the same sender as the answers.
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
    // The object goes up before the name is claimed: whoever sees the name on the bus can already
    // reach the object.
    ASSERT_TRUE(portalSide.registerVirtualObject(kPortalPath, &portal));
    ASSERT_TRUE(portalSide.registerService(kPortal));
    QDBusConnection appSide = bus.connect();

    DesktopAppearanceMonitor monitor(&appSide);
    // The spy starts after the monitor's constructor has run, so it counts on the first answer
    // arriving in a later turn of the event loop.
    QSignalSpy changes(&monitor, &DesktopAppearanceMonitor::changed);
    ASSERT_TRUE(changes.wait(kPatienceMilliseconds));
    EXPECT_EQ(monitor.colorScheme(), DesktopColorScheme::dark);

    // The two settings to be ignored go first. The bus keeps the order of one connection's
    // messages, so they have been delivered by the time the third is heard.
    emitSettingChanged(portalSide, kAppearance, QStringLiteral("accent-color"), QVariant::fromValue(2u));
    emitSettingChanged(portalSide, QStringLiteral("org.other"), QStringLiteral("color-scheme"), QVariant::fromValue(2u));
    emitSettingChanged(portalSide, kAppearance, QStringLiteral("color-scheme"), QVariant::fromValue(2u));
    ASSERT_TRUE(changes.wait(kPatienceMilliseconds));
    // One change for the answer at start and one for the colour scheme's signal.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(monitor.colorScheme(), DesktopColorScheme::light);

    // 0 is an answer in its own right, noPreference, and not the nullopt of a scheme nobody has
    // told.
    emitSettingChanged(portalSide, kAppearance, QStringLiteral("color-scheme"), QVariant::fromValue(0u));
    ASSERT_TRUE(changes.wait(kPatienceMilliseconds));
    EXPECT_EQ(monitor.colorScheme(), DesktopColorScheme::noPreference);
}

TEST(DesktopColorScheme, WithoutAPortalOrABusNothingIsKnown) {
    PrivateBus bus;
    ASSERT_EQ(bus.failure(), "");
    QDBusConnection appSide = bus.connect();
    DesktopAppearanceMonitor monitor(&appSide);
    // A round trip after the monitor's question: its (error) answer has been routed by then.
    EXPECT_TRUE(appSide.interface()->isServiceRegistered(kPortal).isValid());
    // The blocking question above does not run the main thread's queued events. Without this turn
    // the scheme could be unknown merely because the answer had not been handled yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.colorScheme(), std::nullopt);

    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/vt-bus"), QStringLiteral("vt-scheme-none"));
    DesktopAppearanceMonitor unconnected(&none);
    EXPECT_EQ(unconnected.colorScheme(), std::nullopt);
    // Qt keeps connections by name for the whole process, so the name is given back here.
    QDBusConnection::disconnectFromBus(QStringLiteral("vt-scheme-none"));
}

// The portal's own motion setting wins over GNOME's animation switch; either alone decides; changes of
// either are followed; nothing known means full motion.
TEST(DesktopAppearance, FollowsTheDesktopsRequestForLessMotion) {
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    struct Case {
        const char* name;
        QMap<QString, QVariant> settings;
        bool reduce;
    };
    // The GNOME switch is a bool and the portal's setting an unsigned integer, the types their
    // parsers insist on. In "portal wins" the switch alone would give true, but the portal's 0
    // decides for full motion; in "unknown value" 7 parses to nothing and no switch is there to
    // fall back on.
    const Case cases[] = {
        {"animations off", {{gnome + "/enable-animations", false}}, true},
        {"animations on", {{gnome + "/enable-animations", true}}, false},
        {"portal reduce", {{kAppearance + "/reduced-motion", QVariant::fromValue(1u)}}, true},
        {"portal wins", {{kAppearance + "/reduced-motion", QVariant::fromValue(0u)}, {gnome + "/enable-animations", false}}, false},
        {"unknown value", {{kAppearance + "/reduced-motion", QVariant::fromValue(7u)}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        ASSERT_EQ(bus.failure(), "");
        QDBusConnection portalSide = bus.connect();
        QMap<QString, QVariant> settings = c.settings;
        // Each case needs a scheme, as the loop below waits until one is known; without it the
        // wait would run out.
        settings.insert(kAppearance + "/color-scheme", QVariant::fromValue(2u));
        FakePortal portal(settings);
        ASSERT_TRUE(portalSide.registerVirtualObject(kPortalPath, &portal));
        ASSERT_TRUE(portalSide.registerService(kPortal));
        QDBusConnection appSide = bus.connect();
        DesktopAppearanceMonitor monitor(&appSide);
        // A motion answer can emit changed while the scheme is still unknown, so one wait is not
        // enough and the loop below checks the scheme after each.
        QSignalSpy changes(&monitor, &DesktopAppearanceMonitor::changed);
        // The colour scheme is asked last, so its answer comes after the motion settings'.
        while (!monitor.colorScheme()) ASSERT_TRUE(changes.wait(kPatienceMilliseconds));
        EXPECT_EQ(monitor.reduceMotion(), c.reduce);
    }

    PrivateBus bus;
    ASSERT_EQ(bus.failure(), "");
    QDBusConnection portalSide = bus.connect();
    // Only the scheme is held, so both motion settings are answered with "not found".
    FakePortal portal(1);
    ASSERT_TRUE(portalSide.registerVirtualObject(kPortalPath, &portal));
    ASSERT_TRUE(portalSide.registerService(kPortal));
    QDBusConnection appSide = bus.connect();
    DesktopAppearanceMonitor monitor(&appSide);
    QSignalSpy changes(&monitor, &DesktopAppearanceMonitor::changed);
    while (!monitor.colorScheme()) ASSERT_TRUE(changes.wait(kPatienceMilliseconds));
    EXPECT_FALSE(monitor.reduceMotion());
    emitSettingChanged(portalSide, gnome, QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(changes.wait(kPatienceMilliseconds));
    EXPECT_TRUE(monitor.reduceMotion());
    // The GNOME switch is still off here; the portal's 0, arriving later as a signal, outranks it
    // and brings full motion back.
    emitSettingChanged(portalSide, kAppearance, QStringLiteral("reduced-motion"), QVariant::fromValue(0u));
    ASSERT_TRUE(changes.wait(kPatienceMilliseconds));
    EXPECT_FALSE(monitor.reduceMotion());
    // The motion signals have left the scheme from the start untouched.
    EXPECT_EQ(monitor.colorScheme(), DesktopColorScheme::dark);
}

TEST(DesktopColorScheme, ThePortalsValuesRead) {
    EXPECT_EQ(parseDesktopColorScheme(QVariant::fromValue(0u)), DesktopColorScheme::noPreference);
    EXPECT_EQ(parseDesktopColorScheme(QVariant::fromValue(1u)), DesktopColorScheme::dark);
    EXPECT_EQ(parseDesktopColorScheme(QVariant::fromValue(2u)), DesktopColorScheme::light);
    // Known values end at 2; anything above is unknown rather than noPreference.
    EXPECT_EQ(parseDesktopColorScheme(QVariant::fromValue(3u)), std::nullopt);
    EXPECT_EQ(parseDesktopColorScheme(QVariant(QStringLiteral("1"))), std::nullopt);
    EXPECT_EQ(parseDesktopColorScheme(QVariant()), std::nullopt);
    // A variant in a variant, as Read's reply carries it, is opened before the type is checked.
    EXPECT_EQ(parseDesktopColorScheme(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)))),
              DesktopColorScheme::dark);
    EXPECT_EQ(parseDesktopReducedMotion(QVariant::fromValue(1u)), true);
    EXPECT_EQ(parseDesktopReducedMotion(QVariant::fromValue(0u)), false);
    EXPECT_EQ(parseDesktopReducedMotion(QVariant::fromValue(2u)), std::nullopt);
    // Types are not converted: a bool is no reduced-motion value, and below an unsigned 0 is no
    // animation switch.
    EXPECT_EQ(parseDesktopReducedMotion(QVariant(true)), std::nullopt);
    // The sense is turned round: animations false means disabled true.
    EXPECT_EQ(parseDesktopAnimationsDisabled(QVariant(false)), true);
    EXPECT_EQ(parseDesktopAnimationsDisabled(QVariant::fromValue(QDBusVariant(QVariant(true)))), false);
    EXPECT_EQ(parseDesktopAnimationsDisabled(QVariant::fromValue(0u)), std::nullopt);
}

} // namespace
} // namespace veltrane
