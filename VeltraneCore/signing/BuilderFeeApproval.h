#pragma once

// The user's approval of a builder fee: the "approveBuilderFee" action signed by the connected wallet
// (never the trading session's agent key) over its own EIP-712 document, and turned into an exchange
// request only once the recovered signer is the approving owner.

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/TypedDataSigner.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace veltrane {

struct BuilderFeeApproval {
    std::string owner;   // lower-case address of the wallet that signs
    std::string builder; // lower-case address of the builder
    std::int64_t feeLimit = 0; // the largest approved rate, 0 to 1000 tenths of a basis point
    std::uint64_t chainID = 0; // the signing wallet's chain, 1 to 2^63 - 1
    std::uint64_t nonce = 0;   // 1 to 2^63 - 1
    NetworkEnvironment environment = NetworkEnvironment::mainnet;

    // Throws BuilderFeeError: invalidAddress for an owner or builder that is not "0x" and 40 hex digits
    // or a zero builder; invalidRate for a limit outside 0 to 1000; invalidContext for a chain id or
    // nonce of 0 or 2^63 and above. Addresses are stored lower-cased.
    static BuilderFeeApproval make(std::string_view owner, std::string_view builder, std::int64_t feeLimit,
                                   std::uint64_t chainID, std::uint64_t nonce, NetworkEnvironment environment);

    // The limit as signed text: feeLimit / 1000 in plain decimal notation and "%".
    std::string maxFeeRate() const;

    // {"type": "approveBuilderFee", "veltraneChain", "signatureChainId", "maxFeeRate", "builder", "nonce"}.
    WireValue action() const;
    // The EIP-712 document the wallet signs ("VeltraneTransaction:ApproveBuilderFee").
    JSONValue typedData() const;
    // Its digest.
    EthereumSigning::Word digest() const;

    // The exchange body {"action", "nonce", "signature"} once the signature is proven to come from the
    // owner; BuilderFeeError signatureMismatch otherwise. Recovery failures pass on.
    std::string request(const WalletSignature& signature) const;

    bool operator==(const BuilderFeeApproval&) const = default;
};

// Has the connected wallet sign the approval and returns the request body to post. Refuses a connection
// of another address or chain before asking (BuilderFeeError invalidContext), and a signature not made
// by the owner after (signatureMismatch); the signer's own failures (a refusal in the wallet) pass on.
Task<std::string> approveBuilderFee(std::shared_ptr<TypedDataSigner> signer, BuilderFeeApproval approval,
                                    WalletConnection connection, std::string summary);

} // namespace veltrane
