#pragma once

// The EIP-712 digest of any typed-data document as wallets receive it ("eth_signTypedData_v4": an
// object with "types", "primaryType", "domain" and "message"): nested structs, arrays of fixed or any
// length, the atomic types (bool, address, uintN, intN, bytesN) and the dynamic ones (string, bytes).
// The wallet service recovers the signer of every wallet signature over this digest, so a signature
// by another account never reaches a caller.
//
// Integers are accepted as JSON integers or as decimal or "0x" hexadecimal texts (any 256-bit value);
// byte strings and addresses as "0x" hexadecimal texts. Without an "EIP712Domain" entry in "types" the
// domain type is made of the domain's own members in the standard order (name, version, chainId,
// verifyingContract, salt), as wallets do.

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/support/JSONValue.h"

#include <string>
#include <string_view>

namespace veltrane::TypedDataDigest {

// Keccak-256 of 0x19 0x01, the domain's struct hash and the message's struct hash. Throws
// WalletError::invalid("Invalid typed data") for a document that does not describe its message (an
// unknown type, a missing member, a value of the wrong kind or out of its type's range).
EthereumSigning::Word digest(const JSONValue& document);

// The canonical type text of `type`: "Name(type name,...)" followed by the types it refers to, sorted.
std::string encodeType(const JSONValue& types, std::string_view type);

// Keccak-256 of the type hash and the members' encodings.
EthereumSigning::Word hashStruct(const JSONValue& types, std::string_view type, const JSONValue& value);

} // namespace veltrane::TypedDataDigest
