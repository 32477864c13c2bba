/*
 * Checks public key recovery and Keccak-256 as the WalletConnect code offers them. A helper signs
 * a fixed message with a fixed key through the signing code; one test recovers the signer from
 * that signature, and another damages one part of it at a time and expects a refusal.
 */
#include "VeltraneCore/walletconnect/WalletConnectCrypto.h"

#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/Keccak256.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Dereferences without a check, so it is only for text known to be valid hex.
Bytes fromHex(const std::string& text) { return *bytesFromHex(text); }

struct Signed {
    std::string address;
    WalletConnectSignature signature;
    Bytes digest;
};

Signed signedDigest() {
    const Bytes secret(32, 0x11);
    EphemeralSigningKey key{std::span<const std::uint8_t>(secret)};
    const std::string message = "relay message";
    const auto digest = Keccak256::hash({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
    const WalletSignature signature = key.sign(digest);
    // The signing code gives v as 27 or 28, while recovery takes 0 or 1: 28 - 27 = 1.
    return {key.address(),
            {static_cast<std::uint8_t>(signature.v - 27), fromHex(signature.r), fromHex(signature.s)},
            Bytes(digest.begin(), digest.end())};
}

TEST(WalletConnectCrypto, RecoversTheSignersPublicKey) {
    const Signed s = signedDigest();
    const auto publicKey = WalletConnectCrypto::recoverPubKey(s.signature, s.digest);
    // The signer is known here only by address, so the recovered key is turned into one before
    // comparing.
    EXPECT_EQ(EthereumSigning::addressOfPublicKey(publicKey), s.address);
}

TEST(WalletConnectCrypto, RefusesMalformedSignaturesAndDigests) {
    struct Case {
        std::string name;
        // A plain function pointer, so the changes below must be lambdas without captures.
        void (*change)(Signed&);
        std::string text;
    };
    const std::vector<Case> cases = {
        {"v 27", [](Signed& s) { s.signature.v = 27; }, "Invalid WalletConnect signature"},
        {"v 2", [](Signed& s) { s.signature.v = 2; }, "Invalid WalletConnect signature"},
        {"r of 31 bytes", [](Signed& s) { s.signature.r.pop_back(); }, "Invalid WalletConnect signature"},
        {"s of 33 bytes", [](Signed& s) { s.signature.s.push_back(1); }, "Invalid WalletConnect signature"},
        {"a 33-byte message", [](Signed& s) { s.digest.push_back(0); }, "Invalid signature digest"},
        {"a 31-byte message", [](Signed& s) { s.digest.pop_back(); }, "Invalid signature digest"},
    };
    for (const auto& c : cases) {
        // Signed anew for each case, so one change never carries over into the next.
        Signed s = signedDigest();
        c.change(s);
        try {
            (void)WalletConnectCrypto::recoverPubKey(s.signature, s.digest);
            // Reached only when nothing was thrown. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.text) << c.name;
        }
    }
}

TEST(WalletConnectCrypto, Keccak256IsTheSigningCodes) {
    const Bytes empty;
    EXPECT_EQ(hex(WalletConnectCrypto::keccak256(empty)),
              "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
}

} // namespace
} // namespace veltrane
