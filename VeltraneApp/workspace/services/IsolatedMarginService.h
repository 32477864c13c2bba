#pragma once

// Isolated margin changes, as the workspace reaches them. IdleIsolatedMarginService is the service
// before the margin subsystem exists: never busy or confirming, no unverified outcome.

#include <optional>
#include <string>

#include "support/Task.h"

namespace veltrane {

class IsolatedMarginService {
public:
    virtual ~IsolatedMarginService() = default;

    virtual bool busy() const = 0;
    virtual bool confirming() const = 0;
    // The last submission's outcome is unverified and awaits the user's acknowledgement.
    virtual bool unknown() const = 0;
    virtual const std::optional<std::string>& detail() const = 0;

    // Resets the amount, market, detail and preview.
    virtual void walletChanged() = 0;
    virtual Task<void> confirm() = 0;
};

class IdleIsolatedMarginService final : public IsolatedMarginService {
public:
    bool busy() const override { return false; }
    bool confirming() const override { return false; }
    bool unknown() const override { return false; }
    const std::optional<std::string>& detail() const override { return detail_; }
    void walletChanged() override {}
    Task<void> confirm() override { co_return; }

private:
    std::optional<std::string> detail_;
};

} // namespace veltrane
