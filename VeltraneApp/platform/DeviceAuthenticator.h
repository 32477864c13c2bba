#pragma once

// Asking the person at the computer to prove they are its owner before a saved secret is released:
// polkit's CheckAuthorization of the application's own action, which the desktop's authentication
// agent answers with the user's own password and retains nothing ("auth_self"). The bus is given to
// the constructor: the gateway's system bus in the application, a private bus with a stand-in authority in tests.
//
// Each request runs in its own context, so that ending one prompt never ends another. A context has
// three outcomes: authorised (true); dismissed by the user (false); or an error (DeviceAuthenticationError
// with a text that says what is missing and what to do). Every way polkit cannot ask ends the request at
// once with such an error, never as a wait without end: no system bus, no polkit on it, the action not
// registered, no authentication agent to ask, a refusal by the computer's polkit rules, no answer within
// kAnswerLimit (the prompt is then taken down), or the context invalidated.
// Main thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QPointer>
#include <QString>

#include "VeltraneApp/platform/DesktopBus.h"

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class DeviceAuthenticationError final : public Error {
public:
    explicit DeviceAuthenticationError(std::string text) : Error(std::move(text)) {}
};

// One request for authentication, like a single prompt that can be taken down.
class DeviceAuthenticationContext {
public:
    virtual ~DeviceAuthenticationContext() = default;

    // Asks once; the reason says why. True when the owner authenticated, false when the request was
    // refused without an error; throws DeviceAuthenticationError otherwise (also after invalidate()).
    virtual Task<bool> evaluate(std::string reason) = 0;
    // Ends the request: a prompt that is up is taken down, and evaluate() ends with an error.
    virtual void invalidate() = 0;
};

class DeviceAuthenticator {
public:
    virtual ~DeviceAuthenticator() = default;
    virtual std::shared_ptr<DeviceAuthenticationContext> makeContext() = 0;
};

class PolkitDeviceAuthenticator final : public DeviceAuthenticator {
public:
    // The action the application ships (resources/xyz.veltrane.veltranex.policy).
    static constexpr const char* kActionID = "xyz.veltrane.veltranex.unlock-trading";
    static constexpr const char* kService = "org.freedesktop.PolicyKit1";
    static constexpr const char* kPath = "/org/freedesktop/PolicyKit1/Authority";
    static constexpr const char* kInterface = "org.freedesktop.PolicyKit1.Authority";

    // How long a request waits for polkit's answer, the owner's typing included, before it is withdrawn.
    static constexpr std::chrono::seconds kAnswerLimit{120};

    // The clock times kAnswerLimit (virtual in tests).
    explicit PolkitDeviceAuthenticator(QDBusConnection bus, QString actionID = QString::fromLatin1(kActionID),
                                       std::shared_ptr<Clock> clock = Clock::system());

    // On the desktop bus gateway's system bus: a request made before it answers (or when it never
    // does) ends at once as one without a system bus.
    explicit PolkitDeviceAuthenticator(DesktopBus& bus, QString actionID = QString::fromLatin1(kActionID),
                                       std::shared_ptr<Clock> clock = Clock::system());

    std::shared_ptr<DeviceAuthenticationContext> makeContext() override;

private:
    // None while the gateway's bus has not answered.
    std::optional<QDBusConnection> bus_;
    QPointer<DesktopBus> gateway_;
    QString actionID_;
    std::shared_ptr<Clock> clock_;
};

} // namespace veltrane
