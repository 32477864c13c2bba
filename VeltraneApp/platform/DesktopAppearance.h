#pragma once

// The desktop's appearance settings, as the desktop settings portal publishes them
// (org.freedesktop.portal.Settings): the preferred colour scheme (namespace "org.freedesktop.appearance",
// key "color-scheme": 0 no preference, 1 dark, 2 light) and whether motion should be reduced ("reduced-motion"
// in the same namespace: 0 no preference, 1 reduce; where a portal has no such key, GNOME's
// "org.gnome.desktop.interface" "enable-animations" turned off counts as a request to reduce). Read once
// when made and followed through the portal's SettingChanged signal. Without a session bus, or without a
// portal on it, nothing is known and nothing is reported. Main thread only.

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

// The portal's colour-scheme value (a number, possibly wrapped in variants); none for anything else.
std::optional<DesktopColorScheme> parseDesktopColorScheme(const QVariant& value);
// The portal's "reduced-motion" value: 0 → false, 1 → true; none for anything else.
std::optional<bool> parseDesktopReducedMotion(const QVariant& value);
// GNOME's "enable-animations" (a boolean): animations off → reduce motion; none for anything else.
std::optional<bool> parseDesktopAnimationsDisabled(const QVariant& value);

class DesktopAppearanceMonitor : public QObject {
    Q_OBJECT

public:
    // Asks the portal on `bus` (none: the process's session bus through the desktop bus gateway, once
    // it answers).
    explicit DesktopAppearanceMonitor(const QDBusConnection* bus = nullptr, QObject* parent = nullptr);
    ~DesktopAppearanceMonitor() override;

    // The last colour scheme the portal gave; none before its answer or without a portal.
    std::optional<DesktopColorScheme> colorScheme() const { return scheme_; }
    // Whether the desktop asks for less motion: the portal's own setting where it has one, else GNOME's
    // animation switch; false while nothing is known.
    bool reduceMotion() const;

Q_SIGNALS:
    // The colour scheme or the motion preference changed.
    void changed();

private Q_SLOTS:
    // The portal's SettingChanged(namespace, key, value).
    void settingChanged(const QDBusMessage& message);

private:
    enum class Setting { colorScheme, reducedMotion, animationsDisabled };

    void follow(const QDBusConnection& connection);
    void readAll(const QDBusConnection& connection);
    void read(const QDBusConnection& connection, Setting setting);
    void take(Setting setting, const QVariant& value, bool answer);

    std::optional<DesktopColorScheme> scheme_;
    std::optional<bool> reducedMotion_;
    std::optional<bool> animationsDisabled_;
};

} // namespace veltrane
