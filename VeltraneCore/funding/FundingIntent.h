#pragma once

// The money movements that leave a venue account, signed by the user's wallet: a withdrawal of
// perpetual USDC to Arbitrum ("withdraw3"), a send of perpetual USDC to another venue account
// ("usdSend") and a send of a spot token ("spotSend"). Plain values: the caller passes the balance,
// the clock and the nonce.
//
// The review's age is measured on the receipt clock (monotonic): a wall clock set back cannot make an
// old review young. The nonce the venue judges is the caller's wall-clock milliseconds.

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <boost/uuid/uuid.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace veltrane {

class Clock;

// The venue balance a funding operation draws on or credits.
enum class FundingSource { perp, spot };

// "perp" or "spot".
std::string_view rawValue(FundingSource source) noexcept;
std::optional<FundingSource> parseFundingSource(std::string_view text) noexcept;
JSONValue toJSON(FundingSource source);
FundingSource fromJSON(const JSONValue& value, std::type_identity<FundingSource>);

enum class FundingOperation { withdraw, send };

// "withdraw" or "send".
std::string_view rawValue(FundingOperation operation) noexcept;
std::optional<FundingOperation> parseFundingOperation(std::string_view text) noexcept;
inline constexpr std::array<FundingOperation, 2> allCases(std::type_identity<FundingOperation>) {
    return {FundingOperation::withdraw, FundingOperation::send};
}

// One transferable spot token of the venue. Index 0 named "USDC" is the USDC of the perpetual balance.
class FundingToken {
public:
    // Checks, in this order: index >= 0; the name is not blank, at most 64 user-perceived characters,
    // holds no ":" and no control character (it is kept untrimmed); decimals 0...18; the token id is
    // "0x" and 1 to 32 hex digits (kept lower-cased). Any failure: WalletError::invalid("Invalid
    // transfer token metadata. Refresh balances.").
    FundingToken(std::int64_t index, std::string name, std::string tokenID, int decimals);

    // The transferable tokens of a "spotMeta" reply, in its order. APIError::malformed with "Transfer
    // token metadata is unavailable" (no "tokens" array), "Incomplete transfer token metadata" (an
    // element without whole "index" and "weiDecimals" and string "tokenId" and "name") or "Ambiguous
    // transfer token metadata" (a repeated index, token id by value, or wire name); the token check's
    // refusal passes on.
    static std::vector<FundingToken> parse(const JSONValue& meta);

    std::int64_t index() const noexcept { return index_; }
    std::int64_t id() const noexcept { return index_; }
    const std::string& name() const noexcept { return name_; }
    const std::string& tokenID() const noexcept { return tokenID_; }
    int decimals() const noexcept { return decimals_; }

    // name ":" tokenID, how a spot send names its token.
    std::string wireName() const { return name_ + ":" + tokenID_; }
    // The id's digits padded to 32 with leading zeros: equal ids by value give equal keys.
    std::string idKey() const;
    bool isPerpUSDC() const noexcept { return index_ == 0 && name_ == "USDC"; }

    bool operator==(const FundingToken&) const = default;

private:
    std::int64_t index_;
    std::string name_;
    std::string tokenID_;
    int decimals_;
};

class FundingIntent {
public:
    // The canonical text of a typed amount for a token with `decimals` fraction digits: the exact value
    // without trailing zeros or a trailing point ("5.50" gives "5.5", "007" gives "7"). Throws
    // WalletError::invalid("Enter an exact positive amount within the token's decimal precision.") when
    // `decimals` is outside 0...18, the text is longer than 39 characters, is not 1 to 20 digits with
    // an optional point and one or more fraction digits, or has more fraction digits than `decimals`;
    // and WalletError::invalid("Amount must be greater than zero.") for zero.
    static std::string normalize(std::string_view amount, int decimals);

    // Builds a reviewed withdrawal or send, stamped with the clock's receipt reading. Refusals
    // (WalletError::invalid), in this order: owner, destination (an address, not zero, for a send not
    // the owner), chain id 1...2^63-1 and `available` a number >= 0 ("Enter a valid receiving address
    // and connect the sending wallet."); the perpetual source only with USDC and a withdrawal only from
    // it ("Arbitrum withdrawal uses perpetual USDC. Transfer spot USDC to Perp first."); the amount
    // (6 decimals for a withdrawal, the token's for a send); the amount within `available` and, for a
    // withdrawal, above the 1 USDC fee ("The amount exceeds the available balance or does not cover the
    // estimated withdrawal fee.").
    FundingIntent(std::string_view owner, std::string_view destination, std::string_view amount,
                  FundingOperation operation, FundingSource source, FundingToken token,
                  NetworkEnvironment environment, std::uint64_t chainID, const Decimal& available, const Clock& clock);

    const boost::uuids::uuid& id() const noexcept { return id_; }
    const std::string& owner() const noexcept { return owner_; }
    const std::string& destination() const noexcept { return destination_; }
    const std::string& amount() const noexcept { return amount_; }
    FundingOperation operation() const noexcept { return operation_; }
    FundingSource source() const noexcept { return source_; }
    const FundingToken& token() const noexcept { return token_; }
    NetworkEnvironment environment() const noexcept { return environment_; }
    std::uint64_t chainID() const noexcept { return chainID_; }
    double reviewedAt() const noexcept { return reviewedAt_; }  // receipt-clock seconds

    // 1 for a withdrawal, 0 for a send.
    Decimal estimatedFee() const;
    // The amount less the fee.
    Decimal estimatedReceived() const;
    // "withdraw3", "usdSend" or "spotSend".
    std::string_view actionType() const noexcept;
    // "VeltraneTransaction:" and "Withdraw", "UsdSend" or "SpotSend".
    std::string primaryType() const;

    // Throws "Transfer balance, token or preview changed. Create a fresh preview." unless
    // `maximumAge` > 0, the age on the receipt clock is >= 0 and below it, the token is unchanged in all
    // four fields, and the amount does not exceed `available`.
    void validate(const Decimal& available, const FundingToken& token, const Clock& clock, double maximumAge) const;
    // The age test alone, at a receipt reading.
    bool isFresh(double receiptNow, double maximumAge) const noexcept;

    // {"type", "veltraneChain", "signatureChainId", "destination", ["token",] "amount", "time"}.
    WireValue action(std::uint64_t nonce) const;
    // The EIP-712 document for the wallet. "Invalid funding nonce." above 2^63 - 1.
    JSONValue typedData(std::uint64_t nonce) const;
    EthereumSigning::Word digest(std::uint64_t nonce) const;
    // {"action", "nonce", "signature"} as JSON text, once the signature recovers to the owner; else (or
    // for a nonce above 2^63 - 1) "Funding signature does not match the reviewed sending wallet.".
    std::string request(const WalletSignature& signature, std::uint64_t nonce) const;

private:
    boost::uuids::uuid id_{};
    std::string owner_;
    std::string destination_;
    std::string amount_;
    FundingOperation operation_;
    FundingSource source_;
    FundingToken token_;
    NetworkEnvironment environment_;
    std::uint64_t chainID_;
    double reviewedAt_ = 0;
};

} // namespace veltrane
