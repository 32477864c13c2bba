/*
 * Builds a withdrawal or send from checked input and later turns it into the signed request body.
 * FundingToken::parse yields the tokens, and the FundingIntent constructor checks addresses,
 * source and amount against one balance, then stores a normalized amount, an id and the time of
 * review. validate repeats the age, token and balance checks against newer values. typedData,
 * digest and action describe the same stored fields in three forms, so they must be changed
 * together and given the same nonce. request closes the path: it recovers the signer from digest
 * and writes the body only when that is the owner.
 */
#include "VeltraneCore/funding/FundingIntent.h"

#include "VeltraneCore/funding/UserSignedAction.h"
#include "VeltraneCore/signing/TypedDataJSON.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/support/Unicode.h"

#include <cmath>
#include <set>

namespace veltrane {

namespace {

constexpr std::string_view kInvalidToken = "Invalid transfer token metadata. Refresh balances.";
constexpr std::string_view kInvalidAddress = "Enter a valid receiving address and connect the sending wallet.";
constexpr std::string_view kPerpUSDC = "Arbitrum withdrawal uses perpetual USDC. Transfer spot USDC to Perp first.";
constexpr std::string_view kExceeds =
    "The amount exceeds the available balance or does not cover the estimated withdrawal fee.";
constexpr std::string_view kChanged = "Transfer balance, token or preview changed. Create a fresh preview.";
constexpr std::string_view kSignerMismatch = "Funding signature does not match the reviewed sending wallet.";


// C0, DEL and C1 controls (U+0080...U+009F, written C2 80...C2 9F in UTF-8).
bool hasControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // The second byte needs only an upper limit, because in valid UTF-8 the byte after C2 is
        // at least 80. The caller therefore checks the encoding first. C2 85 is reported, while C2
        // A0, the no-break space, is not.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

} // namespace

// ---- Vocabulary ----

std::string_view rawValue(FundingSource source) noexcept { return source == FundingSource::perp ? "perp" : "spot"; }

std::optional<FundingSource> parseFundingSource(std::string_view text) noexcept {
    if (text == "perp") return FundingSource::perp;
    if (text == "spot") return FundingSource::spot;
    return std::nullopt;
}

JSONValue toJSON(FundingSource source) { return JSONValue(rawValue(source)); }

FundingSource fromJSON(const JSONValue& value, std::type_identity<FundingSource>) {
    const auto text = value.string();
    if (!text) throw JSONError::typeMismatch("a string", value);
    const auto source = parseFundingSource(*text);
    if (!source) throw JSONError::dataCorrupted("Unknown funding source");
    return *source;
}

std::string_view rawValue(FundingOperation operation) noexcept {
    return operation == FundingOperation::withdraw ? "withdraw" : "send";
}

std::optional<FundingOperation> parseFundingOperation(std::string_view text) noexcept {
    if (text == "withdraw") return FundingOperation::withdraw;
    if (text == "send") return FundingOperation::send;
    return std::nullopt;
}

// ---- Tokens ----

FundingToken::FundingToken(std::int64_t index, std::string name, std::string tokenID, int decimals)
    : index_(index), name_(std::move(name)), tokenID_(asciiLowercased(tokenID)), decimals_(decimals) {
    const auto refuse = [] { return WalletError::invalid(std::string(kInvalidToken)); };
    if (index < 0) throw refuse();
    // Valid UTF-8 comes first because the grapheme count and the control character scan below rely
    // on it. A name of nothing but whitespace is refused as empty.
    if (!isValidUTF8(name_) || removingWhitespace(name_).empty()) throw refuse();
    // Counting graphemes costs in proportion to the text: a name of more than 64 characters' worth of
    // bytes at the widest is refused before it is counted.
    if (name_.size() > 64 * 64 || graphemeClusterEnds(name_).size() > 64) throw refuse();
    if (name_.find(':') != std::string::npos || hasControlCharacter(name_)) throw refuse();
    if (decimals < 0 || decimals > 18) throw refuse();
    const std::string_view id = tokenID_;
    // 3 to 34 characters are "0x" and 1 to 32 hex digits. tokenID_ is already in lower case, so
    // "0X1F" is accepted and kept as "0x1f". idKey relies on the upper limit.
    if (id.size() < 3 || id.size() > 34 || !id.starts_with("0x") ||
        !std::all_of(id.begin() + 2, id.end(), isASCIIHexDigit)) {
        throw refuse();
    }
}

// Pads the digits to 32 places so that ids compare by value: "0x1f" and "0x001f" both give 30
// zeros and "1f". The constructor's limit of 32 digits keeps the subtraction from wrapping below
// zero.
std::string FundingToken::idKey() const {
    const std::string digits = tokenID_.substr(2);
    return std::string(32 - digits.size(), '0') + digits;
}

// All or nothing: the first incomplete, invalid or repeated token throws and no partial list is
// returned. Missing members and duplicates are APIError, while a value that the token's
// constructor refuses comes out as WalletError. An empty array gives an empty list.
std::vector<FundingToken> FundingToken::parse(const JSONValue& meta) {
    const auto& tokens = meta["tokens"];
    if (meta.kind() != JSONValue::Kind::object || tokens.kind() != JSONValue::Kind::array) {
        throw APIError::malformed("Transfer token metadata is unavailable");
    }
    std::vector<FundingToken> list;
    std::set<std::int64_t> indices;
    std::set<std::string> ids;
    std::set<std::string> wireNames;
    for (const auto& element : tokens.array()) {
        const auto index = element["index"].int64();
        const auto tokenID = element["tokenId"].string();
        const auto name = element["name"].string();
        const auto decimals = element["weiDecimals"].int64();
        if (element.kind() != JSONValue::Kind::object || !index || !tokenID || !name || !decimals) {
            throw APIError::malformed("Incomplete transfer token metadata");
        }
        // Decimals beyond int fail the token check as any value above 18 does.
        const int wei = *decimals < 0 ? -1 : (*decimals > 18 ? 19 : static_cast<int>(*decimals));
        FundingToken token(*index, std::string(*name), std::string(*tokenID), wei);
        if (!indices.insert(token.index()).second || !ids.insert(token.idKey()).second ||
            !wireNames.insert(token.wireName()).second) {
            throw APIError::malformed("Ambiguous transfer token metadata");
        }
        list.push_back(std::move(token));
    }
    return list;
}

// ---- Amounts ----

std::string FundingIntent::normalize(std::string_view amount, int decimals) {
    const auto refuse = [] {
        return WalletError::invalid("Enter an exact positive amount within the token's decimal precision.");
    };
    // 39 characters are the longest form allowed: 20 integer digits, the point and 18 fraction
    // digits.
    if (decimals < 0 || decimals > 18 || amount.size() > 39) throw refuse();
    std::size_t integerDigits = 0;
    while (integerDigits < amount.size() && amount[integerDigits] >= '0' && amount[integerDigits] <= '9') ++integerDigits;
    if (integerDigits < 1 || integerDigits > 20) throw refuse();
    std::size_t fractionDigits = 0;
    if (integerDigits < amount.size()) {
        if (amount[integerDigits] != '.') throw refuse();
        for (std::size_t i = integerDigits + 1; i < amount.size(); ++i) {
            if (amount[i] < '0' || amount[i] > '9') throw refuse();
            ++fractionDigits;
        }
        if (fractionDigits == 0) throw refuse();
    }
    // Digits are counted as written, trailing zeros included: with 6 decimals "1.000000" passes
    // and "1.0000000" does not, although both equal 1.
    if (fractionDigits > static_cast<std::size_t>(decimals)) throw refuse();
    // At most 20 + 18 digits: the value is held exactly.
    const Decimal value = ReviewDecimal::parse(amount);
    if (!(value > Decimal(0))) throw WalletError::invalid("Amount must be greater than zero.");
    return value.canonicalText();
}

// ---- Intents ----

FundingIntent::FundingIntent(std::string_view owner, std::string_view destination, std::string_view amount,
                             FundingOperation operation, FundingSource source, FundingToken token,
                             NetworkEnvironment environment, std::uint64_t chainID, const Decimal& available,
                             const Clock& clock)
    : owner_(asciiLowercased(owner)),
      destination_(asciiLowercased(destination)),
      operation_(operation),
      source_(source),
      token_(std::move(token)),
      environment_(environment),
      chainID_(chainID) {
    // A send to the owner's own address is refused, but a withdrawal to it is allowed, as that
    // moves the funds from the venue to Arbitrum. NaN has its own test because an ordering
    // comparison cannot be relied on to catch it.
    if (!Address::isValid(owner) || !Address::isValid(destination) || destination_ == "0x" + std::string(40, '0') ||
        chainID == 0 || chainID > UserSignedAction::kLargestJSONInteger ||
        (operation == FundingOperation::send && owner_ == destination_) || available.isNaN() ||
        available < Decimal(0)) {
        throw WalletError::invalid(std::string(kInvalidAddress));
    }
    // After this check a withdrawal is always perpetual USDC, which is why action, typedData and
    // digest can choose their fields by source_ alone.
    if ((source == FundingSource::perp && !token_.isPerpUSDC()) ||
        (operation == FundingOperation::withdraw && source != FundingSource::perp)) {
        throw WalletError::invalid(std::string(kPerpUSDC));
    }
    amount_ = normalize(amount, operation == FundingOperation::withdraw ? 6 : token_.decimals());
    const Decimal value = ReviewDecimal::parse(amount_);
    // The fee comes out of the amount and is not added to it: with 10 available, withdrawing 10
    // passes and leaves 9 to receive. A withdrawal of 1 is refused because nothing would remain,
    // and 1.000001 is the smallest accepted.
    if (available < value || (operation == FundingOperation::withdraw && !(value > estimatedFee()))) {
        throw WalletError::invalid(std::string(kExceeds));
    }
    id_ = randomUUID();
    reviewedAt_ = clock.monotonicSeconds();
}

Decimal FundingIntent::estimatedFee() const { return Decimal(operation_ == FundingOperation::withdraw ? 1 : 0); }

Decimal FundingIntent::estimatedReceived() const {
    const auto value = ReviewDecimal::parseIfValid(amount_);
    return (value ? *value : Decimal(0)) - estimatedFee();
}

// The operation is tested before the source, because a withdrawal also has the perpetual source
// and would otherwise be taken for usdSend. primaryType follows the same order, and the two must
// agree.
std::string_view FundingIntent::actionType() const noexcept {
    if (operation_ == FundingOperation::withdraw) return "withdraw3";
    return source_ == FundingSource::perp ? "usdSend" : "spotSend";
}

std::string FundingIntent::primaryType() const {
    if (operation_ == FundingOperation::withdraw) return "VeltraneTransaction:Withdraw";
    return source_ == FundingSource::perp ? "VeltraneTransaction:UsdSend" : "VeltraneTransaction:SpotSend";
}

// The lower limit is included and the upper is not: with a maximum of 15, an age of 0 passes and
// 15 fails. A reading before the review gives a negative age and counts as stale, as does a
// maximum of zero or less.
bool FundingIntent::isFresh(double receiptNow, double maximumAge) const noexcept {
    const double age = receiptNow - reviewedAt_;
    return maximumAge > 0 && std::isfinite(age) && age >= 0 && age < maximumAge;
}

void FundingIntent::validate(const Decimal& available, const FundingToken& token, const Clock& clock,
                             double maximumAge) const {
    const auto changed = [] { return WalletError::invalid(std::string(kChanged)); };
    if (!isFresh(clock.monotonicSeconds(), maximumAge) || !(token == token_) || available.isNaN()) throw changed();
    if (available < ReviewDecimal::parse(amount_)) throw changed();
}

WireValue FundingIntent::action(std::uint64_t nonce) const {
    WireValue::Map entries{
        {"type", WireValue::string(std::string(actionType()))},
        {"veltraneChain", WireValue::string(std::string(UserSignedAction::chainName(environment_)))},
        {"signatureChainId", WireValue::string(UserSignedAction::signatureChainID(chainID_))},
        {"destination", WireValue::string(destination_)},
    };
    if (source_ == FundingSource::spot) entries.push_back({"token", WireValue::string(token_.wireName())});
    entries.push_back({"amount", WireValue::string(amount_)});
    entries.push_back({"time", WireValue::uint(nonce)});
    return WireValue::map(std::move(entries));
}

JSONValue FundingIntent::typedData(std::uint64_t nonce) const {
    if (nonce > UserSignedAction::kLargestJSONInteger) throw WalletError::invalid("Invalid funding nonce.");
    using typeddata::field;
    const bool spot = source_ == FundingSource::spot;
    // EIP-712 hashes the type with its fields in order, so this list must match the type string in
    // digest name by name. A difference would make the wallet sign another hash, and request would
    // then refuse its signature.
    JSONValue::Array fields{field("veltraneChain", "string"), field("destination", "string")};
    if (spot) fields.push_back(field("token", "string"));
    fields.push_back(field("amount", "string"));
    fields.push_back(field("time", "uint64"));
    JSONValue::Object message{
        {"veltraneChain", JSONValue(UserSignedAction::chainName(environment_))},
        {"destination", JSONValue(destination_)},
        {"amount", JSONValue(amount_)},
        {"time", JSONValue(nonce)},
    };
    // Message members are found by name, so token may come last here.
    if (spot) message.emplace_back("token", JSONValue(token_.wireName()));
    return JSONValue(JSONValue::Object{
        {"domain", typeddata::domain(std::string(UserSignedAction::kDomainName), JSONValue(chainID_))},
        {"types", JSONValue(JSONValue::Object{{"EIP712Domain", typeddata::domainType()},
                                              {primaryType(), JSONValue(std::move(fields))}})},
        {"primaryType", JSONValue(primaryType())},
        {"message", JSONValue(std::move(message))},
    });
}

EthereumSigning::Word FundingIntent::digest(std::uint64_t nonce) const {
    using UserSignedAction::textHash;
    const std::string chain(UserSignedAction::chainName(environment_));
    if (source_ == FundingSource::spot) {
        // EIP-712 encodes a string as its hash and a uint64 as a 32-byte word, and the values must
        // stand in the order of the type string.
        return UserSignedAction::digest(
            primaryType() + "(string veltraneChain,string destination,string token,string amount,uint64 time)",
            {textHash(chain), textHash(destination_), textHash(token_.wireName()), textHash(amount_),
             EthereumSigning::word(nonce)},
            chainID_);
    }
    return UserSignedAction::digest(primaryType() + "(string veltraneChain,string destination,string amount,uint64 time)",
                                    {textHash(chain), textHash(destination_), textHash(amount_), EthereumSigning::word(nonce)},
                                    chainID_);
}

std::string FundingIntent::request(const WalletSignature& signature, std::uint64_t nonce) const {
    if (nonce > UserSignedAction::kLargestJSONInteger) throw WalletError::invalid(std::string(kSignerMismatch));
    // The digest is rebuilt from the stored fields, so a signature made over another nonce, amount
    // or destination recovers to a different address. owner_ is in lower case, and the comparison
    // is by exact text.
    const auto signed_ = digest(nonce);
    if (EthereumSigning::recover(signature, signed_) != owner_) throw WalletError::invalid(std::string(kSignerMismatch));
    return UserSignedAction::body(action(nonce), nonce, signature);
}

} // namespace veltrane
