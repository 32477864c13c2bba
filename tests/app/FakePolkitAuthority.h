#pragma once

// A stand-in for polkit's authority on a private bus: it owns org.freedesktop.PolicyKit1 there and
// answers CheckAuthorization as the test says (authorised, dismissed, refused without an agent, an
// error), or holds the check until CancelCheckAuthorization arrives, which it records.

#include <optional>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include "VeltraneApp/platform/DeviceAuthenticator.h"

namespace veltrane::test {

class FakePolkitAuthority final : public QDBusVirtualObject {
public:
    enum class Answer { authorize, dismiss, noAgent, fail, hold };

    explicit FakePolkitAuthority(QDBusConnection bus) : bus_(std::move(bus)) {
        registered_ = bus_.registerService(QString::fromLatin1(PolkitDeviceAuthenticator::kService)) &&
                      bus_.registerVirtualObject(QString::fromLatin1(PolkitDeviceAuthenticator::kPath), this);
    }
    ~FakePolkitAuthority() override { bus_.unregisterObject(QString::fromLatin1(PolkitDeviceAuthenticator::kPath)); }

    bool registered() const { return registered_; }

    Answer answer = Answer::authorize;
    std::vector<QString> actions;        // the action of every check, in order
    std::vector<QString> cancellations;  // the cancellation id of every cancel, in order
    std::vector<QString> subjectKinds;
    std::optional<QDBusMessage> held;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QDBusConnection bus = connection;
        if (message.member() == QStringLiteral("CheckAuthorization")) {
            const auto arguments = message.arguments();
            actions.push_back(arguments.value(1).toString());
            const auto subject = arguments.value(0).value<QDBusArgument>();
            QString kind;
            QVariantMap details;
            // Read to the structure's end: a structure left open keeps its reader, and the message
            // under it, alive past the call.
            subject.beginStructure();
            subject >> kind >> details;
            subject.endStructure();
            subjectKinds.push_back(kind);
            switch (answer) {
            case Answer::authorize: bus.send(result(message, true, false, {})); break;
            case Answer::dismiss:
                bus.send(result(message, false, true, {{QStringLiteral("polkit.dismissed"), QStringLiteral("true")}}));
                break;
            case Answer::noAgent: bus.send(result(message, false, true, {})); break;
            case Answer::fail:
                bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed"),
                                                  QStringLiteral("Action is not registered")));
                break;
            case Answer::hold: held = message; break;
            }
            return true;
        }
        if (message.member() == QStringLiteral("CancelCheckAuthorization")) {
            cancellations.push_back(message.arguments().value(0).toString());
            bus.send(message.createReply());
            if (held && held->arguments().value(4).toString() == cancellations.back()) {
                bus.send(held->createErrorReply(QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
                                                QStringLiteral("The authentication was cancelled")));
                held.reset();
            }
            return true;
        }
        return false;
    }

    // Answers the held check as authorised.
    void authorizeHeld() {
        if (!held) return;
        bus_.send(result(*held, true, false, {}));
        held.reset();
    }

private:
    static QDBusMessage result(const QDBusMessage& message, bool authorized, bool challenge,
                               const QMap<QString, QString>& details) {
        QDBusArgument argument;
        argument.beginStructure();
        argument << authorized << challenge << details;
        argument.endStructure();
        QDBusMessage reply = message.createReply();
        reply << QVariant::fromValue(argument);
        return reply;
    }

    QDBusConnection bus_;
    bool registered_ = false;
};

} // namespace veltrane::test
