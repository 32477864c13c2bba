/*
 * Turns an already decoded balance reply into an exact amount of whole coins, or throws
 * APIError::malformed. Both parsers first match the reply against the wallet asked about, the
 * Solana one also against the mint and its decimals, and add or subtract in the smallest unit. The
 * one division, by that unit's power of ten, comes last. A single entry that does not fit refuses
 * the whole reply, so a partial sum is not returned.
 */
#include "VeltraneCore/funding/DepositSourceBalance.h"

#include "VeltraneCore/support/APIError.h"

#include <limits>
#include <set>
#include <string>

namespace veltrane::DepositSourceBalance {

namespace {

// An exponent of 6 gives 1000000; zero or a negative one leaves the value at 1.
Decimal powerOfTen(int exponent) {
    Decimal value(1);
    for (int i = 0; i < exponent; ++i) value *= Decimal(10);
    return value;
}

// Plain digits whose value fits 64 bits.
std::optional<std::uint64_t> unsignedAmount(std::optional<std::string_view> text) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer text is refused
    // even when it is padded with zeros.
    if (!text || text->empty() || text->size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, since unsigned arithmetic would wrap silently. After
        // 1844674407370955161 a final 5 still fits, while a final 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

Decimal bitcoin(const JSONValue& reply, std::string_view owner) {
    const auto refuse = [] { return APIError::malformed("Invalid Bitcoin source balance"); };
    if (reply.kind() != JSONValue::Kind::object || reply["address"].string() != std::optional(owner)) throw refuse();
    // Sums of satoshi: JSON integers only (a text or a fraction is no count of satoshi).
    const auto satoshiSum = [](const JSONValue& field) -> std::optional<std::int64_t> {
        if (field.kind() != JSONValue::Kind::integer) return std::nullopt;
        return field.int64();
    };
    const auto funded = satoshiSum(reply["chain_stats"]["funded_txo_sum"]);
    const auto spent = satoshiSum(reply["chain_stats"]["spent_txo_sum"]);
    const auto pending = satoshiSum(reply["mempool_stats"]["spent_txo_sum"]);
    // The three presence tests stand first, so no empty optional is dereferenced.
    if (!funded || !spent || !pending || *funded < 0 || *spent < 0 || *pending < 0 || *funded < *spent) throw refuse();
    // An address may receive more than there is over its life, but never hold or spend at once more
    // than every bitcoin that will ever exist: such a reply is broken, not money.
    constexpr std::int64_t kAllSatoshi = 21'000'000LL * 100'000'000LL;
    if (*funded - *spent > kAllSatoshi || *pending > kAllSatoshi) throw refuse();
    // Both subtractions are of non-negative 64-bit values: the result is held exactly.
    const Decimal satoshis = Decimal(*funded) - Decimal(*spent) - Decimal(*pending);
    // Pending spends can exceed the confirmed remainder, which then counts as 0. With 150000000
    // funded, 50000000 spent and 20000000 pending, 80000000 satoshi remain, or 0.8 BTC. Incoming
    // pending outputs are not added.
    return satoshis < Decimal(0) ? Decimal(0) : satoshis / Decimal(100'000'000);
}

Decimal solanaTokens(const JSONValue& result, DepositAsset asset, std::string_view mint, std::string_view owner) {
    const auto decimals = DepositAssets::solanaDecimals(asset);
    const auto& accounts = result["value"];
    if (!decimals || result.kind() != JSONValue::Kind::object || accounts.kind() != JSONValue::Kind::array) {
        throw APIError::malformed("Missing selected Solana token balances");
    }
    const auto mismatch = [] { return APIError::malformed("Solana balance does not match the selected token or wallet"); };
    Decimal total;
    std::set<std::string, std::less<>> seen;
    for (const auto& account : accounts.array()) {
        const auto pubkey = account["pubkey"].string();
        // A pubkey listed twice would add the same account's amount twice, so the second sighting
        // refuses the reply.
        if (account.kind() != JSONValue::Kind::object || !pubkey || !seen.emplace(*pubkey).second) throw mismatch();
        const auto& parsed = account["account"]["data"]["parsed"];
        const auto& info = parsed["info"];
        if (parsed.kind() != JSONValue::Kind::object || parsed["type"].string() != std::optional<std::string_view>("account") ||
            info["mint"].string() != std::optional(mint) || info["owner"].string() != std::optional(owner) ||
            info["tokenAmount"]["decimals"].int64() != std::optional<std::int64_t>(*decimals)) {
            throw mismatch();
        }
        const auto amount = unsignedAmount(info["tokenAmount"]["amount"].string());
        const auto state = info["state"].string();
        if (!amount || (state != std::optional<std::string_view>("initialized") &&
                        state != std::optional<std::string_view>("frozen"))) {
            throw mismatch();
        }
        // The skip comes after the checks, so a frozen account with a wrong mint or a bad amount
        // still refuses the reply.
        if (*state == "frozen") continue;
        DecimalStatus status;
        total = Decimal::add(total, Decimal(*amount), &status);
        if (status.failed()) throw APIError::malformed("Solana balance exceeds exact decimal precision");
    }
    // With 6 decimals, accounts of 1500000 and 250000 give 1.75. An empty account list gives 0.
    return total / powerOfTen(*decimals);
}

} // namespace veltrane::DepositSourceBalance
