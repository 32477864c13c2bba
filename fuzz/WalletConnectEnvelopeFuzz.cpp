// A sealed WalletConnect message as the relay delivers it: whatever arrives, opening never throws and
// gives either nothing or well-formed UTF-8 (a JSON object for the message reader), and any text the
// client seals opens again to itself. The relay's auth token reader refuses without throwing too.

#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/walletconnect/RelayAuth.h"
#include "VeltraneCore/walletconnect/WalletConnectEnvelope.h"
#include "fuzz/FuzzSupport.h"

#include <array>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::string_view input = fuzz::text(data, size);
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);

    const auto opened = WalletConnectEnvelope::open(key, input);
    fuzz::check(!opened || isValidUTF8(*opened), "an opened envelope is not UTF-8");
    const auto message = WalletConnectEnvelope::openMessage(key, input);
    fuzz::check(!message || message->kind() == JSONValue::Kind::object, "an opened message is not an object");

    if (input.size() <= WalletConnectEnvelope::kMaximumPlaintextBytes && isValidUTF8(input)) {
        WalletConnectEnvelope::Nonce nonce{};
        const std::string sealed = WalletConnectEnvelope::seal(key, input, nonce);
        fuzz::check(WalletConnectEnvelope::open(key, sealed) == input, "a sealed text does not open to itself");
    }

    fuzz::refusedOnlyByDocumentedErrors([&] { (void)RelayAuth::verify(input, "wss://127.0.0.1/", 0); });
    fuzz::refusedOnlyByDocumentedErrors([&] { (void)RelayAuth::publicKeyOfDidKey(input); });
    return 0;
}
