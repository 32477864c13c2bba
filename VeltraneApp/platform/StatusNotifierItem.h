#pragma once

// The menu-bar item as the desktop's status-notifier tray shows it: this program serves the item itself
// on the session bus (object /StatusNotifierItem under a name of its own) and registers it with the
// tray's watcher, so that a click reaches it with the place the tray reports for it (Activate(x, y)
// and ContextMenu(x, y), in screen coordinates). Everything goes through the desktop bus gateway and
// its calls that answer later: nothing waits for the bus, and a bus that never answers leaves the item
// waiting, never the program. Main thread only.

#include <functional>

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include "VeltraneApp/platform/TrayBackend.h"

class QDBusConnection;
class QDBusMessage;

namespace veltrane {

class DesktopBus;
class StatusNotifierItemAdaptor;

class StatusNotifierItem final : public QObject, public TrayItem {
    Q_OBJECT

public:
    enum class State {
        // The bus has not answered yet, or the watcher has not.
        waiting,
        // The tray's watcher took the item: it shows.
        registered,
        // No watcher on the bus, or it refused the item, or the bus is unavailable.
        refused,
    };

    StatusNotifierItem(DesktopBus& bus, const QIcon& icon, const QString& title, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // The tray tells where a click was, not where the item sits.
    QRect geometry() const override { return {}; }

    State state() const { return state_; }
    // The bus name the item is served under (empty before the bus has given it).
    QString serviceName() const { return service_; }

    // What the tray asked, as the adaptor receives it.
    void activate(int x, int y);
    void contextMenu(int x, int y);

    // The item's properties, as served.
    QString title() const { return title_; }
    const QIcon& icon() const { return icon_; }

    static constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
    static constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
    static constexpr char kItemPath[] = "/StatusNotifierItem";

Q_SIGNALS:
    void stateChanged();

private:
    void serve(const QDBusConnection& connection);
    void named(const QDBusConnection& connection, const QDBusMessage& reply);
    void setState(State state);

    QIcon icon_;
    QString title_;
    QString service_;
    State state_ = State::waiting;
    StatusNotifierItemAdaptor* adaptor_ = nullptr;
    std::function<void()> unregister_;
};

} // namespace veltrane
