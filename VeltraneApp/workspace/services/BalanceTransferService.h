#pragma once

// Transfers between the spot and perpetual balances, as the workspace reaches them.
// IdleBalanceTransferService is the service before the activity subsystem's exists: never busy, no
// unverified outcome.

namespace veltrane {

class BalanceTransferService {
public:
    virtual ~BalanceTransferService() = default;

    virtual bool busy() const = 0;
    virtual bool unknown() const = 0;
    virtual void walletChanged() = 0;
};

class IdleBalanceTransferService final : public BalanceTransferService {
public:
    bool busy() const override { return false; }
    bool unknown() const override { return false; }
    void walletChanged() override {}
};

} // namespace veltrane
