#include "platform/DeviceAuthenticator.h"

#include <atomic>
#include <limits>
#include <memory>
#include <optional>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QPointer>
#include <QVariant>

#include "support/OneShot.h"
#include "support/OutsideText.h"

namespace veltrane::polkit {

// polkit's subject: a kind and its details, (sa{sv}).
struct Subject {
    QString kind;
    QVariantMap details;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Subject& subject) {
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Subject& subject) {
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

} // namespace veltrane::polkit

Q_DECLARE_METATYPE(veltrane::polkit::Subject)

namespace veltrane {

namespace {

using TextMap = QMap<QString, QString>;
using PolkitSubject = polkit::Subject;

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<PolkitSubject>();
        qDBusRegisterMetaType<TextMap>();
        return true;
    }();
    (void)registered;
}

// CheckAuthorization's flag that lets polkit ask the user through the authentication agent.
constexpr quint32 kAllowUserInteraction = 1;

// The user is asked to type a password: no time limit of the bus's own should end the wait.
constexpr int kNoTimeout = std::numeric_limits<int>::max();

std::string errorText(const QDBusError& error) {
    const QString text = error.message().isEmpty() ? error.name() : error.message();
    return OutsideText::message(text.toStdString());
}

class PolkitContext final : public DeviceAuthenticationContext, public std::enable_shared_from_this<PolkitContext> {
public:
    PolkitContext(QDBusConnection bus, QString actionID, QString cancellationID)
        : bus_(std::move(bus)), actionID_(std::move(actionID)), cancellationID_(std::move(cancellationID)) {}

    Task<bool> evaluate(std::string reason) override {
        (void)reason; // polkit shows the action's own message; callers' reasons match it in meaning
        if (invalidated_) throw DeviceAuthenticationError(kInvalidated);
        registerTypes();
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(PolkitDeviceAuthenticator::kService),
                                                           QString::fromLatin1(PolkitDeviceAuthenticator::kPath),
                                                           QString::fromLatin1(PolkitDeviceAuthenticator::kInterface),
                                                           QStringLiteral("CheckAuthorization"));
        PolkitSubject subject{QStringLiteral("system-bus-name"), {{QStringLiteral("name"), bus_.baseService()}}};
        call << QVariant::fromValue(subject) << actionID_ << QVariant::fromValue(TextMap{})
             << QVariant::fromValue(kAllowUserInteraction) << cancellationID_;
        OneShot<bool> outcome;
        // Owned by this frame: it goes with the request, answered or abandoned, without waiting for a
        // later turn of the event loop.
        const auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus_.asyncCall(call, kNoTimeout));
        pending_ = true;
        QObject::connect(watcher.get(), &QDBusPendingCallWatcher::finished, watcher.get(),
                         [outcome](QDBusPendingCallWatcher* finished) mutable {
                             const QDBusMessage reply = finished->reply();
                             if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                                 outcome.fail(DeviceAuthenticationError(errorText(finished->error())));
                                 return;
                             }
                             bool authorized = false;
                             bool challenge = false;
                             TextMap details;
                             const auto argument = reply.arguments().first().value<QDBusArgument>();
                             argument.beginStructure();
                             argument >> authorized >> challenge >> details;
                             argument.endStructure();
                             // A challenge left standing means no agent could put it to the user.
                             if (!authorized && challenge &&
                                 details.value(QStringLiteral("polkit.dismissed")) != QStringLiteral("true")) {
                                 outcome.fail(DeviceAuthenticationError(kNoAgent));
                                 return;
                             }
                             outcome.complete(authorized);
                         });
        struct Clear {
            bool& flag;
            ~Clear() { flag = false; }
        } clear{pending_};
        co_return co_await outcome.wait();
    }

    void invalidate() override {
        if (invalidated_) return;
        invalidated_ = true;
        if (!pending_) return;
        QDBusMessage cancel = QDBusMessage::createMethodCall(QString::fromLatin1(PolkitDeviceAuthenticator::kService),
                                                             QString::fromLatin1(PolkitDeviceAuthenticator::kPath),
                                                             QString::fromLatin1(PolkitDeviceAuthenticator::kInterface),
                                                             QStringLiteral("CancelCheckAuthorization"));
        cancel << cancellationID_;
        // polkit answers the waiting check with its cancellation error.
        bus_.asyncCall(cancel);
    }

    static constexpr const char* kInvalidated = "The authentication request was canceled.";
    static constexpr const char* kNoAgent = "No authentication agent is available to ask for your password.";

private:
    QDBusConnection bus_;
    QString actionID_;
    QString cancellationID_;
    bool pending_ = false;
    bool invalidated_ = false;
};

} // namespace

PolkitDeviceAuthenticator::PolkitDeviceAuthenticator(QDBusConnection bus, QString actionID)
    : bus_(std::move(bus)), actionID_(std::move(actionID)) {}

std::shared_ptr<DeviceAuthenticationContext> PolkitDeviceAuthenticator::makeContext() {
    static std::atomic<unsigned> counter{0};
    return std::make_shared<PolkitContext>(bus_, actionID_,
                                           QStringLiteral("veltranex-unlock-%1").arg(counter.fetch_add(1) + 1));
}

} // namespace veltrane
