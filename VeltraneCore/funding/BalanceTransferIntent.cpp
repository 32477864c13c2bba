/*
 * Turns a typed USDC amount into a move between the spot and perpetual balances that a wallet can
 * sign and the venue can accept. available() works out what the source side can pay, the
 * constructor checks the amount against it and stamps the time, and validate() later checks the
 * age and the balance again. typedData() then gives the wallet its document, and request() builds
 * a body only if the signature recovers to the owner over digest(). The caller has to pass the
 * same nonce to typedData() and request(), because the intent does not store one.
 */
#include "VeltraneCore/funding/BalanceTransferIntent.h"

#include "VeltraneCore/funding/UserSignedAction.h"
#include "VeltraneCore/signing/TypedDataJSON.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/UUIDText.h"

#include <cmath>

namespace veltrane {

namespace {

// An absent text, one that does not parse, NaN and a negative number all come back as nullopt, so
// available() has a single failure to test. "0" passes and "-0.01" does not.
std::optional<Decimal> nonNegative(std::optional<std::string_view> text) {
    const auto value = text ? ReviewDecimal::parseIfValid(std::string(*text)) : std::nullopt;
    if (!value || value->isNaN() || *value < Decimal(0)) return std::nullopt;
    return value;
}

// digest() hashes this text, so its field names, types and order have to match the entries under
// "types" in typedData() and the order of the words in digest(). If one of them changes alone, the
// wallet signs a different digest from the one request() recovers against.
constexpr std::string_view kTypeString =
    "VeltraneTransaction:UsdClassTransfer(string veltraneChain,string amount,bool toPerp,uint64 nonce)";

} // namespace

// The owner is kept in lowercase because request() compares it as text with the address recovered
// from a signature.
BalanceTransferIntent::BalanceTransferIntent(std::string_view owner, std::string_view amount, bool toPerp,
                                             NetworkEnvironment environment, std::uint64_t chainID,
                                             const Decimal& available, const Clock& clock)
    : owner_(asciiLowercased(owner)), toPerp_(toPerp), environment_(environment), chainID_(chainID) {
    if (!Address::isValid(owner) || chainID == 0 || chainID > UserSignedAction::kLargestJSONInteger) {
        throw WalletError::invalid("Invalid transfer account or chain");
    }
    const auto refuse = [] {
        return WalletError::invalid("Enter a positive USDC amount within the available balance, with at most six decimals");
    };
    if (!ReviewDecimal::isPlainAmount(amount, 6)) throw refuse();
    // A text beyond the decimal's 38 digits would be rounded: such an amount is no exact amount.
    DecimalStatus status;
    const auto value = Decimal::parse(amount, &status);
    // An amount equal to the balance passes: with 10 available, "10" is accepted and "10.000001"
    // refused. A NaN balance is refused explicitly rather than left to the comparison.
    if (!value || status.failed() || !(*value > Decimal(0)) || available.isNaN() || available < *value) throw refuse();
    // action(), typedData() and digest() all read this one canonical text, so the amount that is
    // signed and the amount that is sent cannot differ in spelling.
    amount_ = value->canonicalText();
    id_ = randomUUID();
    reviewedAt_ = clock.monotonicSeconds();
}

void BalanceTransferIntent::validate(const Decimal& available, const Clock& clock, double maximumAge) const {
    const double age = clock.monotonicSeconds() - reviewedAt_;
    // With a maximumAge of 60, an age of 59.9 passes and 60 is refused. Written as !(age <
    // maximumAge), the test also refuses a NaN limit.
    if (!std::isfinite(age) || age < 0 || !(age < maximumAge)) {
        throw WalletError::invalid("Transfer preview expired. Create a new preview.");
    }
    const auto value = ReviewDecimal::parseIfValid(amount_);
    if (!value || available.isNaN() || available < *value) {
        throw WalletError::invalid("Available balance changed. Create a new preview.");
    }
}

WireValue BalanceTransferIntent::action(std::uint64_t nonce) const {
    return WireValue::map({
        {"type", WireValue::string("usdClassTransfer")},
        {"veltraneChain", WireValue::string(std::string(UserSignedAction::chainName(environment_)))},
        {"signatureChainId", WireValue::string(UserSignedAction::signatureChainID(chainID_))},
        {"amount", WireValue::string(amount_)},
        {"toPerp", WireValue::bool_(toPerp_)},
        {"nonce", WireValue::uint(nonce)},
    });
}

JSONValue BalanceTransferIntent::typedData(std::uint64_t nonce) const {
    if (nonce > UserSignedAction::kLargestJSONInteger) throw WalletError::invalid("Invalid transfer nonce");
    using typeddata::field;
    return JSONValue(JSONValue::Object{
        {"domain", typeddata::domain(std::string(UserSignedAction::kDomainName), JSONValue(chainID_))},
        {"types", JSONValue(JSONValue::Object{
                      {"EIP712Domain", typeddata::domainType()},
                      {"VeltraneTransaction:UsdClassTransfer",
                       JSONValue(JSONValue::Array{field("veltraneChain", "string"), field("amount", "string"),
                                                  field("toPerp", "bool"), field("nonce", "uint64")})},
                  })},
        {"primaryType", JSONValue("VeltraneTransaction:UsdClassTransfer")},
        {"message", JSONValue(JSONValue::Object{
                        {"veltraneChain", JSONValue(UserSignedAction::chainName(environment_))},
                        {"amount", JSONValue(amount_)},
                        {"toPerp", JSONValue(toPerp_)},
                        {"nonce", JSONValue(nonce)},
                    })},
    });
}

EthereumSigning::Word BalanceTransferIntent::digest(std::uint64_t nonce) const {
    using UserSignedAction::textHash;
    return UserSignedAction::digest(kTypeString,
                                    {textHash(UserSignedAction::chainName(environment_)), textHash(amount_),
                                     EthereumSigning::word(toPerp_ ? 1 : 0), EthereumSigning::word(nonce)},
                                    chainID_);
}

std::string BalanceTransferIntent::request(const WalletSignature& signature, std::uint64_t nonce) const {
    // The digest is rebuilt from this intent and the given nonce, so a signature made for another
    // amount, direction, chain or nonce does not recover to the owner and no body is built.
    if (EthereumSigning::recover(signature, digest(nonce)) != owner_) {
        throw WalletError::invalid("Transfer signature does not match the connected wallet");
    }
    return UserSignedAction::body(action(nonce), nonce, signature);
}

Decimal BalanceTransferIntent::available(bool toPerp, const JSONValue& spot, const AccountState& account) {
    if (!toPerp) {
        const auto withdrawable = nonNegative(std::string_view(account.withdrawable));
        if (!withdrawable) throw APIError::malformed("Invalid withdrawable balance");
        return *withdrawable;
    }
    const auto& balances = spot["balances"];
    if (spot.kind() != JSONValue::Kind::object || balances.kind() != JSONValue::Kind::array) {
        throw APIError::malformed("Missing spot balances");
    }
    for (const auto& entry : balances.array()) {
        // Both the token index and the coin name must match. A missing field compares unequal and
        // skips the entry, whereas a bad total or hold in the matching entry is an error.
        if (entry.kind() != JSONValue::Kind::object || entry["token"].int64() != std::optional<std::int64_t>(0) ||
            entry["coin"].string() != std::optional<std::string_view>("USDC")) {
            continue;
        }
        const auto total = nonNegative(entry["total"].string());
        const auto hold = nonNegative(entry["hold"].string());
        if (!total || !hold) throw APIError::malformed("Invalid available USDC balance");
        // A total of "100.5" with a hold of "20" leaves 80.5; with a hold of "120" the result is
        // 0, not -19.5.
        const Decimal free = *total - *hold;
        return free < Decimal(0) ? Decimal(0) : free;
    }
    return Decimal(0);
}

} // namespace veltrane
