// Passkey data from the platform: the attestation object and authenticator data (CBOR and raw bytes).
// The first byte chooses the reader: the CBOR subset alone, a registration, or an assertion; every
// refusal must be a documented error.

#include "VeltraneCore/signing/PasskeyVerification.h"
#include "fuzz/FuzzSupport.h"

#include <array>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const std::array<std::uint8_t, 32> challenge{};
    const std::string client = "{\"type\":\"webauthn.create\",\"challenge\":\"" +
                               PasskeyVerification::base64URL(challenge) + "\",\"origin\":\"https://" +
                               std::string(PasskeyVerification::relyingParty) + "\"}";
    const std::span<const std::uint8_t> clientData(reinterpret_cast<const std::uint8_t*>(client.data()), client.size());
    const std::array<std::uint8_t, 4> credential{1, 2, 3, 4};
    switch (data[0] % 3) {
    case 0:
        fuzz::refusedOnlyByDocumentedErrors([&] {
            PasskeyCBORReader reader(input);
            while (!reader.atEnd()) reader.read();
        });
        break;
    case 1:
        fuzz::refusedOnlyByDocumentedErrors(
            [&] { PasskeyVerification::registration(input, clientData, challenge, credential); });
        break;
    default: {
        std::array<std::uint8_t, 65> key{0x04};
        fuzz::refusedOnlyByDocumentedErrors([&] {
            PasskeyVerification::assertion(input, clientData, input, challenge, credential, credential, {}, {}, key, 0);
        });
    }
    }
    return 0;
}
