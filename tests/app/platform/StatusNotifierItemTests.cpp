// The menu-bar item served on a real private session bus (a dbus-daemon of the test's own) through
// the desktop bus gateway, with a status-notifier watcher the test serves there: the item registers
// with it, shows its properties, and a tray's Activate(x, y) / ContextMenu(x, y) reaches the item with
// the place the tray reported. Without a watcher the item says it was refused.

#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QIcon>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/application/WorkspaceMenuBarController.h"
#include "VeltraneApp/platform/DesktopBus.h"
#include "VeltraneApp/platform/StatusNotifierItem.h"
#include "tests/app/PrivateBus.h"
#include "tests/support/TestPatience.h"

namespace veltrane {
namespace {

constexpr int kPatienceMilliseconds = static_cast<int>(test::kPatience.count());

// The tray's watcher: takes every registration and keeps the names it was given.
class StandInWatcher final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(StatusNotifierItem::kWatcherService) ||
            message.member() != QLatin1String("RegisterStatusNotifierItem") || message.arguments().size() != 1) {
            return false;
        }
        registered.push_back(message.arguments().front().toString());
        connection.send(message.createReply());
        return true;
    }
    std::vector<QString> registered;
};

// Waits, turning the loop, for the item to hear from the bus and the watcher.
bool settled(StatusNotifierItem& item) {
    QSignalSpy changes(&item, &StatusNotifierItem::stateChanged);
    if (item.state() == StatusNotifierItem::State::waiting) changes.wait(kPatienceMilliseconds);
    return item.state() != StatusNotifierItem::State::waiting;
}

QIcon testIcon() {
    QPixmap picture(32, 32);
    picture.fill(QColor(0x3c, 0xd5, 0xa0));
    return QIcon(picture);
}

// A call from the tray's side, answered later; the item answers on the same loop.
QDBusMessage callItem(QDBusConnection& tray, const QString& service, const QString& interface, const QString& member,
                      const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(StatusNotifierItem::kItemPath),
                                                       interface, member);
    call.setArguments(arguments);
    QDBusPendingCallWatcher watcher(tray.asyncCall(call));
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    if (!watcher.isFinished()) finished.wait(kPatienceMilliseconds);
    return watcher.reply();
}

struct TrayOnAPrivateBus {
    TrayOnAPrivateBus() : tray(bus.connect()) {}
    bool serveWatcher() {
        return tray.registerVirtualObject(QString::fromLatin1(StatusNotifierItem::kWatcherPath), &watcher) &&
               tray.registerService(QString::fromLatin1(StatusNotifierItem::kWatcherService));
    }
    test::PrivateBus bus;
    QDBusConnection tray;
    StandInWatcher watcher;
};

TEST(StatusNotifierItem, TheTraysActivateAndContextMenuReachTheItemWithThePlaceTheTrayReports) {
    TrayOnAPrivateBus t;
    ASSERT_TRUE(t.bus.failure().empty()) << t.bus.failure();
    ASSERT_TRUE(t.serveWatcher());
    DesktopBus gateway(DesktopBus::Kind::session, t.bus.address());
    StatusNotifierItem item(gateway, testIcon(), QStringLiteral("VeltraneX"));
    std::vector<QPoint> clicks;
    item.onActivated = [&](QPoint at) { clicks.push_back(at); };
    ASSERT_TRUE(settled(item));
    ASSERT_EQ(item.state(), StatusNotifierItem::State::registered);
    ASSERT_EQ(t.watcher.registered.size(), 1U);
    const QString service = t.watcher.registered.front();
    EXPECT_EQ(service, item.serviceName());

    // What the tray reads to draw the item.
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString itemInterface = QString::fromLatin1("org.kde.StatusNotifierItem");
    const QDBusMessage title = callItem(t.tray, service, properties, QStringLiteral("Get"), {itemInterface, QStringLiteral("Title")});
    ASSERT_EQ(title.type(), QDBusMessage::ReplyMessage) << title.errorMessage().toStdString();
    EXPECT_EQ(title.arguments().front().value<QDBusVariant>().variant().toString(), QStringLiteral("VeltraneX"));
    const QDBusMessage all = callItem(t.tray, service, properties, QStringLiteral("GetAll"), {itemInterface});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << all.errorMessage().toStdString();
    const QVariantMap shown = qdbus_cast<QVariantMap>(all.arguments().front().value<QDBusArgument>());
    for (const char* name : {"Id", "Status", "IconPixmap", "ToolTip", "ItemIsMenu", "Menu"}) {
        EXPECT_TRUE(shown.contains(QString::fromLatin1(name))) << name;
    }
    EXPECT_EQ(shown.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));

    // The tray's clicks, with the places it reports.
    const QDBusMessage activate = callItem(t.tray, service, itemInterface, QStringLiteral("Activate"), {1402, 27});
    EXPECT_EQ(activate.type(), QDBusMessage::ReplyMessage) << activate.errorMessage().toStdString();
    const QDBusMessage menu = callItem(t.tray, service, itemInterface, QStringLiteral("ContextMenu"), {12, 1061});
    EXPECT_EQ(menu.type(), QDBusMessage::ReplyMessage) << menu.errorMessage().toStdString();
    // Each call's answer comes after the item has taken the click.
    EXPECT_EQ(clicks, (std::vector<QPoint>{QPoint(1402, 27), QPoint(12, 1061)}));
}

TEST(StatusNotifierItem, WithoutAWatcherOnTheBusTheItemIsRefused) {
    TrayOnAPrivateBus t;
    ASSERT_TRUE(t.bus.failure().empty()) << t.bus.failure();
    DesktopBus gateway(DesktopBus::Kind::session, t.bus.address());
    StatusNotifierItem item(gateway, testIcon(), QStringLiteral("VeltraneX"));
    ASSERT_TRUE(settled(item));
    EXPECT_EQ(item.state(), StatusNotifierItem::State::refused);
}

} // namespace
} // namespace veltrane
