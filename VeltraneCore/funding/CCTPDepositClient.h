#pragma once

// The read side of one CCTP route: the wallet's authorisation route, its allowance to
// TokenMessengerV2 and USDC balance, the strict receipt check of a sent transaction, Circle's fee
// quote, the review snapshot before each wallet request and the progress of a sent burn. Every read
// goes through the core HTTPS transport (20 seconds per request) to the chain's JSON-RPC endpoint or
// Circle's API, and is a task the caller may cancel. The client holds no state: each call copies what
// it needs, so a call outlives nothing it depends on.

#include "VeltraneCore/funding/CCTPDepositIntent.h"
#include "VeltraneCore/funding/CCTPDepositSnapshot.h"
#include "VeltraneCore/funding/CCTPFeeQuote.h"
#include "VeltraneCore/funding/CCTPRoute.h"
#include "VeltraneCore/funding/DepositBalanceReadClient.h"
#include "VeltraneCore/signing/WalletTransaction.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/HTTPTransport.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

class Clock;

// What the funding service asks of a CCTP route; another implementation may stand in for the client.
class CCTPDepositReadClient {
public:
    virtual ~CCTPDepositReadClient() = default;
    virtual Task<CCTPAuthorization> authorization(std::string owner) const = 0;
    virtual Task<CCTPFeeQuote> quote() const = 0;
    virtual Task<CCTPDepositSnapshot> snapshot(CCTPDepositIntent intent, std::optional<WalletTransaction> transaction) const = 0;
    virtual Task<std::string> progress(std::string hash, std::string owner, std::string transactionData) const = 0;
    virtual Task<std::optional<bool>> approvalReceipt(std::string hash, std::string owner,
                                                      std::string transactionData) const = 0;
};

class CCTPDepositClient final : public CCTPDepositReadClient, public DepositBalanceReadClient {
public:
    struct Options {
        HTTPTransport transport;  // the process-wide client unless given
        // The receipt clock that stamps quotes and snapshots (null: the system clock).
        std::shared_ptr<Clock> clock;
        // Another JSON-RPC endpoint for the route's chain than the registry's.
        std::optional<std::string> rpcURL;
    };

    explicit CCTPDepositClient(CCTPRoute route);
    CCTPDepositClient(CCTPRoute route, Options options);

    const CCTPRoute& route() const noexcept { return route_; }

    // One JSON-RPC call to the route's endpoint; a reply that is not an accepted answer fails with the
    // node's bounded message or "Invalid CCTP chain RPC response".
    Task<JSONValue> rpc(std::string method, JSONValue params) const;

    // `signature` only for an Arbitrum wallet without contract code ("0x"); `allowance` otherwise
    // (without a request off Arbitrum). "Invalid depositing wallet" for an owner that is no address.
    Task<CCTPAuthorization> authorization(std::string owner) const override;
    // The USDC allowance to TokenMessengerV2 in USDC (2^64 - 1 base units and above read as that).
    Task<Decimal> allowance(std::string owner) const;
    // The owner's balance of the route's USDC in USDC, after checking the endpoint's chain.
    Task<Decimal> usdcBalance(std::string owner, std::string token) const override;
    // true: the approval was mined and succeeded; false: reverted; none: sent but not mined.
    Task<std::optional<bool>> approvalReceipt(std::string hash, std::string owner,
                                              std::string transactionData) const override;
    // The same check for any reviewed transaction sent to `to` (lower case).
    Task<std::optional<bool>> verifiedReceipt(std::string hash, std::string owner, std::string transactionData,
                                              std::string to) const;

    Task<CCTPFeeQuote> quote() const override;
    Task<CCTPDepositSnapshot> snapshot(CCTPDepositIntent intent, std::optional<WalletTransaction> transaction) const override;
    Task<std::string> progress(std::string hash, std::string owner, std::string transactionData) const override;

    // The decision over a receipt read and a transaction read (hash normalised, `to` lower case).
    static std::optional<bool> receiptResult(const JSONValue& mined, const JSONValue& transaction,
                                             std::string_view hash, std::string_view owner,
                                             std::string_view transactionData, std::string_view to);
    // The status sentence of a mined burn from Circle's message reply: ready when every message of a
    // non-empty "messages" array is complete, pending for any other array; throws APIError::malformed
    // when there is no such array.
    static std::string messageStatus(const JSONValue& reply, std::string_view networkName);
    // "0x" and 64 hex digits: the allowance in USDC, saturating at 2^64 - 1 base units.
    static Decimal allowanceAmount(std::optional<std::string_view> text);
    // "0x" alone gives `signature`, any code `allowance`; anything else throws.
    static CCTPAuthorization accountCode(std::optional<std::string_view> text);

private:
    double receiptNow() const;
    std::string endpoint() const;

    // The operations run on a copy of the client, so that a caller may drop its client while a call
    // it started is still running.
    static Task<CCTPAuthorization> authorizationTask(CCTPDepositClient self, std::string owner);
    static Task<Decimal> allowanceTask(CCTPDepositClient self, std::string owner);
    static Task<Decimal> usdcBalanceTask(CCTPDepositClient self, std::string owner, std::string token);
    static Task<std::optional<bool>> approvalReceiptTask(CCTPDepositClient self, std::string hash, std::string owner,
                                                         std::string transactionData);
    static Task<std::optional<bool>> verifiedReceiptTask(CCTPDepositClient self, std::string hash, std::string owner,
                                                         std::string transactionData, std::string to);
    static Task<CCTPFeeQuote> quoteTask(CCTPDepositClient self);
    static Task<CCTPDepositSnapshot> snapshotTask(CCTPDepositClient self, CCTPDepositIntent intent,
                                                  std::optional<WalletTransaction> transaction);
    static Task<std::string> progressTask(CCTPDepositClient self, std::string hash, std::string owner,
                                          std::string transactionData);
    static Task<void> requireChain(CCTPDepositClient self);

    CCTPRoute route_;
    Options options_;
};

} // namespace veltrane
