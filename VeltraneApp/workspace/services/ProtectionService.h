#pragma once

// Take-profit and stop-loss batches, as the workspace reaches them. IdleProtectionService is the
// service before the protection subsystem exists: never busy, nothing to review, no preview; its
// operations change nothing.

#include <optional>
#include <string>
#include <vector>

#include "orders/OrderIntent.h"
#include "support/Task.h"
#include "venue/Market.h"
#include "venue/OpenOrder.h"

namespace veltrane {

class ProtectionService {
public:
    virtual ~ProtectionService() = default;

    virtual bool busy() const = 0;
    virtual bool needsReview() const = 0;
    virtual bool hasPreview() const = 0;
    // The outcome of a submitted batch is shown for review.
    virtual bool hasResults() const = 0;
    virtual bool requiresSessionAuthorization() const = 0;
    virtual const std::optional<std::string>& detail() const = 0;
    virtual const std::string& takeProfit() const = 0;
    virtual const std::string& stopLoss() const = 0;
    virtual void setTakeProfit(std::string text) = 0;
    virtual void setStopLoss(std::string text) = 0;

    virtual void walletChanged() = 0;
    // False, changing nothing, while busy or while results need review.
    virtual bool prepare(const Market& market, const std::optional<OrderIntent>& parent,
                         const std::optional<std::vector<OpenOrder>>& originals,
                         const std::optional<OpenOrder>& linkedParent) = 0;
    virtual Task<void> makePreview() = 0;
    virtual Task<void> confirm(bool requireTradingSession) = 0;
};

class IdleProtectionService final : public ProtectionService {
public:
    bool busy() const override { return false; }
    bool needsReview() const override { return false; }
    bool hasPreview() const override { return false; }
    bool hasResults() const override { return false; }
    bool requiresSessionAuthorization() const override { return false; }
    const std::optional<std::string>& detail() const override { return detail_; }
    const std::string& takeProfit() const override { return empty_; }
    const std::string& stopLoss() const override { return empty_; }
    void setTakeProfit(std::string) override {}
    void setStopLoss(std::string) override {}
    void walletChanged() override {}
    bool prepare(const Market&, const std::optional<OrderIntent>&, const std::optional<std::vector<OpenOrder>>&,
                 const std::optional<OpenOrder>&) override {
        return false;
    }
    Task<void> makePreview() override { co_return; }
    Task<void> confirm(bool) override { co_return; }

private:
    std::optional<std::string> detail_;
    std::string empty_;
};

} // namespace veltrane
