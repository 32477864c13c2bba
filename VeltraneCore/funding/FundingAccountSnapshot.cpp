/*
 * Holds one classic-mode read of an account's balances and answers what it can pay, refusing once
 * the read is too old. The constructor settles the mode, address and token list, so the later
 * methods can rely on unique tokens and a balances array. Checking an intent goes through the same
 * amount lookup as a plain question, and so through the same age check. The venue reader at the
 * end gathers the four replies, builds the snapshot and tests its age before handing it over.
 */
#include "VeltraneCore/funding/FundingAccountSnapshot.h"

#include "VeltraneCore/orders/SpotOrderBudget.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <cmath>
#include <set>

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

constexpr std::string_view kExpired = "Funding balance read expired. Refresh before continuing.";
constexpr std::string_view kChanged = "Transfer balance, token or preview changed. Create a fresh preview.";

bool isFresh(double startedAt, double now) {
    // The age must be below the validity period, not equal to it. A non-finite reading or one
    // earlier than the start counts as stale.
    return std::isfinite(now) && now >= startedAt && now - startedAt < FundingAccountSnapshot::kValiditySeconds;
}

} // namespace

// The address is stored in lower case, and the owner comparison in validate is an exact one
// against that form. The members are filled before the body checks the arguments, so a bad
// argument throws and no object results.
FundingAccountSnapshot::FundingAccountSnapshot(std::string_view address, NetworkEnvironment environment,
                                               std::vector<FundingToken> tokens, JSONValue spot, Decimal perpAvailable,
                                               double startedAt, std::string_view mode)
    : address_(asciiLowercased(address)),
      environment_(environment),
      tokens_(std::move(tokens)),
      spot_(std::move(spot)),
      perpAvailable_(perpAvailable),
      startedAt_(startedAt) {
    // NaN is tested apart from the sign, since an ordering test is no reliable way to catch it.
    // The unified modes are refused here because their amounts follow other rules.
    if (!Address::isValid(address) || perpAvailable.isNaN() || perpAvailable < Decimal(0) || !std::isfinite(startedAt) ||
        startedAt < 0 || (mode != "default" && mode != "disabled")) {
        throw WalletError::invalid("Funding balance rules for this account mode are unavailable. Refresh the account.");
    }
    std::set<std::int64_t> indices;
    std::set<std::string> ids;
    bool ambiguous = false;
    for (const auto& token : tokens_) {
        // Both the index and the id must be unique, as balances are looked up by index. After the
        // first repeat the inserts are skipped, which does not change the verdict.
        ambiguous = ambiguous || !indices.insert(token.index()).second || !ids.insert(token.idKey()).second;
    }
    if (ambiguous || spot_.kind() != JSONValue::Kind::object || spot_["balances"].kind() != JSONValue::Kind::array) {
        throw APIError::malformed("Ambiguous token metadata or missing spot balances");
    }
}

void FundingAccountSnapshot::requireFresh(double now) const {
    if (!isFresh(startedAt_, now)) throw WalletError::invalid(std::string(kExpired));
}

Decimal FundingAccountSnapshot::available(FundingSource source, const FundingToken& token, const Clock& clock) const {
    requireFresh(clock.monotonicSeconds());
    // Compares the whole token, not just its index, so a preview made from older metadata does not
    // match.
    if (std::find(tokens_.begin(), tokens_.end(), token) == tokens_.end()) {
        throw WalletError::invalid("Transfer token metadata changed.");
    }
    if (source == FundingSource::perp) {
        if (!token.isPerpUSDC()) throw WalletError::invalid("Perpetual transfers use USDC.");
        // The perpetual amount was fixed when the snapshot was built, and the spot balances play
        // no part in it.
        return perpAvailable_;
    }
    const JSONValue* entry = nullptr;
    for (const auto& element : spot_["balances"].array()) {
        if (element.kind() != JSONValue::Kind::object || element["token"].int64() != std::optional(token.index())) continue;
        // The entries are checked here before the budget calculation reads the same document: one
        // entry at most per token, and its coin name must match the token's.
        if (entry) throw APIError::malformed("Spot balance does not match the transfer token");
        entry = &element;
    }
    if (entry && (*entry)["coin"].string() != std::optional<std::string_view>(token.name())) {
        throw APIError::malformed("Spot balance does not match the transfer token");
    }
    // Also reached when the token has no entry, in which case the budget calculation decides the
    // amount.
    return SpotOrderBudget::available(token.index(), spot_);
}

void FundingAccountSnapshot::validate(const FundingIntent& intent, const Clock& clock, double maximumAge) const {
    // Comes before the amount lookup, so another account's intent is reported as such and not as a
    // stale or short balance.
    if (address_ != intent.owner() || environment_ != intent.environment()) {
        throw WalletError::invalid("Funding account or network changed.");
    }
    const Decimal amount = available(intent.source(), intent.token(), clock);
    // Two ages are in play: the lookup above tested the age of the balance read, while this tests
    // the age of the intent against the caller's limit.
    if (!intent.isFresh(clock.monotonicSeconds(), maximumAge) || amount.isNaN()) {
        throw WalletError::invalid(std::string(kChanged));
    }
    // An amount equal to the balance passes: with 100 available, 100 is accepted and 100.01 is
    // refused.
    if (amount < ReviewDecimal::parse(intent.amount())) throw WalletError::invalid(std::string(kChanged));
}

// ---- The venue's read ----

namespace {

// The pointers and the address are taken by value, so they live in the coroutine for the whole
// wait.
Task<FundingAccountSnapshot> readFundingAccount(std::shared_ptr<VeltraneAPI> api, std::shared_ptr<Clock> clock,
                                                std::string address) {
    if (!Address::isValid(address)) throw WalletError::invalid("Invalid funding account.");
    // Set before the requests go out, so the snapshot's age covers the wait for the slowest reply.
    const double startedAt = clock->monotonicSeconds();
    // The results are unpacked below in this same order.
    auto reads = whenAllInOrder(
        [api, address] { return api->account(address); },
        [api, address] { return api->info({{"type", "spotClearinghouseState"}, {"user", address}}); },
        [api] { return api->info({{"type", "spotMeta"}}); },
        [api, address] { return api->info({{"type", "userAbstraction"}, {"user", address}}); });
    auto [account, spot, meta, mode] = co_await std::move(reads);
    const auto modeText = mode.string();
    if (!modeText) throw APIError::malformed("Account funding mode unavailable");
    auto tokens = FundingToken::parse(meta);
    const Decimal perpAvailable = ReviewDecimal::parse(std::string_view(account.withdrawable));
    // The mode goes in as the venue gave it, so an account in a unified mode makes the constructor
    // throw.
    FundingAccountSnapshot snapshot(address, api->environment(), std::move(tokens), std::move(spot), perpAvailable,
                                    startedAt, *modeText);
    // Replies that took the whole validity period to arrive are refused here, before a caller sees
    // the snapshot.
    snapshot.requireFresh(clock->monotonicSeconds());
    co_return snapshot;
}

} // namespace

VenueFundingReadClient::VenueFundingReadClient(std::shared_ptr<VeltraneAPI> api, std::shared_ptr<Clock> clock)
    : api_(std::move(api)), clock_(clock ? std::move(clock) : Clock::system()) {}

Task<FundingAccountSnapshot> VenueFundingReadClient::fundingAccount(std::string address) const {
    return readFundingAccount(api_, clock_, std::move(address));
}

} // namespace veltrane
