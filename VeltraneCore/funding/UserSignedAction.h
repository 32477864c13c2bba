#pragma once

// The pieces the funding side's user-signed venue actions share: the chain name and signature chain
// id of the action, the EIP-712 struct hashing of text and number members under the domain
// "VeltraneSignTransaction", and the request body {"action", "nonce", "signature"}.

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace veltrane::UserSignedAction {

inline constexpr std::string_view kDomainName = "VeltraneSignTransaction";
inline constexpr std::uint64_t kLargestJSONInteger = 9'223'372'036'854'775'807ULL;  // 2^63 - 1

// "Mainnet" or "Testnet".
std::string_view chainName(NetworkEnvironment environment) noexcept;
// "0x" and the chain id in lower-case hex without leading zeros (42161 gives "0xa4b1").
std::string signatureChainID(std::uint64_t chainID);
// Keccak-256 of a text's UTF-8 bytes.
EthereumSigning::Word textHash(std::string_view text);

// The EIP-712 digest for `chainID` of a struct whose encoded members are `members` (each a 32-byte
// word: a text's hash, a number's word), after the type hash of `typeString`.
EthereumSigning::Word digest(std::string_view typeString, std::initializer_list<EthereumSigning::Word> members,
                             std::uint64_t chainID);

// The compact JSON body {"action": action, "nonce": nonce, "signature": {"r", "s", "v"}}.
std::string body(const WireValue& action, std::uint64_t nonce, const WalletSignature& signature);

} // namespace veltrane::UserSignedAction
