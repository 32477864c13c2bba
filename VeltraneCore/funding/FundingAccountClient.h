#pragma once

// The funding service's reader of one account's venue balances, in every balance mode the venue runs:
// the account's mode ("userAbstraction") read together with its spot balances and the token list, and
// in the classic modes also its withdrawable perpetual USDC. The snapshot it returns answers how much
// of a token a balance can pay now and re-checks a reviewed withdrawal or send.
//
// In the unified modes ("unifiedAccount", "portfolioMargin") one spot balance backs both sides, so
// what may leave is bounded by the venue's after-maintenance figure for the token.

#include "VeltraneCore/funding/FundingAccountSnapshot.h"
#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

#include <functional>
#include <memory>
#include <string>

namespace veltrane {

class Clock;
class VeltraneAPI;

class FundingBalanceSnapshot {
public:
    FundingBalanceSnapshot(FundingAccountSnapshot classic, std::string mode, std::shared_ptr<Clock> clock);

    const FundingAccountSnapshot& classic() const noexcept { return classic_; }
    const std::string& mode() const noexcept { return mode_; }
    bool isUnified() const noexcept { return mode_ == "unifiedAccount" || mode_ == "portfolioMargin"; }

    // What `source` can pay in `token` now. Expired on the receipt clock 15 s after the read began.
    Decimal available(FundingSource source, const FundingToken& token) const;
    // The reviewed intent against this read: same account and network, then the amount within what is
    // available, and the review younger than `maximumAge` on the receipt clock.
    void validate(const FundingIntent& intent, double maximumAge) const;

private:
    Decimal unifiedAvailable(FundingSource source, const FundingToken& token) const;

    FundingAccountSnapshot classic_;
    std::string mode_;
    std::shared_ptr<Clock> clock_;
};

class FundingAccountClient {
public:
    // One info request to the venue; its decoded reply.
    using Info = std::function<Task<JSONValue>(JSONValue::Object request)>;

    // `clock` is the receipt clock (null: the system clock). A `legacy` read, when given, replaces the
    // whole read and counts as mode "default".
    FundingAccountClient(NetworkEnvironment environment, Info info, std::shared_ptr<const FundingReadClient> legacy = nullptr,
                         std::shared_ptr<Clock> clock = nullptr);
    // Reads through the venue client, in its environment.
    static FundingAccountClient venue(std::shared_ptr<VeltraneAPI> api, std::shared_ptr<const FundingReadClient> legacy = nullptr,
                                      std::shared_ptr<Clock> clock = nullptr);

    NetworkEnvironment environment() const noexcept { return environment_; }
    const std::shared_ptr<Clock>& clock() const noexcept { return clock_; }

    Task<FundingBalanceSnapshot> fundingAccount(std::string address) const;

private:
    static Task<FundingBalanceSnapshot> read(FundingAccountClient self, std::string address);

    NetworkEnvironment environment_;
    Info info_;
    std::shared_ptr<const FundingReadClient> legacy_;
    std::shared_ptr<Clock> clock_;
};

} // namespace veltrane
