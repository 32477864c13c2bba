#pragma once

// The desktop's system tray, as the menu-bar item uses it: whether the desktop offers a tray, and one
// icon placed there that reports clicks and where it sits. SystemTrayBackend serves the item itself
// on the session bus where the desktop's tray is a status-notifier watcher (so a click comes with the
// place the tray reports), and otherwise puts a QSystemTrayIcon in the display's own tray; without a
// tray (always so offscreen) it makes no item. Main thread only.

#include <functional>
#include <memory>

#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QString>

namespace veltrane {

class TrayItem {
public:
    virtual ~TrayItem() = default;
    // Where the icon sits on the screen; an empty rectangle when the desktop does not tell.
    virtual QRect geometry() const = 0;
    // A click on the icon, with the place on the screen the tray reports for it; (0, 0) when the tray
    // does not say.
    std::function<void(QPoint)> onActivated;
};

class TrayBackend {
public:
    virtual ~TrayBackend() = default;
    virtual bool available() const = 0;
    // A new icon in the tray, shown at once; null when there is no tray.
    virtual std::unique_ptr<TrayItem> makeItem(const QIcon& icon, const QString& accessibleName) = 0;
};

class SystemTrayBackend final : public TrayBackend {
public:
    bool available() const override;
    std::unique_ptr<TrayItem> makeItem(const QIcon& icon, const QString& accessibleName) override;
};

} // namespace veltrane
