/*
 * Reads whether an order's market is at its open-interest cap and later checks the order against
 * that reading. The read asks for the cap list first and for the account state only if the market
 * is listed, with clock stamps around both requests. It then records the intent, owner, network
 * and market, which validate compares before it looks at the cap. A market below the cap passes at
 * that point; at the cap, the recorded position decides. The openInterestSnapshot functions supply
 * the venue client as the request sender.
 */
#include "VeltraneCore/orders/PerpOpenInterestSnapshot.h"

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <cmath>
#include <utility>

namespace veltrane {

namespace {

constexpr const char* validatorMarketText = "Open-interest checks require a validator perpetual market";
constexpr const char* limitsUnavailableText = "Market open-interest limits are unavailable";
constexpr const char* invalidLimitsText = "Invalid validator open-interest limits";
constexpr const char* duplicatePositionText = "Duplicate position in open-interest check";
constexpr const char* expiredText = "Market open-interest check changed or expired. Refresh the preview.";
constexpr const char* atLimitText =
    "Market open interest is at its limit. Reduce an existing position or wait for capacity before opening, "
    "increasing or reversing a position.";

// Being noreturn, it lets callers go on after a failed check without an else branch.
[[noreturn]] void refuse(const char* sentence) { throw OrderValidationError::invalid(sentence); }

// True when the character (one UTF-8 sequence) is white space or a line break.
bool isWhitespace(std::string_view character) { return removingWhitespace(character).size() != character.size(); }

// A coin as the cap list may name it: not empty, well-formed, no white space at either end, and no ":"
// (builder-deployed markets have caps of their own and never appear here).
bool isValidatorCoin(std::string_view coin) {
    // The UTF-8 check must come before the slicing below, which relies on complete sequences at
    // both ends.
    if (coin.empty() || coin.find(':') != std::string_view::npos || !isValidUTF8(coin)) {
        return false;
    }
    const auto first = static_cast<unsigned char>(coin.front());
    const std::size_t firstLength = first < 0x80 ? 1 : utf8SequenceLength(coin, 0);
    // Steps back over continuation bytes (10xxxxxx) to the start of the last character, so that a
    // multi-byte character is tested whole. For the bytes 41 C3 A9, lastStart goes from 2 to 1 and
    // the last character is C3 A9.
    std::size_t lastStart = coin.size() - 1;
    while (lastStart > 0 && (static_cast<unsigned char>(coin[lastStart]) & 0xC0) == 0x80) {
        --lastStart;
    }
    return !isWhitespace(coin.substr(0, firstLength)) && !isWhitespace(coin.substr(lastStart));
}

bool isValidatorPerp(const Market& market) {
    return market.assetID <= 9999 && market.coin.find(':') == std::string::npos;
}

} // namespace

// Age counts from startedAt, not observedAt. With a start at 100, a now of 114.9 is fresh and 115
// is not, however late the read finished. A now earlier than observedAt also fails.
bool PerpOpenInterestSnapshot::isFresh(double now) const noexcept {
    return std::isfinite(startedAt) && std::isfinite(observedAt) && std::isfinite(now) && startedAt >= 0 &&
           startedAt <= observedAt && observedAt <= now && now < startedAt + lifetime;
}

std::set<std::string> PerpOpenInterestSnapshot::cappedMarkets(const JSONValue& reply) {
    if (reply.kind() != JSONValue::Kind::array || reply.array().size() > maximumCappedMarkets) {
        throw APIError::malformed(limitsUnavailableText);
    }
    std::set<std::string> coins;
    for (const JSONValue& element : reply.array()) {
        const auto coin = element.string();
        // A repeated coin makes emplace report false, and one bad element rejects the whole list
        // instead of being skipped.
        if (!coin || !isValidatorCoin(*coin) || !coins.emplace(*coin).second) {
            throw APIError::malformed(invalidLimitsText);
        }
    }
    return coins;
}

// The parameters are taken by value because the coroutine uses them after suspending, when a
// caller's own objects may be gone.
Task<std::optional<PerpOpenInterestSnapshot>> PerpOpenInterestSnapshot::read(OrderIntent intent, std::string address,
                                                                               NetworkEnvironment environment,
                                                                               InfoRequest info, Now now) {
    // An empty result means that the check does not apply; a failed read throws instead.
    if (intent.market.kind == Market::Kind::spot) {
        co_return std::nullopt;
    }
    if (!Address::isValid(address) || !isValidatorPerp(intent.market)) {
        refuse(validatorMarketText);
    }
    PerpOpenInterestSnapshot snapshot;
    // Stamped before the first request so that time spent waiting for replies counts towards the
    // age.
    snapshot.startedAt = now();
    co_await throwIfCancelled();

    auto capRead = info(JSONValue::Object{{"type", JSONValue("perpsAtOpenInterestCap")}, {"dex", JSONValue("")}});
    const JSONValue capReply = co_await std::move(capRead);
    const std::set<std::string> capped = cappedMarkets(capReply);
    // Checked again between the requests, so a read cancelled by now does not ask for the account.
    co_await throwIfCancelled();

    // An exact match, including letter case.
    snapshot.atCap = capped.contains(intent.market.coin);
    if (snapshot.atCap) {
        auto accountRead = info(JSONValue::Object{
            {"type", JSONValue("clearinghouseState")}, {"user", JSONValue(address)}, {"dex", JSONValue("")}});
        const JSONValue accountReply = co_await std::move(accountRead);
        const AccountState account = AccountState::fromJSON(accountReply);
        co_await throwIfCancelled();
        for (const AccountState::AssetPosition& entry : account.assetPositions) {
            if (entry.position.coin != intent.market.coin) {
                continue;
            }
            // The loop runs on after a match so that a second entry for the coin is found rather
            // than silently ignored.
            if (snapshot.position) {
                refuse(duplicatePositionText);
            }
            snapshot.position = entry.position;
        }
        if (snapshot.position) {
            // The result is dropped on purpose: parsing here makes an unreadable size fail the
            // read instead of the later validate.
            ReviewDecimal::parse(std::string_view(snapshot.position->szi));
        }
    }
    snapshot.observedAt = now();
    // Stored in lower case because validate lowercases its address too, so two spellings of one
    // address compare equal.
    snapshot.owner = asciiLowercased(address);
    snapshot.environment = environment;
    snapshot.market = intent.market;
    snapshot.intentID = intent.id;
    // A read as slow as the whole lifetime (or a clock that went back) gives nothing to trust.
    if (!snapshot.isFresh(snapshot.observedAt)) {
        refuse(expiredText);
    }
    co_return snapshot;
}

Task<std::optional<PerpOpenInterestSnapshot>> PerpOpenInterestSnapshot::read(OrderIntent intent, std::string address,
                                                                               NetworkEnvironment environment,
                                                                               InfoRequest info) {
    return read(std::move(intent), std::move(address), environment, std::move(info), &ReceiptClock::now);
}

void PerpOpenInterestSnapshot::validate(const OrderIntent& intent, std::string_view address,
                                        NetworkEnvironment environment, double now) const {
    // A mismatch and an expired snapshot give the same sentence, since both are answered by a new
    // preview.
    if (intentID != intent.id || !(market == intent.market) || owner != asciiLowercased(address) ||
        this->environment != environment || !isFresh(now)) {
        refuse(expiredText);
    }
    // Below the cap neither the position nor the intent's size is looked at here.
    if (!atCap) {
        return;
    }
    intent.validatePosition(position);
    // No position counts as zero, which can never be reduced, so every order at the cap is then
    // refused.
    const Decimal current = position ? ReviewDecimal::parse(std::string_view(position->szi)) : Decimal(0);
    const Decimal size = ReviewDecimal::parse(std::string_view(intent.size));
    // At the cap the venue accepts only orders that shrink a position without reversing it.
    const bool reduces = !current.isZero() && size.sign() > 0 && !(size > current.abs()) &&
                         intent.side == (current.sign() > 0 ? OrderSide::sell : OrderSide::buy);
    // With a position of -2, a buy of 2 closes it and passes, a buy of 3 would reverse it and a
    // sell of 1 would increase it; both of those are refused.
    if (!reduces) {
        refuse(atLimitText);
    }
}

Task<std::optional<PerpOpenInterestSnapshot>> openInterestSnapshot(std::shared_ptr<VeltraneAPI> api,
                                                                   OrderIntent intent, std::string address,
                                                                   PerpOpenInterestSnapshot::Now now) {
    // Must be read before the next statement moves api into the lambda and leaves this pointer
    // null.
    const NetworkEnvironment environment = api->environment();
    // The lambda owns the client and is itself held by the read's coroutine, which keeps the
    // client alive across both requests.
    auto info = [api = std::move(api)](JSONValue::Object body) { return api->info(std::move(body)); };
    return PerpOpenInterestSnapshot::read(std::move(intent), std::move(address), environment, std::move(info),
                                          std::move(now));
}

Task<std::optional<PerpOpenInterestSnapshot>> openInterestSnapshot(std::shared_ptr<VeltraneAPI> api,
                                                                   OrderIntent intent, std::string address) {
    return openInterestSnapshot(std::move(api), std::move(intent), std::move(address), &ReceiptClock::now);
}

} // namespace veltrane
