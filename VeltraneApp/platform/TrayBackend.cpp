#include "platform/TrayBackend.h"

#include <QSystemTrayIcon>

namespace veltrane {

namespace {

class SystemTrayItem final : public TrayItem {
public:
    SystemTrayItem(const QIcon& icon, const QString& accessibleName) {
        icon_.setIcon(icon);
        icon_.setToolTip(accessibleName);
        QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && onActivated) onActivated();
        });
        icon_.show();
    }
    ~SystemTrayItem() override { icon_.hide(); }
    QRect geometry() const override { return icon_.geometry(); }

private:
    QSystemTrayIcon icon_;
};

} // namespace

bool SystemTrayBackend::available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

std::unique_ptr<TrayItem> SystemTrayBackend::makeItem(const QIcon& icon, const QString& accessibleName) {
    if (!available()) return nullptr;
    return std::make_unique<SystemTrayItem>(icon, accessibleName);
}

} // namespace veltrane
