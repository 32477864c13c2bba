#include "VeltraneApp/platform/DeviceAuthenticator.h"

#include <atomic>
#include <limits>
#include <memory>
#include <optional>

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QPointer>
#include <QVariant>

#include <boost/asio/this_coro.hpp>

#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/DeviceAuthentication.h"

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

// The user is asked to type a password: the bus's own time limit must not end the wait; the request's
// own limit (kAnswerLimit) does.
constexpr int kNoTimeout = std::numeric_limits<int>::max();

// What polkit's (or the bus's) error means for the person at the computer: what is missing and what to
// do where it is one of the known ways authentication cannot be asked, polkit's own text otherwise.
std::string errorText(const QDBusError& error, const QString& actionID) {
    switch (error.type()) {
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::NoNetwork:
    case QDBusError::AddressInUse:
        return L10n::DeviceAuthentication::noSystemBus();
    case QDBusError::ServiceUnknown: return L10n::DeviceAuthentication::polkitIsNotRunning();
    default: break;
    }
    // A bus that cannot start polkit on demand answers with one of its spawn errors.
    if (error.name() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        error.name().startsWith(QStringLiteral("org.freedesktop.DBus.Error.Spawn."))) {
        return L10n::DeviceAuthentication::polkitIsNotRunning();
    }
    // polkit names the action it does not know: "Action <id> is not registered".
    if (error.message().contains(actionID) && error.message().contains(QStringLiteral("not registered"))) {
        return L10n::DeviceAuthentication::actionIsNotRegistered();
    }
    const QString text = error.message().isEmpty() ? error.name() : error.message();
    return OutsideText::message(text.toStdString());
}

class PolkitContext final : public DeviceAuthenticationContext, public std::enable_shared_from_this<PolkitContext> {
public:
    PolkitContext(std::optional<QDBusConnection> bus, QString actionID, QString cancellationID,
                  std::shared_ptr<Clock> clock)
        : bus_(std::move(bus)), actionID_(std::move(actionID)), cancellationID_(std::move(cancellationID)),
          clock_(std::move(clock)) {}

    Task<bool> evaluate(std::string reason) override {
        (void)reason; // polkit shows the action's own message; callers' reasons match it in meaning
        if (invalidated_) throw DeviceAuthenticationError(kInvalidated);
        // A connection that never reached a bus takes a call and never answers it.
        if (!bus_ || !bus_->isConnected()) throw DeviceAuthenticationError(L10n::DeviceAuthentication::noSystemBus());
        registerTypes();
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(PolkitDeviceAuthenticator::kService),
                                                           QString::fromLatin1(PolkitDeviceAuthenticator::kPath),
                                                           QString::fromLatin1(PolkitDeviceAuthenticator::kInterface),
                                                           QStringLiteral("CheckAuthorization"));
        PolkitSubject subject{QStringLiteral("system-bus-name"), {{QStringLiteral("name"), bus_->baseService()}}};
        call << QVariant::fromValue(subject) << actionID_ << QVariant::fromValue(TextMap{})
             << QVariant::fromValue(kAllowUserInteraction) << cancellationID_;
        OneShot<bool> outcome;
        // Owned by this frame: it goes with the request, answered or abandoned, without waiting for a
        // later turn of the event loop.
        const auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus_->asyncCall(call, kNoTimeout));
        pending_ = true;
        const auto answered = std::make_shared<bool>(false);
        QObject::connect(watcher.get(), &QDBusPendingCallWatcher::finished, watcher.get(),
                         [outcome, answered, actionID = actionID_](QDBusPendingCallWatcher* finished) mutable {
                             *answered = true;
                             const QDBusMessage reply = finished->reply();
                             if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                                 outcome.fail(DeviceAuthenticationError(errorText(finished->error(), actionID)));
                                 return;
                             }
                             bool authorized = false;
                             bool challenge = false;
                             TextMap details;
                             const auto argument = reply.arguments().first().value<QDBusArgument>();
                             argument.beginStructure();
                             argument >> authorized >> challenge >> details;
                             argument.endStructure();
                             if (authorized) {
                                 outcome.complete(true);
                             } else if (details.value(QStringLiteral("polkit.dismissed")) == QStringLiteral("true")) {
                                 outcome.complete(false); // the owner took the dialog down
                             } else if (challenge) {
                                 // A challenge left standing means no agent could put it to the user.
                                 outcome.fail(DeviceAuthenticationError(L10n::DeviceAuthentication::noAuthenticationAgent()));
                             } else {
                                 // Refused outright by the rules, or the password was not accepted.
                                 outcome.fail(DeviceAuthenticationError(L10n::DeviceAuthentication::authenticationRefused()));
                             }
                         });
        // The limit: past it the request ends with its text and the prompt is withdrawn below.
        const auto executor = co_await boost::asio::this_coro::executor;
        const TaskHandle limit = TaskHandle::spawn(executor, [clock = clock_, outcome]() mutable -> Task<void> {
            co_await clock->sleep(PolkitDeviceAuthenticator::kAnswerLimit);
            outcome.fail(DeviceAuthenticationError(L10n::DeviceAuthentication::noAnswerInTime()));
        });
        // However the wait ends unanswered (the limit, or the caller's cancellation), the check still
        // standing at polkit is cancelled, so no prompt stays up for a request nobody waits for.
        struct Finish {
            PolkitContext& context;
            const TaskHandle& limit;
            const std::shared_ptr<bool>& answered;
            ~Finish() {
                limit.cancel();
                context.pending_ = false;
                if (!*answered) context.cancelCheck();
            }
        } finish{*this, limit, answered};
        std::exception_ptr failure;
        bool authorized = false;
        try {
            authorized = co_await outcome.wait();
        } catch (...) {
            failure = std::current_exception();
        }
        // The limit's task ends before the request does, so nothing of it outlives the request.
        limit.cancel();
        try {
            co_await limit.completion();
        } catch (const CancellationError&) {
        }
        if (failure) std::rethrow_exception(failure);
        co_return authorized;
    }

    void invalidate() override {
        if (invalidated_) return;
        invalidated_ = true;
        if (!pending_) return;
        cancelCheck();
    }

    static constexpr const char* kInvalidated = "The authentication request was canceled.";

private:
    void cancelCheck() {
        QDBusMessage cancel = QDBusMessage::createMethodCall(QString::fromLatin1(PolkitDeviceAuthenticator::kService),
                                                             QString::fromLatin1(PolkitDeviceAuthenticator::kPath),
                                                             QString::fromLatin1(PolkitDeviceAuthenticator::kInterface),
                                                             QStringLiteral("CancelCheckAuthorization"));
        cancel << cancellationID_;
        // polkit answers the waiting check with its cancellation error.
        if (bus_) bus_->asyncCall(cancel);
    }

    std::optional<QDBusConnection> bus_;
    QString actionID_;
    QString cancellationID_;
    std::shared_ptr<Clock> clock_;
    bool pending_ = false;
    bool invalidated_ = false;
};

} // namespace

PolkitDeviceAuthenticator::PolkitDeviceAuthenticator(QDBusConnection bus, QString actionID,
                                                     std::shared_ptr<Clock> clock)
    : bus_(std::move(bus)), actionID_(std::move(actionID)), clock_(clock ? std::move(clock) : Clock::system()) {}

PolkitDeviceAuthenticator::PolkitDeviceAuthenticator(DesktopBus& bus, QString actionID, std::shared_ptr<Clock> clock)
    : gateway_(&bus), actionID_(std::move(actionID)),
      clock_(clock ? std::move(clock) : Clock::system()) {}

std::shared_ptr<DeviceAuthenticationContext> PolkitDeviceAuthenticator::makeContext() {
    static std::atomic<unsigned> counter{0};
    if (gateway_) {
        if (const auto connection = gateway_->connection()) bus_ = *connection;
    }
    return std::make_shared<PolkitContext>(bus_, actionID_,
                                           QStringLiteral("veltranex-unlock-%1").arg(counter.fetch_add(1) + 1), clock_);
}

} // namespace veltrane
