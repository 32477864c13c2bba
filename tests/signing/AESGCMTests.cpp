/*
 * Checks AES-GCM sealing and opening against known rows, then checks that altered input and wrong
 * sizes are refused with the expected error case.
 */
#include "VeltraneCore/signing/AESGCM.h"

#include "tests/signing/SigningFixtures.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(AESGCMTests, MatchesOracleAndOpens) {
    const auto rows = test::fixtureRows("aesgcm.txt");
    // Without this floor an empty or cut-off fixture would leave the loop with nothing to compare,
    // and the test would pass.
    ASSERT_GE(rows.size(), 20u);
    for (const auto& row : rows) {
        const Bytes key = test::unhex(row.at(0)), nonce = test::unhex(row.at(1)), aad = test::unhex(row.at(2)),
                    plain = test::unhex(row.at(3)), combined = test::unhex(row.at(4));
        EXPECT_EQ(AESGCM::seal(key, plain, aad, nonce), combined);
        Bytes opened(combined.size() - AESGCM::kOverhead);
        AESGCM::open(key, combined, aad, opened);
        EXPECT_EQ(opened, plain);
    }
}

TEST(AESGCMTests, AnyFlippedBitFailsAuthentication) {
    const Bytes key(32, 3), aad = {9, 8, 7};
    const Bytes plain(40, 0x11);
    const Bytes sealed = AESGCM::seal(key, plain, aad);
    // Walks through all the sealed bytes, so no part may go unauthenticated. Bit 13, for example,
    // is byte 1 with mask 0x20.
    for (std::size_t bit = 0; bit < sealed.size() * 8; ++bit) {
        Bytes tampered = sealed;
        tampered[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        // The 0xee filler makes the later comparison with zeros meaningful: open itself must have
        // overwritten the buffer.
        Bytes out(40, 0xee);
        try {
            AESGCM::open(key, tampered, aad, out);
            ADD_FAILURE() << "bit " << bit;
        } catch (const AESGCMError& e) {
            EXPECT_EQ(e.errorCase(), AESGCMError::Case::authenticationFailure);
            EXPECT_EQ(out, Bytes(40, 0)) << "plaintext must be wiped";
        }
    }
    Bytes out(40);
    EXPECT_THROW(AESGCM::open(Bytes(32, 4), sealed, aad, out), AESGCMError);
    EXPECT_THROW(AESGCM::open(key, sealed, Bytes{9, 8}, out), AESGCMError);
}

TEST(AESGCMTests, SizeErrors) {
    Bytes out;
    try {
        // 27 bytes is one short of a 12-byte nonce plus a 16-byte tag.
        AESGCM::open(Bytes(32, 1), Bytes(27, 0), {}, out);
        ADD_FAILURE();
    } catch (const AESGCMError& e) {
        EXPECT_EQ(e.errorCase(), AESGCMError::Case::incorrectParameterSize);
    }
    try {
        AESGCM::seal(Bytes(16, 1), Bytes(4, 0), {});
        ADD_FAILURE();
    } catch (const AESGCMError& e) {
        EXPECT_EQ(e.errorCase(), AESGCMError::Case::incorrectKeySize);
    }
}

} // namespace
} // namespace veltrane
