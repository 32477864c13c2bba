/*
 * Turns the desktop portal's colour-scheme setting into an enum value and reports when it changes.
 * The monitor's constructor subscribes to the portal's change signal and then sends one
 * asynchronous read. The read's answer and later signals both go through the same parser into
 * take(), the one place that stores a value and emits changed(). Whatever the parser rejects
 * leaves the stored value as it was, so once known it never returns to none.
 */
#include "platform/DesktopColorScheme.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace veltrane {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal's Read wraps the value in a variant inside the reply's variant; unwrap a few levels.
QVariant unwrapped(QVariant value) {
    // For example, a variant holding a variant holding uint 1 comes out as uint 1 after two
    // passes, and the third stops the loop. Anything still wrapped after four passes fails the
    // parser's type check.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const auto argument = value.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType) break;
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    return value;
}

} // namespace

std::optional<DesktopColorScheme> parseDesktopColorScheme(const QVariant& raw) {
    const QVariant value = unwrapped(raw);
    // The type is checked before converting because toLongLong() would also accept a string such
    // as "1", a bool or a double.
    switch (value.userType()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        break;
    default:
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok) return std::nullopt;
    switch (number) {
    case 0: return DesktopColorScheme::noPreference;
    case 1: return DesktopColorScheme::dark;
    case 2: return DesktopColorScheme::light;
    default: return std::nullopt;
    }
}

DesktopColorSchemeMonitor::DesktopColorSchemeMonitor(const QDBusConnection* bus, QObject* parent) : QObject(parent) {
    const QDBusConnection connection = bus != nullptr ? *bus : QDBusConnection::sessionBus();
    if (!connection.isConnected()) return;
    // Subscribing before reading leaves no gap in which a change could be missed. connect() is not
    // const, hence the copy, which refers to the same underlying connection.
    QDBusConnection(connection).connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                                        SLOT(settingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    // As a child of the monitor, the watcher goes with it, so no answer reaches a destroyed
    // monitor.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopColorSchemeMonitor::answered);
}

DesktopColorSchemeMonitor::~DesktopColorSchemeMonitor() = default;

void DesktopColorSchemeMonitor::answered(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    // A SettingChanged that came first is newer than this answer.
    if (current_) return;
    take(parseDesktopColorScheme(reply.arguments().front()));
}

void DesktopColorSchemeMonitor::settingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The signal is subscribed to without an argument filter, so changes of other settings arrive
    // here too.
    if (arguments.size() != 3 || arguments[0].toString() != kNamespace || arguments[1].toString() != kKey) return;
    take(parseDesktopColorScheme(arguments[2]));
}

void DesktopColorSchemeMonitor::take(std::optional<DesktopColorScheme> value) {
    if (!value || value == current_) return;
    // Stored before the signal, so a slot calling current() sees the new value.
    current_ = value;
    Q_EMIT changed();
}

} // namespace veltrane
