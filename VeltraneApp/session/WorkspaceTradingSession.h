#pragma once

// The trading session as the workspace reaches it: the narrow view of TradingSessionService that the
// workspace calls, and the idle one of a workspace built without it (no session, never busy, nothing to
// resume; its operations change nothing).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class WorkspaceTradingSession {
public:
    virtual ~WorkspaceTradingSession() = default;

    // Reloads the saved authorizations of the network; loads the stored duration.
    virtual void refreshSavedAuthorizations() = 0;
    virtual void loadDuration() = 0;

    // The device is unlocked and an unexpired session of the connected wallet is active.
    virtual bool active() const = 0;
    virtual bool busy() const = 0;
    virtual bool canCancelApproval() const = 0;

    // Ends the session and marks the device locked.
    virtual void suspend() = 0;
    // Clears the device lock and resumes automatically when allowed.
    virtual Task<void> deviceDidUnlock() = 0;
    virtual void walletChanged() = 0;
    virtual void end() = 0;
    // Restores a valid saved authorization of the connected wallet; whether it did.
    virtual Task<bool> resume(bool automatically) = 0;
    // `now` in wall-clock milliseconds since 1970.
    virtual void tick(std::uint64_t now) = 0;
    virtual bool cancelPendingApproval() = 0;
    // Why a session that signed orders ended without the trader ending it (the wallet changed its
    // account or network), or why a saved session did not come back, until a session signs again;
    // nothing otherwise.
    virtual std::optional<std::string> endReason() const { return std::nullopt; }
    // The exchange request body of the action, signed by the session's agent key for the owner. A
    // workspace without a session refuses: trading is not authorised.
    virtual Task<std::string> signedRequest(WireValue action, std::string owner);

    // A security notice: title and detail.
    std::function<void(const std::string&, const std::string&)> onSecurityEvent;
};

class IdleTradingSession final : public WorkspaceTradingSession {
public:
    void refreshSavedAuthorizations() override {}
    void loadDuration() override {}
    bool active() const override { return false; }
    bool busy() const override { return false; }
    bool canCancelApproval() const override { return true; }
    void suspend() override {}
    Task<void> deviceDidUnlock() override { co_return; }
    void walletChanged() override {}
    void end() override {}
    Task<bool> resume(bool) override { co_return false; }
    void tick(std::uint64_t) override {}
    bool cancelPendingApproval() override { return true; }
};

} // namespace veltrane
