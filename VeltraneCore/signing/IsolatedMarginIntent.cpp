/*
 * Turns a typed USDC amount into a checked margin change and builds what the wallet signs and the
 * exchange receives. The constructor parses the amount into signed micro-units and runs
 * validate(), which can be called again later with a fresher state. action() is the one source for
 * the typed data, the digest and the request, so what is signed and what is sent come from the
 * same fields. signIsolatedMargin() obtains a signature, and request() recovers its signer before
 * it builds a body. Nonce and expiry are not stored here: the caller must pass the same pair to
 * signing and to request().
 */
#include "VeltraneCore/signing/IsolatedMarginIntent.h"

#include "VeltraneCore/signing/SigningPayload.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace veltrane {

namespace {

constexpr const char* notOwnerText = "The connected wallet does not own this position.";
constexpr const char* amountFormatText = "Enter a USDC amount with at most six decimals.";
constexpr const char* outOfRangeText = "Margin amount is outside the supported range.";
constexpr const char* wholeUnitsText = "Margin amount must use whole USDC micro-units.";
constexpr const char* changedText = "Position or preview changed. Review margin again.";
constexpr const char* addLimitText = "Available USDC changed. Review a smaller amount.";
constexpr const char* removeLimitText = "This amount cannot be removed while retaining required margin.";
constexpr const char* signerMismatchText = "Margin signature does not match the connected wallet.";

// Never returns, so code after a failed check can rely on that check, as the constructor does when
// it reads *whole.
[[noreturn]] void refuse(const char* sentence) { throw OrderValidationError::invalid(sentence); }

// The whole part of a non-negative decimal that fits 64 bits, as an integer.
std::optional<std::int64_t> wholePart(const Decimal& value) {
    // Rounding down drops any fraction, so the caller must compare the result with the input to
    // learn whether something was lost.
    const std::string text = value.rounded(0, Decimal::Rounding::down).canonicalText();
    std::int64_t result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    // Both tests are needed: the error catches a number beyond 64 bits, the end pointer catches
    // text that was only partly read.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return result;
}

// Everything that identifies the position: the change was reviewed for this one and no other.
bool describesSamePosition(const IsolatedMarginState& reviewed, const IsolatedMarginState& current) {
    return reviewed.owner == current.owner && reviewed.market == current.market && reviewed.table == current.table &&
           reviewed.signedSize == current.signedSize && reviewed.position.entryPx == current.position.entryPx &&
           reviewed.position.leverage.type == current.position.leverage.type &&
           reviewed.position.leverage.value == current.position.leverage.value && reviewed.cash == current.cash;
}

// The coroutine takes its arguments by value, so its frame owns them and the signer stays alive
// while the wallet is waiting for the user.
Task<WalletSignature> askSigner(std::shared_ptr<TypedDataSigner> signer, JSONValue typedData,
                                WalletConnection connection, std::string summary) {
    auto pending = signer->signTypedData(std::move(typedData), std::move(connection), std::move(summary));
    auto signature = co_await std::move(pending);
    co_return signature;
}

} // namespace

// Only the wallet address is lowercased, so state.owner must already be in lower case to match. In
// the body, state and amount name the parameters; state has been moved from, hence this->state.
IsolatedMarginIntent::IsolatedMarginIntent(IsolatedMarginState state, std::string_view amount, bool adding,
                                           NetworkEnvironment environment, WalletConnection connection,
                                           double now)
    : id(randomUUID()),
      state(std::move(state)),
      adding(adding),
      environment(environment),
      connection(std::move(connection)),
      createdAt(now) {
    // Only the position's owner can sign a change of its margin.
    if (asciiLowercased(this->connection.address()) != this->state.owner) {
        refuse(notOwnerText);
    }
    if (!ReviewDecimal::isPlainAmount(amount, 6)) {
        refuse(amountFormatText);
    }
    const Decimal value = ReviewDecimal::parse(amount);
    const Decimal product = value * Decimal(unitsPerUSDC);
    // The limit is checked on the decimal product, before any conversion to an integer. For
    // example, "1.5" gives 1500000, well inside 64 bits.
    if (!(value > 0) || product.isNaN() || product > Decimal(std::numeric_limits<std::int64_t>::max())) {
        refuse(outOfRangeText);
    }
    const std::optional<std::int64_t> whole = wholePart(product);
    if (!whole || *whole <= 0 || !(Decimal(*whole) == product)) {
        refuse(wholeUnitsText);
    }
    this->amount = value.canonicalText();
    // The negation cannot overflow, because *whole is positive here. Removing 1.5 USDC stores
    // -1500000.
    units = adding ? *whole : -*whole;
    // Must come after units is set, since validate() reads it through delta(). The age is zero
    // here, so for a finite clock value this mainly tests the available amount.
    validate(this->state, now, previewAge);
}

void IsolatedMarginIntent::validate(const IsolatedMarginState& current, double now, double maximumAge) const {
    const double age = now - createdAt;
    // The upper bound is exclusive: with a maximum of 30, an age of 29.9 passes and 30 is refused.
    // A NaN or infinite clock value is refused as well.
    if (!std::isfinite(age) || age < 0 || !(age < maximumAge) || !describesSamePosition(state, current)) {
        refuse(changedText);
    }
    // Taking the absolute value lets removals be compared with a positive limit: units of -2500000
    // become 2.5. An amount equal to the limit passes.
    const Decimal size = delta().abs();
    if (adding && current.availableToAdd < size) {
        refuse(addLimitText);
    }
    if (!adding && current.availableToRemove < size) {
        refuse(removeLimitText);
    }
}

Decimal IsolatedMarginIntent::delta() const { return Decimal(units) / Decimal(unitsPerUSDC); }

Decimal IsolatedMarginIntent::resultingEquity() const { return state.equity + delta(); }

std::optional<Decimal> IsolatedMarginIntent::liquidationPrice() const {
    try {
        // Uses the mark and size of the stored state with the equity after the change, so the
        // price does not follow a fresher state given to validate().
        return state.table.liquidationPrice(state.mark, state.signedSize, resultingEquity(), Decimal());
    } catch (const OrderValidationError&) {
        return std::nullopt;
    }
}

WireValue IsolatedMarginIntent::action() const {
    // isBuy tells the side of the position, not the direction of the change; that is carried by
    // the sign of ntli. Removing margin from a long gives true with negative units.
    return WireValue::map({
        {"type", WireValue::string("updateIsolatedMargin")},
        {"asset", WireValue::uint(static_cast<std::uint64_t>(state.market.assetID))},
        {"isBuy", WireValue::bool_(state.signedSize.sign() > 0)},
        {"ntli", WireValue::int_(units)},
    });
}

JSONValue IsolatedMarginIntent::typedData(std::uint64_t nonce, std::uint64_t expiresAfter) const {
    return SigningPayload::typedData(action(), nonce, environment, std::nullopt, expiresAfter);
}

EthereumSigning::Word IsolatedMarginIntent::digest(std::uint64_t nonce, std::uint64_t expiresAfter) const {
    return EthereumSigning::actionDigest(action(), nonce, environment, std::nullopt, expiresAfter);
}

std::string IsolatedMarginIntent::request(const WalletSignature& signature, std::uint64_t nonce,
                                          std::uint64_t expiresAfter) const {
    const EthereumSigning::Word signed_ = digest(nonce, expiresAfter);
    // A different nonce or expiry than the signed one changes the digest, and recovery then no
    // longer yields the owner. The comparison is exact, letter case included.
    if (EthereumSigning::recover(signature, signed_) != state.owner) {
        throw WalletError::invalid(signerMismatchText);
    }
    return SigningPayload::request(action(), signature, nonce, expiresAfter);
}

Task<WalletSignature> signIsolatedMargin(std::shared_ptr<TypedDataSigner> signer, IsolatedMarginIntent intent,
                                         std::uint64_t nonce, std::uint64_t expiresAfter, std::string summary) {
    // This function is not a coroutine, so its intent is gone once it returns. The typed data is
    // therefore built now and the connection is handed over by value.
    return askSigner(std::move(signer), intent.typedData(nonce, expiresAfter), intent.connection, std::move(summary));
}

} // namespace veltrane
