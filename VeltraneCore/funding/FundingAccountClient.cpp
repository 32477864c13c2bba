/*
 * Reads one account's balances from the venue and answers what a balance can pay under the
 * account's mode. The client asks for the mode, the spot balances and the token list together,
 * then for the perpetual side in the classic modes, and wraps the results in a snapshot. The
 * snapshot leaves classic modes to the inner one and computes unified modes itself. Both the read
 * and later questions measure age from the same starting moment, so a snapshot stops answering
 * once its validity has run out.
 */
#include "VeltraneCore/funding/FundingAccountClient.h"

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/text/l10n/FundingService.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <algorithm>
#include <cmath>

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

constexpr std::string_view kExpired = "Funding balance read expired. Refresh before continuing.";

void requireFresh(double startedAt, double now) {
    // Finiteness is tested first because comparisons with NaN are false and would let it through.
    // An age of exactly the validity period is already expired, and a clock reading before the
    // start is refused.
    if (!std::isfinite(now) || now < startedAt || now - startedAt >= FundingAccountSnapshot::kValiditySeconds) {
        throw WalletError::invalid(std::string(kExpired));
    }
}

[[noreturn]] void invalidBalance() { throw APIError::malformed(L10n::FundingService::invalidFundingBalance()); }
[[noreturn]] void maintenanceUnavailable() {
    throw WalletError::invalid(L10n::FundingService::maintenanceBalanceUnavailable());
}

std::optional<std::string_view> stringMember(const JSONValue& value) { return value.string(); }

} // namespace

FundingBalanceSnapshot::FundingBalanceSnapshot(FundingAccountSnapshot classic, std::string mode,
                                               std::shared_ptr<Clock> clock)
    : classic_(std::move(classic)), mode_(std::move(mode)), clock_(clock ? std::move(clock) : Clock::system()) {}

Decimal FundingBalanceSnapshot::available(FundingSource source, const FundingToken& token) const {
    // Checked ahead of the mode, because the unified calculation below has no age check of its
    // own.
    requireFresh(classic_.startedAt(), clock_->monotonicSeconds());
    if (!isUnified()) return classic_.available(source, token, *clock_);
    return unifiedAvailable(source, token);
}

Decimal FundingBalanceSnapshot::unifiedAvailable(FundingSource source, const FundingToken& token) const {
    const auto& tokens = classic_.tokens();
    // The token must equal one from this very read, so metadata that has changed since a preview
    // is refused. The perpetual side pays in USDC alone.
    if (std::find(tokens.begin(), tokens.end(), token) == tokens.end() ||
        (source == FundingSource::perp && !token.isPerpUSDC())) {
        throw WalletError::invalid(L10n::FundingService::refreshTheSendingAccountSTokenMetadata());
    }
    const JSONValue& spot = classic_.spot();
    const JSONValue* entry = nullptr;
    for (const auto& element : spot["balances"].array()) {
        if (element["token"].int64() != std::optional(token.index())) continue;
        // A second entry for the same token leaves no single balance to trust, so the read is
        // refused and neither entry is picked.
        if (entry) invalidBalance();
        entry = &element;
    }
    // No entry means nothing is held. This returns before the maintenance list is looked at, so a
    // missing list does not matter here.
    if (!entry) return Decimal(0);
    if ((*entry)["coin"].string() != std::optional<std::string_view>(token.name())) invalidBalance();
    const JSONValue& pairs = spot["tokenToAvailableAfterMaintenance"];
    if (pairs.kind() != JSONValue::Kind::array) maintenanceUnavailable();
    const JSONValue* pair = nullptr;
    for (const auto& element : pairs.array()) {
        // Each element is a pair of token index and amount. The empty test must precede front(),
        // which needs at least one element.
        if (element.array().empty() || element.array().front().int64() != std::optional(token.index())) continue;
        if (pair) maintenanceUnavailable();
        pair = &element;
    }
    // The size is checked here so that reading the second element below stays within the array.
    if (!pair || pair->array().size() != 2) maintenanceUnavailable();
    const Decimal total = ReviewDecimal::parse(stringMember((*entry)["total"]));
    const Decimal hold = ReviewDecimal::parse(stringMember((*entry)["hold"]));
    const Decimal afterMaintenance = ReviewDecimal::parse(stringMember(pair->array()[1]));
    if (hold < Decimal(0)) invalidBalance();
    const Decimal free = Decimal::subtract(total, hold);
    // The smaller bound wins. With a total of 100 and a hold of 30, 70 is free: a maintenance
    // figure of 55 gives 55, one of 80 gives 70, and a negative one gives 0.
    const Decimal result = afterMaintenance < free ? afterMaintenance : free;
    return result < Decimal(0) ? Decimal(0) : result;
}

void FundingBalanceSnapshot::validate(const FundingIntent& intent, double maximumAge) const {
    if (classic_.address() != intent.owner() || classic_.environment() != intent.environment()) {
        throw WalletError::invalid(L10n::FundingService::fundingAccountOrNetworkChanged());
    }
    // This also applies the freshness check and the token check, so an expired read throws before
    // the amount is compared.
    const Decimal amount = available(intent.source(), intent.token());
    intent.validate(amount, intent.token(), *clock_, maximumAge);
}

FundingAccountClient::FundingAccountClient(NetworkEnvironment environment, Info info,
                                           std::shared_ptr<const FundingReadClient> legacy, std::shared_ptr<Clock> clock)
    : environment_(environment),
      info_(std::move(info)),
      legacy_(std::move(legacy)),
      clock_(clock ? std::move(clock) : Clock::system()) {}

FundingAccountClient FundingAccountClient::venue(std::shared_ptr<VeltraneAPI> api,
                                                 std::shared_ptr<const FundingReadClient> legacy,
                                                 std::shared_ptr<Clock> clock) {
    // Taken before the pointer is moved into the request function, after which `api` is null.
    const NetworkEnvironment environment = api->environment();
    Info info = [api = std::move(api)](JSONValue::Object request) { return api->info(std::move(request)); };
    return FundingAccountClient(environment, std::move(info), std::move(legacy), std::move(clock));
}

Task<FundingBalanceSnapshot> FundingAccountClient::fundingAccount(std::string address) const {
    // A copy of the client goes into the coroutine, so the read does not depend on this object
    // outliving the wait.
    return read(*this, std::move(address));
}

Task<FundingBalanceSnapshot> FundingAccountClient::read(FundingAccountClient self, std::string address) {
    // A given legacy read replaces everything below, including the address check, the mode request
    // and the closing age check.
    if (self.legacy_) {
        auto classic = co_await self.legacy_->fundingAccount(std::move(address));
        co_return FundingBalanceSnapshot(std::move(classic), "default", self.clock_);
    }
    if (!Address::isValid(address)) throw WalletError::invalid(L10n::FundingService::invalidFundingBalance());
    // Taken before the first request, so time spent waiting on the venue counts against the
    // validity period.
    const double startedAt = self.clock_->monotonicSeconds();
    const Info info = self.info_;
    // The results come back in the order of these functions, which the names unpacked below must
    // follow.
    auto reads = whenAllInOrder(
        [info, address] { return info({{"type", "userAbstraction"}, {"user", address}}); },
        [info, address] { return info({{"type", "spotClearinghouseState"}, {"user", address}}); },
        [info] { return info({{"type", "spotMeta"}}); });
    auto [modeReply, spot, meta] = co_await std::move(reads);
    const auto modeText = modeReply.string();
    if (!modeText) invalidBalance();
    const std::string mode(*modeText);
    // Stays 0 in the unified modes, where the calculation draws on the spot balance for either
    // source.
    Decimal perpAvailable(0);
    std::vector<FundingToken> tokens;
    if (mode == "default" || mode == "disabled") {
        // The request built before the wait: GCC 12 miscompiles a braced list inside a co_await expression.
        JSONValue::Object request{{"type", JSONValue("clearinghouseState")}, {"user", JSONValue(address)}};
        const JSONValue account = co_await info(std::move(request));
        perpAvailable = ReviewDecimal::parse(account["withdrawable"].string());
        tokens = FundingToken::parse(meta);
    } else if (mode == "unifiedAccount" || mode == "portfolioMargin") {
        tokens = FundingToken::parse(meta);
    } else {
        // An unknown mode is refused, since its balance rules are not covered by either
        // calculation.
        throw WalletError::invalid(L10n::FundingService::unsupportedAccountMode(OutsideText::name(mode)));
    }
    // The inner snapshot accepts just the two classic mode names, so "default" is passed even for
    // a unified account. The real mode is kept by the outer snapshot, which must therefore be the
    // one asked for amounts.
    FundingAccountSnapshot classic(address, self.environment_, std::move(tokens), std::move(spot), perpAvailable,
                                   startedAt, "default");
    // A read that outlasted the validity period while waiting is thrown away here.
    requireFresh(startedAt, self.clock_->monotonicSeconds());
    co_return FundingBalanceSnapshot(std::move(classic), mode, self.clock_);
}

} // namespace veltrane
