#pragma once

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane {

// One approval of an agent key: which owner lets which agent address act for it, until when, on which
// chain and venue network. With the zero agent address and `revoking` set, the same record removes the
// agent. From it follow the venue's approveAgent action, the wallet's typed data, its digest and the
// request body.
struct SessionApproval {
    // The name under which the venue lists the agent.
    static constexpr std::string_view name = "VeltraneX";

    boost::uuids::uuid id{};
    std::string owner;        // lower-case address
    std::string agentAddress; // lower-case address; the zero address for a revocation
    std::uint64_t validUntil = 0;
    std::uint64_t chainID = 0;
    std::uint64_t nonce = 0;  // the approveAgent action's nonce: the preparation time
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::uint64_t createdAt = 0;
    bool revoking = false;

    // "VeltraneX" for a revocation, else "VeltraneX valid_until " and validUntil in decimal.
    std::string agentName() const;

    // {"type": "approveAgent", "veltraneChain", "signatureChainId", "agentAddress", "agentName", "nonce"}.
    WireValue action() const;

    // The EIP-712 document the owner's wallet signs. Chain id and nonce are JSON integers, so both must
    // be below 2^63; otherwise throws WalletError::invalid("Invalid session approval") rather than
    // showing the wallet a value other than the one signed.
    JSONValue typedData() const;

    // The EIP-712 digest of typedData(); throws "Invalid signing address" for a bad agent address.
    EthereumSigning::Word digest() const;

    // The exchange body {"action", "nonce", "signature"} once the signature is proven to come from the
    // owner; throws WalletError::invalid("Signature does not match the connected wallet") otherwise, and
    // passes recovery failures through.
    std::string request(const WalletSignature& signature) const;

    // The JSON form: one member per field, id as upper-case canonical text, environment as its raw
    // text. Reading throws JSONError (keyNotFound, typeMismatch, dataCorrupted).
    JSONValue toJSON() const;
    static SessionApproval fromJSON(const JSONValue& value);

    bool operator==(const SessionApproval&) const = default;
};

} // namespace veltrane
