/*
 * Turns the fee service's reply into a quote and computes from it what a deposit costs in base
 * units. parse() picks the single entry for the network's finality and refuses anything ambiguous
 * or out of range. validate() checks that the quote still fits its environment, network and time,
 * and totalUnits() adds the proportional protocol fee to the fixed forwarding fee. Amounts stay in
 * decimals and integers, so no binary rounding enters the sum.
 */
#include "VeltraneCore/funding/CCTPFeeQuote.h"

#include "VeltraneCore/funding/CCTPNetworkRegistry.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace veltrane {

namespace {

// Basis points of a whole: 10,000 is 100 percent, which rateInRange() excludes because such a fee
// would take the entire deposit.
const Decimal kBasisPointsLimit(10'000);

bool rateInRange(const Decimal& rate) { return !rate.isNaN() && rate >= Decimal(0) && rate < kBasisPointsLimit; }

// A whole, non-negative decimal as an unsigned 64-bit integer; none beyond the range.
std::optional<std::uint64_t> unsignedUnits(const Decimal& value) {
    // Tested before the text is read, so NaN and negative values do not reach the parser.
    if (value.isNaN() || value.sign() < 0) return std::nullopt;
    const std::string text = value.canonicalText();
    std::uint64_t result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return result;
}

} // namespace

// Covers the forwarding fee alone; the protocol fee depends on the deposit and is added in
// totalUnits().
Decimal CCTPFeeQuote::amount() const { return Decimal::divide(Decimal(units), kUnitsPerUSDC); }

CCTPFeeQuote CCTPFeeQuote::parse(const JSONValue& reply, NetworkEnvironment environment, double startedAt,
                                 USDCSourceNetwork sourceNetwork) {
    if (reply.kind() != JSONValue::Kind::array) throw APIError::malformed("CCTP fee quote is unavailable");
    const auto refuse = [] {
        return APIError::malformed("CCTP fees changed or are unavailable. Refresh before authorizing.");
    };
    const auto wanted = static_cast<std::int64_t>(rawValue(CCTPNetworkRegistry::definition(sourceNetwork).finality));
    const JSONValue* candidate = nullptr;
    for (const auto& element : reply.array()) {
        if (element.kind() != JSONValue::Kind::object || element["finalityThreshold"].int64() != wanted) continue;
        // A second entry with the same threshold leaves no ground to choose between two fees, so
        // the reply is refused instead of the first being taken.
        if (candidate) throw refuse();
        candidate = &element;
    }
    if (!candidate) throw refuse();

    const auto& fee = (*candidate)["minimumFee"];
    const auto kind = fee.kind();
    // The rate may come as a number or as text; every other kind, including a missing field,
    // becomes none and is refused below.
    const auto rate = kind == JSONValue::Kind::number || kind == JSONValue::Kind::integer || kind == JSONValue::Kind::string
                          ? fee.double_()
                          : std::nullopt;
    if (!rate || !std::isfinite(*rate) || *rate < 0 || *rate >= 10'000) throw refuse();
    DecimalStatus status;
    const Decimal bps = Decimal::fromDouble(*rate, &status);
    // Checked again after the conversion, because totalUnits() and validate() judge the decimal
    // and not the double.
    if (status.failed() || !rateInRange(bps)) throw refuse();

    const auto& forward = (*candidate)["forwardFee"];
    const auto high = forward.kind() == JSONValue::Kind::object ? forward["high"].int64() : std::nullopt;
    // At least 1, which matches validate(), where a quote of zero units is invalid.
    if (!high || *high < 1) throw refuse();

    return CCTPFeeQuote{environment, static_cast<std::uint64_t>(*high), sourceNetwork, bps, startedAt};
}

void CCTPFeeQuote::validate(NetworkEnvironment environment, USDCSourceNetwork sourceNetwork, double now) const {
    // The start is inclusive and the end exclusive. A start later than now is refused too, so a
    // clock that went back cannot prolong a quote.
    const bool valid = this->environment == environment && this->sourceNetwork == sourceNetwork &&
                       rateInRange(minimumFeeBPS) && std::isfinite(startedAt) && std::isfinite(now) &&
                       startedAt >= 0 && startedAt <= now && now < startedAt + kLifetimeSeconds && units != 0;
    if (!valid) throw WalletError::invalid("CCTP fee quote expired. Prepare a new deposit preview.");
}

std::uint64_t CCTPFeeQuote::totalUnits(std::uint64_t depositUnits) const {
    if (!rateInRange(minimumFeeBPS)) throw APIError::malformed("Invalid CCTP protocol fee");
    const auto tooLarge = [] { return APIError::malformed("CCTP fee exceeds the supported amount"); };
    DecimalStatus status;
    // The status passes through both operations and is judged once after them. For 5,000,000 units
    // at 1.3 basis points the product is 6,500,000 and the share 650.
    const Decimal product = Decimal::multiply(Decimal(depositUnits), minimumFeeBPS, &status);
    const Decimal share = Decimal::divide(product, kBasisPointsLimit, &status);
    // At most 20 digits of units times a rate of at most 17 significant digits: exact unless the rate
    // itself was built out of range, and then no fee can be trusted.
    if (status.failed()) throw tooLarge();
    // Rounds up so the fee is not understated: 5,000,001 units at 1.3 give 650.00013, which
    // becomes 651. With 200,000 forwarding units the total is 200,651.
    const Decimal protocolFee = share.rounded(0, Decimal::Rounding::ceiling);
    const auto protocolUnits = unsignedUnits(protocolFee);
    if (!protocolUnits) throw tooLarge();
    // Compares against the room left below the maximum, since adding first could wrap to a small
    // total.
    if (*protocolUnits > std::numeric_limits<std::uint64_t>::max() - units) throw tooLarge();
    return *protocolUnits + units;
}

} // namespace veltrane
