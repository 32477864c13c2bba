/*
 * Fixes a deposit's terms once and derives from them the call data and the message that the wallet
 * signs or sends. make() runs its checks in order and fills the fields last; the other methods
 * read them without changing them. On the allowance route approvalTransaction() grants the amount
 * and burnTransaction() spends it. On the signature route the wallet signs typedData(), digest()
 * hashes the same message here, and transaction() accepts the signature if it recovers to the
 * owner. validate() ties the review to a wallet connection and to both clocks, and the encoding
 * methods do not call it themselves.
 */
#include "VeltraneCore/funding/CCTPDepositIntent.h"

#include "VeltraneCore/funding/CCTPVeltCoreDestination.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/support/UUIDText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace veltrane {

namespace {

using Word = EthereumSigning::Word;

// A view over the caller's characters, not a copy, so the text must outlive its use.
std::span<const std::uint8_t> utf8(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The first four bytes of the Keccak-256 of the signature text select the contract function. The
// text must be the ABI's canonical form, with no spaces or parameter names and with tuples written
// out in parentheses; one changed character selects another function.
std::array<std::uint8_t, 4> selector(std::string_view signature) {
    const auto digest = Keccak256::hash(utf8(signature));
    return {digest[0], digest[1], digest[2], digest[3]};
}

const std::array<std::uint8_t, 4>& approveSelector() {
    // Hashed on the first call and kept; the language makes this initialisation of a local static
    // thread-safe.
    static const auto value = selector("approve(address,uint256)");
    return value;
}
const std::array<std::uint8_t, 4>& burnSelector() {
    static const auto value =
        selector("depositForBurnWithHook(uint256,uint32,bytes32,address,bytes32,uint256,uint32,bytes)");
    return value;
}
const std::array<std::uint8_t, 4>& batchSelector() {
    static const auto value = selector(
        "batchDepositForBurnWithAuth((uint256,uint256,uint256,bytes32,uint8,bytes32,bytes32),(uint256,uint32,bytes32,"
        "bytes32,uint256,uint32,bytes))");
    return value;
}

// Call data as the contract ABI lays it out: a selector, then 32-byte words.
class CallData {
public:
    // The word count only sizes the reservation: 2 words reserve 4 + 64 = 68 bytes. A wrong count
    // costs a reallocation, not a wrong encoding.
    explicit CallData(const std::array<std::uint8_t, 4>& selector, std::size_t words) {
        bytes_.reserve(4 + 32 * words);
        bytes_.insert(bytes_.end(), selector.begin(), selector.end());
    }
    CallData& value(std::uint64_t v) { return append(EthereumSigning::word(v)); }
    CallData& address(std::string_view text) { return append(EthereumSigning::addressWord(text)); }
    // Adds the bytes as they are, without padding, so a caller must pass whole 32-byte words or
    // pad afterwards as dynamicBytes() does.
    CallData& append(std::span<const std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Dynamic bytes at the place their offset word points to: length, then the bytes padded to 32.
    CallData& dynamicBytes(std::span<const std::uint8_t> bytes) {
        value(bytes.size());
        append(bytes);
        // The outer remainder keeps a full word from gaining another: 56 bytes get 8 zeros, 64
        // bytes get none.
        bytes_.insert(bytes_.end(), (32 - bytes.size() % 32) % 32, 0);
        return *this;
    }
    std::string hexText() const { return hex(bytes_); }

private:
    Bytes bytes_;
};

// Reads the decimal's text as an integer and accepts it only if every character is used. A
// fraction stops at its point, a minus sign is no digit for an unsigned type, and a value past 64
// bits reports a range error; each gives none.
std::optional<std::uint64_t> wholeUnits(const Decimal& value) {
    const std::string text = value.canonicalText();
    std::uint64_t result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return result;
}

} // namespace

CCTPDepositIntent CCTPDepositIntent::make(std::string_view owner, std::string_view amount,
                                          NetworkEnvironment environment, FundingSource source,
                                          USDCSourceNetwork sourceNetwork, CCTPAuthorization authorization,
                                          const CCTPFeeQuote& quote, std::optional<Bytes> nonce, const Clock& clock,
                                          std::shared_ptr<const FundingConfiguration> configuration) {
    CCTPDepositIntent intent(CCTPRoute(environment, sourceNetwork, std::move(configuration)));
    intent.id_ = randomUUID();
    if (!EthereumSigning::isAddressText(owner)) throw WalletError::invalid("Connect the depositing wallet first");
    // One reading serves both the quote check and the stored review time, so the quote is known to
    // be valid at exactly the moment from which the review ages.
    const double reviewedAt = clock.monotonicSeconds();
    quote.validate(environment, sourceNetwork, reviewedAt);
    if (authorization == CCTPAuthorization::signature && sourceNetwork != USDCSourceNetwork::arbitrum) {
        throw WalletError::invalid("This source network requires a USDC allowance and burn transaction");
    }
    // Every burn mints to the forwarder; each route calls one more configured contract.
    (void)intent.route_.forwarder();
    // The results are dropped because the calls matter for their refusal: an address missing from
    // the configuration stops the review here, before the wallet is asked for anything.
    if (authorization == CCTPAuthorization::signature) {
        (void)intent.route_.depositContract();
    } else {
        (void)intent.route_.tokenMessenger();
    }

    const auto tooSmall = [] { return WalletError::invalid("Enter at least 5 USDC, exceeding the quoted CCTP fee."); };
    // The normalized text, not the raw input, is both parsed here and stored as the amount, so the
    // text shown and the units encoded come from the same value.
    std::string normalized = FundingIntent::normalize(amount, 6);
    const Decimal value = ReviewDecimal::parse(std::string_view(normalized));
    if (value < Decimal(5)) throw tooSmall();
    DecimalStatus status;
    // Scales to base units: 12.5 USDC becomes 12,500,000. A failed multiplication and a result
    // that is not a whole 64-bit number end in the same refusal.
    const Decimal scaled = Decimal::multiply(value, kUnitsPerUSDC, &status);
    const auto units = status.failed() ? std::nullopt : wholeUnits(scaled);
    if (!units) throw tooSmall();
    const std::uint64_t feeUnits = quote.totalUnits(*units);
    // Leaves at least one unit after the fee and guarantees that the unsigned subtraction in
    // received() cannot wrap.
    if (feeUnits >= *units) throw tooSmall();

    if (nonce) {
        // The size is checked before the copy because memcpy would otherwise read past a shorter
        // nonce or silently cut a longer one.
        if (nonce->size() != intent.nonce_.size()) throw WalletError::invalid("Invalid deposit authorization nonce");
        std::memcpy(intent.nonce_.data(), nonce->data(), intent.nonce_.size());
    } else if (!secureRandomBytes(intent.nonce_)) {
        throw WalletError::invalid("Unable to create a deposit authorization nonce");
    }

    const std::int64_t createdAt = clock.wallMilliseconds();
    // Must come before the cast to unsigned below, where a negative time would become a huge
    // expiry.
    if (createdAt < 0) throw WalletError::invalid("Invalid deposit authorization date");
    intent.hook_ = CCTPVeltCoreDestination::hook(owner, source);

    // Lowercased because transaction() and validate() compare the owner as plain text, where a
    // checksummed spelling of the same address would differ.
    intent.owner_ = asciiLowercased(owner);
    intent.amount_ = std::move(normalized);
    intent.units_ = *units;
    intent.source_ = source;
    intent.authorization_ = authorization;
    intent.feeUnits_ = feeUnits;
    // Milliseconds are cut to whole seconds before the validity is added: 1,700,000,000,999 gives
    // 1,700,000,000 + 300 = 1,700,000,300.
    intent.validBefore_ = static_cast<std::uint64_t>(createdAt / 1000) + kValiditySeconds;
    intent.createdAt_ = createdAt;
    intent.reviewedAt_ = reviewedAt;
    return intent;
}

Decimal CCTPDepositIntent::fee() const { return Decimal::divide(Decimal(feeUnits_), kUnitsPerUSDC); }

Decimal CCTPDepositIntent::received() const { return Decimal::divide(Decimal(units_ - feeUnits_), kUnitsPerUSDC); }

std::uint64_t CCTPDepositIntent::finalityThreshold() const { return rawValue(route_.finality()); }

// Grants the messenger exactly the deposit's units, the same number burnTransaction() burns, so
// this deposit uses up what it approved.
WalletTransaction CCTPDepositIntent::approvalTransaction() const {
    if (authorization_ != CCTPAuthorization::allowance) {
        throw WalletError::invalid("This deposit review does not authorize an ERC-20 approval");
    }
    CallData data(approveSelector(), 2);
    data.address(route_.tokenMessenger()).value(units_);
    return WalletTransaction::make(owner_, route_.token(), data.hexText(), route_.chainID());
}

WalletTransaction CCTPDepositIntent::burnTransaction() const {
    if (authorization_ != CCTPAuthorization::allowance) {
        throw WalletError::invalid("This deposit review requires its USDC authorization signature");
    }
    const std::string forwarder = route_.forwarder();
    const std::string messenger = route_.tokenMessenger();
    CallData data(burnSelector(), 11);
    // The order follows the function's parameters. The forwarder stands twice, first as mint
    // recipient and then as the destination caller, which reserves completing the mint to it. The
    // fee is the maximum the burn allows. The hook is dynamic, so its slot holds an offset: eight
    // head words of 32 bytes put its length at byte 256, counted after the selector.
    data.value(units_)
        .value(CCTPVeltCoreDestination::domain)
        .address(forwarder)
        .address(route_.token())
        .address(forwarder)
        .value(feeUnits_)
        .value(finalityThreshold())
        .value(256)
        .dynamicBytes(hook_);
    return WalletTransaction::make(owner_, messenger, data.hexText(), route_.chainID());
}

// Describes for the wallet the message that digest() hashes. Field names, types, order and values
// must agree in both; otherwise the wallet signs another digest and transaction() rejects its
// signature.
JSONValue CCTPDepositIntent::typedData() const {
    const auto field = [](const char* name, const char* type) {
        return JSONValue(JSONValue::Object{{"name", name}, {"type", type}});
    };
    JSONValue domain(JSONValue::Object{{"name", route_.tokenDomainName()},
                                       {"version", "2"},
                                       {"chainId", static_cast<std::int64_t>(route_.chainID())},
                                       {"verifyingContract", route_.token()}});
    JSONValue types(JSONValue::Object{
        {"EIP712Domain", JSONValue(JSONValue::Array{field("name", "string"), field("version", "string"),
                                                    field("chainId", "uint256"), field("verifyingContract", "address")})},
        {"ReceiveWithAuthorization",
         JSONValue(JSONValue::Array{field("from", "address"), field("to", "address"), field("value", "uint256"),
                                    field("validAfter", "uint256"), field("validBefore", "uint256"),
                                    field("nonce", "bytes32")})},
    });
    // The uint256 values travel as decimal strings, so a JSON reader that holds numbers as doubles
    // cannot round them. A validAfter of 0 makes the authorization valid at once.
    JSONValue message(JSONValue::Object{{"from", owner_},
                                        {"to", route_.depositContract()},
                                        {"value", std::to_string(units_)},
                                        {"validAfter", "0"},
                                        {"validBefore", std::to_string(validBefore_)},
                                        {"nonce", hex(nonce_)}});
    return JSONValue(JSONValue::Object{{"domain", std::move(domain)},
                                       {"types", std::move(types)},
                                       {"primaryType", "ReceiveWithAuthorization"},
                                       {"message", std::move(message)}});
}

EthereumSigning::Word CCTPDepositIntent::digest() const {
    // This string must list the fields exactly as typedData() does, since EIP-712 hashes the
    // type's text into the digest.
    static const auto typeHash = Keccak256::hash(
        utf8("ReceiveWithAuthorization(address from,address to,uint256 value,uint256 validAfter,uint256 validBefore,"
             "bytes32 nonce)"));
    // Seven words of 32 bytes: the type hash and the six message fields.
    std::array<std::uint8_t, 224> encoded{};
    const Word words[] = {typeHash,
                          EthereumSigning::addressWord(owner_),
                          EthereumSigning::addressWord(route_.depositContract()),
                          EthereumSigning::word(units_),
                          EthereumSigning::word(0),
                          EthereumSigning::word(validBefore_),
                          nonce_};
    for (std::size_t i = 0; i < 7; ++i) std::memcpy(encoded.data() + 32 * i, words[i].data(), 32);
    // The domain separator binds the signature to one token contract and chain, so it must
    // describe the same domain that typedData() shows the wallet.
    return EthereumSigning::typedDataDigest(route_.domainSeparator(), Keccak256::hash(encoded));
}

WalletTransaction CCTPDepositIntent::transaction(const WalletSignature& signature) const {
    if (authorization_ != CCTPAuthorization::signature) {
        throw WalletError::invalid("This deposit uses an ERC-20 allowance, not a USDC signature");
    }
    const auto mismatch = [] { return WalletError::invalid("Deposit authorization does not match the sending wallet"); };
    const auto signed_ = digest();
    // Recovering the signer from the locally computed digest proves both that the owner signed and
    // that these exact terms were signed.
    if (EthereumSigning::recover(signature, signed_) != owner_) throw mismatch();
    const auto r = bytesFromHex(signature.r);
    const auto s = bytesFromHex(signature.s);
    // append() does not pad, so an r or s of any other length would shift every word after it.
    if (!r || !s || r->size() != 32 || s->size() != 32) throw mismatch();
    const std::string forwarder = route_.forwarder();
    CallData data(batchSelector(), 18);
    // Two tuples follow the selector. The first is static and lies inline as seven words: value,
    // validAfter, validBefore, nonce, v, r and s. The second holds dynamic bytes, so the eighth
    // word is its offset, 8 × 32 = 256. Inside it the hook's offset counts from that tuple's own
    // start, past its seven head words: 7 × 32 = 224. The first four message values must equal
    // those signed.
    data.value(units_)
        .value(0)
        .value(validBefore_)
        .append(nonce_)
        .value(signature.v)
        .append(*r)
        .append(*s)
        .value(256)
        .value(units_)
        .value(CCTPVeltCoreDestination::domain)
        .address(forwarder)
        .address(forwarder)
        .value(feeUnits_)
        .value(finalityThreshold())
        .value(224)
        .dynamicBytes(hook_);
    return WalletTransaction::make(owner_, route_.depositContract(), data.hexText(), route_.chainID());
}

void CCTPDepositIntent::validate(const WalletConnection& connection, double maximumAge, const Clock& clock) const {
    const double age = clock.monotonicSeconds() - reviewedAt_;
    const std::int64_t now = clock.wallMilliseconds();
    // The finite checks refuse an unusable clock reading or limit, and a negative age means the
    // receipt clock does not continue the one that made the review. The upper bounds are
    // exclusive: with validBefore at 1,700,000,300, the last accepted millisecond is
    // 1,700,000,299,999. A time before 1970 precedes any expiry and is tested first, because the
    // cast would make it huge.
    const bool usable = connection.address() == owner_ && connection.chainID() == route_.chainID() &&
                        std::isfinite(age) && std::isfinite(maximumAge) && age >= 0 && age < maximumAge &&
                        (now < 0 || static_cast<std::uint64_t>(now) / 1000 < validBefore_);
    if (!usable) throw WalletError::invalid("Deposit account, chain or preview changed. Prepare a fresh CCTP review.");
}

} // namespace veltrane
