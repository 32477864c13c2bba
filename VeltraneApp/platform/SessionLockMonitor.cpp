#include "platform/SessionLockMonitor.h"

#include <QDBusConnection>
#include <QtGlobal>

#include <optional>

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

} // namespace

// The connections the signals arrive on, kept so that the subscriptions can be withdrawn.
struct SessionLockMonitor::Buses {
    std::optional<QDBusConnection> system;
    std::optional<QDBusConnection> session;
    QString loginSessionPath;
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
    buses_->system = usable(systemBus);
    buses_->session = usable(sessionBus);
    if (auto& system = buses_->system) {
        system->connect(kLoginService, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), this,
                        SLOT(prepareForSleep(bool)));
        if (!loginSessionID.isEmpty()) {
            buses_->loginSessionPath = loginSessionPath(loginSessionID);
            system->connect(kLoginService, buses_->loginSessionPath, kLoginSession, QStringLiteral("Lock"), this,
                            SLOT(sessionLocked()));
            system->connect(kLoginService, buses_->loginSessionPath, kLoginSession, QStringLiteral("Unlock"), this,
                            SLOT(sessionUnlocked()));
        }
    }
    if (auto& session = buses_->session) {
        for (const ScreenSaver& saver : kScreenSavers) {
            session->connect(saver.service, saver.path, saver.service, QStringLiteral("ActiveChanged"), this,
                             SLOT(screenSaverActiveChanged(bool)));
        }
    }
}

SessionLockMonitor::~SessionLockMonitor() {
    if (auto& system = buses_->system) {
        system->disconnect(kLoginService, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), this,
                           SLOT(prepareForSleep(bool)));
        if (!buses_->loginSessionPath.isEmpty()) {
            system->disconnect(kLoginService, buses_->loginSessionPath, kLoginSession, QStringLiteral("Lock"), this,
                               SLOT(sessionLocked()));
            system->disconnect(kLoginService, buses_->loginSessionPath, kLoginSession, QStringLiteral("Unlock"), this,
                               SLOT(sessionUnlocked()));
        }
    }
    if (auto& session = buses_->session) {
        for (const ScreenSaver& saver : kScreenSavers) {
            session->disconnect(saver.service, saver.path, saver.service, QStringLiteral("ActiveChanged"), this,
                                SLOT(screenSaverActiveChanged(bool)));
        }
    }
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
