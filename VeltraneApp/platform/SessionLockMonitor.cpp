#include "platform/SessionLockMonitor.h"

#include <QDBusConnection>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace veltrane {

namespace {

const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");

struct ScreenSaver {
    QString service;
    QString path;
};
const ScreenSaver kScreenSavers[] = {
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver")},
    {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver")},
};

std::optional<QDBusConnection> usable(const QDBusConnection* bus) {
    if (!bus || !bus->isConnected()) return std::nullopt;
    return *bus;
}

// One signal the monitor listens to: kept so that the subscription can be withdrawn.
struct Subscription {
    QDBusConnection bus;
    QString service;
    QString path;
    QString interface;
    QString name;
    const char* slot;
};

} // namespace

// The subscriptions made on the given buses.
struct SessionLockMonitor::Buses {
    std::vector<Subscription> subscriptions;
};

QString SessionLockMonitor::loginSessionPath(const QString& loginSessionID) {
    QString path = QStringLiteral("/org/freedesktop/login1/session/");
    const QByteArray id = loginSessionID.toUtf8();
    if (id.isEmpty()) return path + QLatin1Char('_');
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || (digit && i > 0)) {
            path += QLatin1Char(c);
        } else {
            path += QStringLiteral("_%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
        }
    }
    return path;
}

SessionLockMonitor::SessionLockMonitor(const QDBusConnection* systemBus, const QDBusConnection* sessionBus,
                                       const QString& loginSessionID, QObject* parent)
    : QObject(parent), buses_(std::make_unique<Buses>()) {
    auto& subscriptions = buses_->subscriptions;
    if (const auto system = usable(systemBus)) {
        subscriptions.push_back(
            {*system, kLoginService, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), SLOT(prepareForSleep(bool))});
        if (!loginSessionID.isEmpty()) {
            const QString path = loginSessionPath(loginSessionID);
            subscriptions.push_back({*system, kLoginService, path, kLoginSession, QStringLiteral("Lock"), SLOT(sessionLocked())});
            subscriptions.push_back(
                {*system, kLoginService, path, kLoginSession, QStringLiteral("Unlock"), SLOT(sessionUnlocked())});
        }
    }
    if (const auto session = usable(sessionBus)) {
        for (const ScreenSaver& saver : kScreenSavers) {
            subscriptions.push_back({*session, saver.service, saver.path, saver.service, QStringLiteral("ActiveChanged"),
                                     SLOT(screenSaverActiveChanged(bool))});
        }
    }
    for (Subscription& s : subscriptions) s.bus.connect(s.service, s.path, s.interface, s.name, this, s.slot);
}

SessionLockMonitor::~SessionLockMonitor() {
    for (Subscription& s : buses_->subscriptions) s.bus.disconnect(s.service, s.path, s.interface, s.name, this, s.slot);
}

std::unique_ptr<SessionLockMonitor> SessionLockMonitor::forThisSession(QObject* parent) {
    const QDBusConnection system = QDBusConnection::systemBus();
    const QDBusConnection session = QDBusConnection::sessionBus();
    return std::make_unique<SessionLockMonitor>(&system, &session, qEnvironmentVariable("XDG_SESSION_ID"), parent);
}

void SessionLockMonitor::prepareForSleep(bool start) {
    if (start) {
        Q_EMIT willSleep();
    } else {
        Q_EMIT didWake();
    }
}

void SessionLockMonitor::sessionLocked() { setLocked(true); }

void SessionLockMonitor::sessionUnlocked() { setLocked(false); }

void SessionLockMonitor::screenSaverActiveChanged(bool active) { setLocked(active); }

void SessionLockMonitor::setLocked(bool locked) {
    if (locked_ == locked) return;
    locked_ = locked;
    if (locked) {
        Q_EMIT screenDidLock();
    } else {
        Q_EMIT screenDidUnlock();
    }
}

} // namespace veltrane
