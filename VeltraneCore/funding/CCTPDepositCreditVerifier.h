#pragma once

// What became of a CCTP deposit the wallet sent: whether its source transaction failed, and whether the
// venue credited it, and with how much. A credit counts only when the source chain, Circle's
// attestation, the venue's EVM (the forwarding transaction and, for a spot deposit, its Transfer log)
// and the venue's ledger all agree, and the ledger shows it exactly once. The verifier reads only,
// keeps nothing between calls and never retries; the caller polls.
//
// The venue EVM's endpoint and chain id, the venue USDC contract and the USDC system address come from
// the funding configuration; when one is missing nothing is proven, and the refusal names the entry.

#include "VeltraneCore/funding/CCTPDepositClient.h"
#include "VeltraneCore/funding/CCTPRoute.h"
#include "VeltraneCore/funding/FundingIntent.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/HTTPTransport.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// A CCTP client that can also prove what became of a deposit.
class CCTPDepositCreditReading {
public:
    virtual ~CCTPDepositCreditReading() = default;
    virtual Task<bool> sourceTransactionFailed(std::string hash, std::string owner) const = 0;
    // The USDC the venue credited; none while that is not proven.
    virtual Task<std::optional<Decimal>> creditedAmount(std::string hash, std::string owner, std::string amount,
                                                        FundingSource source) const = 0;
};

class CCTPDepositCreditVerifier final : public CCTPDepositCreditReading {
public:
    // GET of `url` without a body, POST of the body's JSON with one; the reply decoded.
    using Read = std::function<Task<JSONValue>(std::string url, std::optional<JSONValue> body)>;

    struct Options {
        HTTPTransport transport;               // the process-wide client unless given
        std::optional<std::string> sourceRPC;  // another endpoint for the route's chain than the registry's
        std::optional<std::string> infoURL;    // another venue info endpoint than the environment's
    };

    explicit CCTPDepositCreditVerifier(CCTPRoute route, Read read = {});
    CCTPDepositCreditVerifier(CCTPRoute route, Options options, Read read = {});

    const CCTPRoute& route() const noexcept { return route_; }

    Task<bool> sourceTransactionFailed(std::string hash, std::string owner) const override;
    Task<std::optional<Decimal>> creditedAmount(std::string hash, std::string owner, std::string amount,
                                                FundingSource source) const override;

    // Whether the burn came by a road the application itself sends: the owner calling TokenMessengerV2
    // directly, or (Arbitrum only) the venue's deposit contract on the signature route.
    static bool matchesMessageSender(std::optional<std::string_view> sender, std::optional<std::string_view> recipient,
                                     std::string_view owner, const CCTPRoute& route);
    // `amount` when exactly one entry of the ledger proves the credit since `since` (Unix ms); none
    // otherwise. Never throws.
    static std::optional<Decimal> credit(const JSONValue& ledger, std::string_view owner, const Decimal& amount,
                                         FundingSource source, std::string_view venueUSDC,
                                         std::string_view usdcSystemAddress, std::int64_t since);

private:
    Task<JSONValue> rpc(std::string url, std::string method, JSONValue::Array params) const;
    static Task<bool> failedTask(CCTPDepositCreditVerifier self, std::string hash, std::string owner);
    static Task<std::optional<Decimal>> creditTask(CCTPDepositCreditVerifier self, std::string hash, std::string owner,
                                                   std::string amount, FundingSource source);
    std::string sourceEndpoint() const;

    CCTPRoute route_;
    Options options_;
    Read read_;
};

// The route's CCTP client together with its credit verifier: what the funding service asks of a network
// by default.
class VerifiedCCTPDepositClient final : public CCTPDepositReadClient, public CCTPDepositCreditReading {
public:
    VerifiedCCTPDepositClient(CCTPRoute route, CCTPDepositClient::Options options);

    const CCTPRoute& route() const noexcept { return client_.route(); }

    Task<CCTPAuthorization> authorization(std::string owner) const override { return client_.authorization(std::move(owner)); }
    Task<CCTPFeeQuote> quote() const override { return client_.quote(); }
    Task<CCTPDepositSnapshot> snapshot(CCTPDepositIntent intent, std::optional<WalletTransaction> transaction) const override {
        return client_.snapshot(std::move(intent), std::move(transaction));
    }
    Task<std::string> progress(std::string hash, std::string owner, std::string transactionData) const override {
        return client_.progress(std::move(hash), std::move(owner), std::move(transactionData));
    }
    Task<std::optional<bool>> approvalReceipt(std::string hash, std::string owner,
                                              std::string transactionData) const override {
        return client_.approvalReceipt(std::move(hash), std::move(owner), std::move(transactionData));
    }
    Task<bool> sourceTransactionFailed(std::string hash, std::string owner) const override {
        return verifier_.sourceTransactionFailed(std::move(hash), std::move(owner));
    }
    Task<std::optional<Decimal>> creditedAmount(std::string hash, std::string owner, std::string amount,
                                                FundingSource source) const override {
        return verifier_.creditedAmount(std::move(hash), std::move(owner), std::move(amount), source);
    }

private:
    CCTPDepositClient client_;
    CCTPDepositCreditVerifier verifier_;
};

} // namespace veltrane
