#pragma once

// Asking the person at the computer to prove they are its owner before a saved secret is released:
// polkit's CheckAuthorization of the application's own action, which the desktop's authentication
// agent answers with the user's own password and retains nothing ("auth_self"). The bus is given to
// the constructor: the system bus in the application, a private bus with a stand-in authority in tests.
//
// Each request runs in its own context, so that ending one prompt never ends another. A context has
// three outcomes: authorised (true); refused without an error, as when the user dismissed the dialog
// (false); or an error of polkit or of the bus (DeviceAuthenticationError with its text), which is also
// how a request ends when no authentication agent is there to ask, or when its context is invalidated.
// Main thread only.

#include <memory>
#include <string>

#include <QDBusConnection>
#include <QString>

#include "support/Error.h"
#include "support/Task.h"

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

    explicit PolkitDeviceAuthenticator(QDBusConnection bus, QString actionID = QString::fromLatin1(kActionID));

    std::shared_ptr<DeviceAuthenticationContext> makeContext() override;

private:
    QDBusConnection bus_;
    QString actionID_;
};

} // namespace veltrane
