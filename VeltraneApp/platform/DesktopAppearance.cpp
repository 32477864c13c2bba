/*
 * Keeps the desktop's colour scheme and motion settings up to date from the settings portal.
 * Either way the constructor takes, SettingChanged is subscribed to before the three settings are
 * read, so a change made between the two is not missed. Answers to the reads and later signals
 * both end in take(), which parses the value, stores it in that setting's optional member and
 * emits changed() when the visible result differs. A value the parsers turn down leaves the stored
 * one as it was.
 */
#include "VeltraneApp/platform/DesktopAppearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "VeltraneApp/platform/DesktopBus.h"

namespace veltrane {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kReducedMotion = QStringLiteral("reduced-motion");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimations = QStringLiteral("enable-animations");

// The portal's Read wraps the value in a variant inside the reply's variant; unwrap a few levels.
QVariant unwrapped(QVariant value) {
    // Each pass removes one wrapper: a variant holding a variant holding the number 1 takes two
    // passes, and the third stops at the bare number. Anything still wrapped after four passes is
    // returned as it is, and the parsers then refuse it by its type.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const auto argument = value.value<QDBusArgument>();
            // Only a variant is read out of the argument. An array or structure stays a
            // QDBusArgument, which no parser accepts.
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

// A whole number of any of the D-Bus integer types; none for anything else.
std::optional<qlonglong> wholeNumber(const QVariant& value) {
    // The type is checked before converting because toLongLong also accepts booleans and numeric
    // text: true or "1" would otherwise pass for the number 1.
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
    return number;
}

} // namespace

std::optional<DesktopColorScheme> parseDesktopColorScheme(const QVariant& raw) {
    // The fallback -1 matches no case, so a value that is no whole number ends in the default just
    // as an unknown number such as 3 does.
    switch (wholeNumber(unwrapped(raw)).value_or(-1)) {
    case 0: return DesktopColorScheme::noPreference;
    case 1: return DesktopColorScheme::dark;
    case 2: return DesktopColorScheme::light;
    default: return std::nullopt;
    }
}

std::optional<bool> parseDesktopReducedMotion(const QVariant& raw) {
    switch (wholeNumber(unwrapped(raw)).value_or(-1)) {
    case 0: return false;
    case 1: return true;
    default: return std::nullopt;
    }
}

std::optional<bool> parseDesktopAnimationsDisabled(const QVariant& raw) {
    const QVariant value = unwrapped(raw);
    // A strict type check, since toBool turns a number 0 or the text "false" into false, which the
    // negation below would report as a request to reduce motion.
    if (value.userType() != QMetaType::Bool) return std::nullopt;
    return !value.toBool();
}

DesktopAppearanceMonitor::DesktopAppearanceMonitor(const QDBusConnection* bus, QObject* parent) : QObject(parent) {
    if (bus != nullptr) {
        follow(*bus);
        return;
    }
    // The process's session bus through the gateway: nothing is known until it answers, and the
    // settings are read once their changes are followed.
    DesktopBus::session().follow(
        this,
        {DesktopBus::Signal{kService, kPath, kInterface, QStringLiteral("SettingChanged"), QString(),
                            [this](const QDBusMessage& message) { settingChanged(message); }}},
        [this](const QDBusConnection& connection) { readAll(connection); });
}

void DesktopAppearanceMonitor::follow(const QDBusConnection& connection) {
    if (!connection.isConnected()) return;
    // connect() is not const, so it is called on a copy, which refers to the same connection. The
    // slot is found by its text signature at run time: renaming settingChanged or changing its
    // parameter breaks this without a compile error.
    QDBusConnection(connection).connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                                        SLOT(settingChanged(QDBusMessage)));
    readAll(connection);
}

void DesktopAppearanceMonitor::readAll(const QDBusConnection& connection) {
    // The portal answers in order: once the colour scheme's answer is in, so are the motion settings'.
    read(connection, Setting::reducedMotion);
    read(connection, Setting::animationsDisabled);
    read(connection, Setting::colorScheme);
}

DesktopAppearanceMonitor::~DesktopAppearanceMonitor() = default;

bool DesktopAppearanceMonitor::reduceMotion() const {
    // An explicit answer wins even when it is false: with reducedMotion_ false and
    // animationsDisabled_ true the result is false.
    if (reducedMotion_) return *reducedMotion_;
    return animationsDisabled_.value_or(false);
}

void DesktopAppearanceMonitor::read(const QDBusConnection& connection, Setting setting) {
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    switch (setting) {
    case Setting::colorScheme: read << kAppearance << kColorScheme; break;
    case Setting::reducedMotion: read << kAppearance << kReducedMotion; break;
    case Setting::animationsDisabled: read << kGnomeInterface << kEnableAnimations; break;
    }
    // The watcher is a child of the monitor, so an answer that comes after the monitor is gone
    // reaches nobody.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, setting](QDBusPendingCallWatcher* answered) {
        // Deletion is deferred because the watcher is still emitting this signal and its reply is
        // read just below.
        answered->deleteLater();
        const QDBusMessage reply = answered->reply();
        // An error, such as for a key the portal lacks, leaves the member empty; for reduced
        // motion that is what lets the animation switch decide.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        take(setting, reply.arguments().front(), true);
    });
}

void DesktopAppearanceMonitor::settingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 3) return;
    const QString nameSpace = arguments[0].toString();
    const QString key = arguments[1].toString();
    // The signal comes for other settings too; those match no branch and are dropped.
    if (nameSpace == kAppearance && key == kColorScheme) {
        take(Setting::colorScheme, arguments[2], false);
    } else if (nameSpace == kAppearance && key == kReducedMotion) {
        take(Setting::reducedMotion, arguments[2], false);
    } else if (nameSpace == kGnomeInterface && key == kEnableAnimations) {
        take(Setting::animationsDisabled, arguments[2], false);
    }
}

void DesktopAppearanceMonitor::take(Setting setting, const QVariant& value, bool answer) {
    // Taken before anything is stored, as the comparison at the end needs the old combined result.
    const bool reducedBefore = reduceMotion();
    bool changedScheme = false;
    switch (setting) {
    case Setting::colorScheme: {
        // A SettingChanged that came before the answer to the first read is newer than that answer.
        if (answer && scheme_) return;
        const auto parsed = parseDesktopColorScheme(value);
        // A repeated scheme ends here without a signal. The first noPreference does not, because
        // an empty scheme_ differs from it.
        if (!parsed || parsed == scheme_) return;
        scheme_ = parsed;
        changedScheme = true;
        break;
    }
    case Setting::reducedMotion: {
        if (answer && reducedMotion_) return;
        const auto parsed = parseDesktopReducedMotion(value);
        if (!parsed) return;
        reducedMotion_ = parsed;
        break;
    }
    case Setting::animationsDisabled: {
        if (answer && animationsDisabled_) return;
        const auto parsed = parseDesktopAnimationsDisabled(value);
        if (!parsed) return;
        animationsDisabled_ = parsed;
        break;
    }
    }
    // The combined result is compared, not the single member: animations turned off while
    // reducedMotion_ holds false are stored, yet reduceMotion() stays false and nothing is
    // emitted.
    if (changedScheme || reduceMotion() != reducedBefore) Q_EMIT changed();
}

} // namespace veltrane
