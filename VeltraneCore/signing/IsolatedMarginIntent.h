#pragma once

// One reviewed isolated-margin change: USDC added to or removed from one position, signed by the
// connected wallet (never the trading session's agent key) over the venue's "Agent" typed data, and
// turned into an exchange request only when the recovered signer is the position's owner.

#include "VeltraneCore/orders/IsolatedMarginState.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/TypedDataSigner.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace veltrane {

struct IsolatedMarginIntent {
    // The age below which a freshly made intent is accepted.
    static constexpr double previewAge = 30;
    // USDC micro-units in one USDC.
    static constexpr std::int64_t unitsPerUSDC = 1'000'000;

    boost::uuids::uuid id{};
    IsolatedMarginState state;
    std::string amount; // canonical decimal text of the USDC amount
    bool adding = true;
    std::int64_t units = 0; // micro-units, positive when adding, negative when removing
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    WalletConnection connection;
    // Receipt-clock seconds at which the change was made. Ages are measured on that monotonic clock, so
    // a wall clock set back cannot make an old review look fresh.
    double createdAt = 0;

    // Makes the change of `amount` USDC (typed by the user) with a new random id. Throws
    // OrderValidationError: "The connected wallet does not own this position." when the connection's
    // address (letter case aside) is not the state's owner; "Enter a USDC amount with at most six
    // decimals." unless the text is digits, optionally a point and one to six digits; the decimal
    // reader's error; "Margin amount is outside the supported range." (zero, or beyond 64-bit
    // micro-units); "Margin amount must use whole USDC micro-units."; and what validate() refuses for an
    // amount above what is available.
    IsolatedMarginIntent(IsolatedMarginState state, std::string_view amount, bool adding,
                         NetworkEnvironment environment, WalletConnection connection, double now);

    // Checks the intent against a freshly read state: younger than `maximumAge` seconds at `now`
    // (receipt-clock seconds) and not from the future, the same owner, market, margin table, size, entry price, leverage and cash ("Position or
    // preview changed. Review margin again."), then the amount against what the fresh state has
    // available ("Available USDC changed. Review a smaller amount." / "This amount cannot be removed
    // while retaining required margin."). Prices, position value, equity and balances may move.
    void validate(const IsolatedMarginState& current, double now, double maximumAge) const;

    // units / 1,000,000: signed USDC.
    Decimal delta() const;
    // The state's equity after the change.
    Decimal resultingEquity() const;
    // Where the position would be liquidated after the change (its own maintenance only); absent when
    // the table gives no price or refuses the inputs. Never throws.
    std::optional<Decimal> liquidationPrice() const;

    // {"type": "updateIsolatedMargin", "asset": asset id, "isBuy": long, "ntli": units}, in that order.
    WireValue action() const;

    // The EIP-712 document the wallet signs for this nonce and expiry (milliseconds since the epoch).
    JSONValue typedData(std::uint64_t nonce, std::uint64_t expiresAfter) const;
    // The digest of that document.
    EthereumSigning::Word digest(std::uint64_t nonce, std::uint64_t expiresAfter) const;

    // The exchange request body {"action", "nonce", "signature", "expiresAfter"} once the signature is
    // proven to come from the owner. Recovery failures pass on; another signer is
    // WalletError::invalid("Margin signature does not match the connected wallet.").
    std::string request(const WalletSignature& signature, std::uint64_t nonce, std::uint64_t expiresAfter) const;

    bool operator==(const IsolatedMarginIntent&) const = default;
};

// Has the intent's connected wallet sign its typed data for this nonce and expiry. The signature is
// not yet checked: IsolatedMarginIntent::request does that before anything is sent.
Task<WalletSignature> signIsolatedMargin(std::shared_ptr<TypedDataSigner> signer, IsolatedMarginIntent intent,
                                         std::uint64_t nonce, std::uint64_t expiresAfter, std::string summary);

} // namespace veltrane
