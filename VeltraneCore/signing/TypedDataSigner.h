#pragma once

#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"

#include <string>

namespace veltrane {

// Whoever can have a connected wallet sign an EIP-712 document: the wallet bridge in the application, a
// known key in tests. Operations that need the user's own wallet (never the trading session's agent
// key) ask through this, and check the recovered signer themselves before using the signature.
class TypedDataSigner {
public:
    virtual ~TypedDataSigner() = default;

    // The signature of `typedData` by the wallet of `connection`; `summary` tells the user what is
    // signed. A refusal in the wallet is WalletError::rejected; other failures pass on.
    virtual Task<WalletSignature> signTypedData(JSONValue typedData, WalletConnection connection,
                                                std::string summary) = 0;
};

} // namespace veltrane
