#pragma once

// The balances behind a withdrawal or send, read from the venue in one go: the transferable spot
// tokens, the whole spot balance reply and the withdrawable perpetual USDC, stamped with the receipt
// clock's reading when the read began and valid for 15 seconds from it. Only for accounts whose
// balance mode keeps spot and perpetual apart ("default" or "disabled").

#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class Clock;
class VeltraneAPI;

class FundingAccountSnapshot {
public:
    static constexpr double kValiditySeconds = 15;

    // Refusals: "Funding balance rules for this account mode are unavailable. Refresh the account."
    // (WalletError::invalid) for an address that is no address, a perpetual amount that is NaN or
    // negative, a start that is not finite or negative, or a mode other than "default" or "disabled";
    // "Ambiguous token metadata or missing spot balances" (APIError::malformed) for two tokens with one
    // index or one id by value, or a spot reply without a "balances" array.
    FundingAccountSnapshot(std::string_view address, NetworkEnvironment environment, std::vector<FundingToken> tokens,
                           JSONValue spot, Decimal perpAvailable, double startedAt, std::string_view mode);

    const std::string& address() const noexcept { return address_; }
    NetworkEnvironment environment() const noexcept { return environment_; }
    const std::vector<FundingToken>& tokens() const noexcept { return tokens_; }
    const JSONValue& spot() const noexcept { return spot_; }
    const Decimal& perpAvailable() const noexcept { return perpAvailable_; }
    double startedAt() const noexcept { return startedAt_; }

    // "Funding balance read expired. Refresh before continuing." unless 0 <= now - startedAt < 15.
    void requireFresh(double now) const;

    // What the source can pay in the token now: fresh at the clock's receipt reading; the token one of
    // `tokens` ("Transfer token metadata changed."); perpetual: USDC only ("Perpetual transfers use
    // USDC."), `perpAvailable`; spot: the token's one entry, whose "coin" is the token's name ("Spot
    // balance does not match the transfer token"), total less hold within the maintenance cap.
    Decimal available(FundingSource source, const FundingToken& token, const Clock& clock) const;

    // Re-checks a reviewed intent: same account and network ("Funding account or network changed."), the
    // available amount above, then the intent's age on the receipt clock below `maximumAge` and its
    // amount within the available amount ("Transfer balance, token or preview changed. Create a fresh
    // preview.").
    void validate(const FundingIntent& intent, const Clock& clock, double maximumAge) const;

private:
    std::string address_;
    NetworkEnvironment environment_;
    std::vector<FundingToken> tokens_;
    JSONValue spot_;
    Decimal perpAvailable_;
    double startedAt_;
};

// The read behind a snapshot; another implementation may stand in for the venue's.
class FundingReadClient {
public:
    virtual ~FundingReadClient() = default;
    virtual Task<FundingAccountSnapshot> fundingAccount(std::string address) const = 0;
};

// The venue's read: the account state, the spot balances, the spot metadata and the balance mode,
// requested together. The first failure in that order is the read's failure and cancels the others;
// a mode reply that is not a JSON string is "Account funding mode unavailable"; a read whose replies
// took 15 seconds or more is refused as expired. "Invalid funding account." before any request for an
// address that is no address.
class VenueFundingReadClient final : public FundingReadClient {
public:
    // `clock` is the receipt clock (null: the system clock).
    VenueFundingReadClient(std::shared_ptr<VeltraneAPI> api, std::shared_ptr<Clock> clock = nullptr);

    Task<FundingAccountSnapshot> fundingAccount(std::string address) const override;

private:
    std::shared_ptr<VeltraneAPI> api_;
    std::shared_ptr<Clock> clock_;
};

} // namespace veltrane
