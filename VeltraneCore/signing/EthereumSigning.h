#pragma once

#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <array>
#include <optional>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace veltrane {

// EIP-712 building blocks, signer recovery and address derivation. Pure functions; every failure is a
// WalletError::invalid with a fixed text that carries no key material or digest.
namespace EthereumSigning {

using Word = std::array<std::uint8_t, 32>;

// 24 zero bytes, then `value` big-endian: the encoding of a uint64/uint256 member that fits 64 bits.
Word word(std::uint64_t value);

// 12 zero bytes, then the 20 address bytes. The text must be "0x" and 40 hex digits of either case;
// otherwise throws "Invalid signing address".
Word addressWord(std::string_view address);

// The separator of the EIP-712 domain {name, version "1", chainId, zero verifying contract}.
Word domain(std::string_view name, std::uint64_t chainID);

// The digest of the venue's "Agent" message for an action: source "a" on mainnet, "b" on testnet,
// connectionId the action hash, under the fixed domain "Exchange" with chain id 1337 on both networks.
// Throws what the action hash throws (a malformed vault address).
Word actionDigest(const WireValue& action, std::uint64_t nonce, NetworkEnvironment environment,
                  std::optional<std::string_view> vaultAddress, std::optional<std::uint64_t> expiresAfter);

// The same digest from an action hash already computed.
Word agentDigest(const Word& actionHash, NetworkEnvironment environment);

// Keccak-256 of 0x19 0x01, the domain separator and the struct hash: the digest a wallet signs.
Word typedDataDigest(const Word& domainSeparator, const Word& structHash);

// The signer's uncompressed public key X ‖ Y (64 bytes) from a 32-byte digest. Throws "Invalid
// signature digest" for an r/s that is not 32 hex bytes, "Unable to verify wallet signature" when v is
// outside 27...30 or no key recovers, "Unable to recover wallet public key" when the key cannot be
// serialised.
std::array<std::uint8_t, 64> recoverPublicKey(const WalletSignature& signature, std::span<const std::uint8_t, 32> digest);

// The signer's address, "0x" and 40 lower-case hex digits.
std::string recover(const WalletSignature& signature, std::span<const std::uint8_t, 32> digest);

// The address of an uncompressed public key X ‖ Y: the last 20 bytes of its Keccak-256.
std::string addressOfPublicKey(std::span<const std::uint8_t, 64> publicKey);

// True when the whole text is "0x" followed by exactly 40 hexadecimal digits of either case.
bool isAddressText(std::string_view text);

// The EIP-55 mixed-case form of an address: each letter whose digit of the Keccak-256 of the 40
// lower-case hex digits (as ASCII) is 8 or more in upper case. Throws "Invalid signing address" for a
// text that is not an address.
std::string checksummedAddress(std::string_view address);

} // namespace EthereumSigning

} // namespace veltrane
