#pragma once

// The desktop's preferred colour scheme, as the desktop settings portal publishes it
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance", key "color-scheme":
// 0 no preference, 1 dark, 2 light). Read once when made and followed through the portal's
// SettingChanged signal. Without a session bus, or without a portal on it, nothing is known and nothing
// is reported. Main thread only.

#include <optional>

#include <QObject>
#include <QVariant>

class QDBusConnection;
class QDBusMessage;
class QDBusPendingCallWatcher;
// Only the generated meta-object code sees the D-Bus message (built with this folder's D-Bus headers).
Q_MOC_INCLUDE(<QDBusMessage>)

namespace veltrane {

enum class DesktopColorScheme { noPreference, dark, light };

// The portal's value (a number, possibly wrapped in variants); none for anything else.
std::optional<DesktopColorScheme> parseDesktopColorScheme(const QVariant& value);

class DesktopColorSchemeMonitor : public QObject {
    Q_OBJECT

public:
    // Asks the portal on `bus` (none: the process's session bus when it has one).
    explicit DesktopColorSchemeMonitor(const QDBusConnection* bus = nullptr, QObject* parent = nullptr);
    ~DesktopColorSchemeMonitor() override;

    // The last value the portal gave; none before its answer or without a portal.
    std::optional<DesktopColorScheme> current() const { return current_; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    // The portal's SettingChanged(namespace, key, value).
    void settingChanged(const QDBusMessage& message);

private:
    void answered(QDBusPendingCallWatcher* watcher);
    void take(std::optional<DesktopColorScheme> value);

    std::optional<DesktopColorScheme> current_;
};

} // namespace veltrane
