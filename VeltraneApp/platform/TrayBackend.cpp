#include "VeltraneApp/platform/TrayBackend.h"

#include <optional>

#include <QObject>
#include <QSystemTrayIcon>

#include "VeltraneApp/platform/DesktopBus.h"
#include "VeltraneApp/platform/StatusNotifierItem.h"

namespace veltrane {

namespace {

// Qt asks the session bus, with calls that wait for their answer, whether a status-notifier tray is
// there: it may ask only once the gateway has seen that bus answer, or when there is no session bus to
// ask, or the start set it aside (then it looks for the display's own tray at once).
bool noSessionBus() {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    return address.isEmpty() || address == QByteArrayLiteral("disabled:");
}

bool mayAskQt() {
    if (noSessionBus()) return true;
    return DesktopBus::session().state() == DesktopBus::State::available;
}

// The icon, placed once the tray can be asked for: at once, or when the session bus answers. Where a
// status-notifier watcher takes the item this program serves, that item it is; otherwise the display's
// own tray gets a QSystemTrayIcon.
class SystemTrayItem final : public TrayItem {
public:
    SystemTrayItem(const QIcon& icon, const QString& accessibleName) {
        if (noSessionBus()) {
            placeIcon(icon, accessibleName);
            return;
        }
        served_ = std::make_unique<StatusNotifierItem>(DesktopBus::session(), icon, accessibleName);
        served_->onActivated = [this](QPoint at) {
            if (onActivated) onActivated(at);
        };
        const auto fallBack = [this, icon, accessibleName] {
            if (!served_ || served_->state() != StatusNotifierItem::State::refused) return;
            // No watcher took it: the display's own tray, if there is one (the bus has answered, or it
            // never will and Qt's question goes to the display alone). The item may be inside its own
            // signal: it goes once that has returned.
            StatusNotifierItem* refused = served_.release();
            refused->onActivated = nullptr;
            refused->deleteLater();
            if (mayAskQt()) placeIcon(icon, accessibleName);
        };
        QObject::connect(&*served_, &StatusNotifierItem::stateChanged, &context_, fallBack);
        // A bus already known to be unavailable refuses at once.
        fallBack();
    }
    ~SystemTrayItem() override {
        if (icon_) icon_->hide();
    }
    QRect geometry() const override { return icon_ ? icon_->geometry() : QRect(); }

private:
    void placeIcon(const QIcon& icon, const QString& accessibleName) {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
        icon_.emplace();
        icon_->setIcon(icon);
        icon_->setToolTip(accessibleName);
        QObject::connect(&*icon_, &QSystemTrayIcon::activated, &context_, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && onActivated) onActivated(QPoint());
        });
        icon_->show();
    }

    // Receives the served item's state and the icon's clicks while the item lives.
    QObject context_;
    std::unique_ptr<StatusNotifierItem> served_;
    std::optional<QSystemTrayIcon> icon_;
};

} // namespace

bool SystemTrayBackend::available() const {
    if (noSessionBus()) return QSystemTrayIcon::isSystemTrayAvailable();
    // Not known before the session bus answers; a bus that never does offers no tray.
    if (DesktopBus::session().state() == DesktopBus::State::connecting) return true;
    return mayAskQt() && QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<TrayItem> SystemTrayBackend::makeItem(const QIcon& icon, const QString& accessibleName) {
    if (!available()) return nullptr;
    return std::make_unique<SystemTrayItem>(icon, accessibleName);
}

} // namespace veltrane
