/*
 * Compares Keccak256::hash, in hex form, with known digests and a fixture table.
 */
#include "VeltraneCore/signing/Keccak256.h"

#include "tests/signing/SigningFixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace veltrane {
namespace {

std::string hashHex(const Bytes& data) {
    const auto digest = Keccak256::hash(data);
    return hex(digest);
}

TEST(Keccak256Tests, EmptyInputIsKeccakNotSHA3) {
    // SHA3-256 runs the same permutation but pads with 0x06 instead of 0x01, so even empty input
    // tells the two apart.
    EXPECT_EQ(hashHex({}), "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
    EXPECT_NE(hashHex({}), "0xa7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
}

TEST(Keccak256Tests, MatchesOracleVectorsForEveryLengthAndPadShape) {
    const auto rows = test::fixtureRows("keccak256.txt");
    ASSERT_GE(rows.size(), 301u);
    std::set<std::size_t> lengths;
    for (const auto& row : rows) {
        const Bytes input = test::unhex(row.at(0));
        lengths.insert(input.size());
        EXPECT_EQ(hashHex(input), row.at(1)) << "input length " << input.size();
    }
    // The rate is 136 bytes: 135 leaves one byte for padding, 136 needs a whole extra block, and
    // 271 to 273 repeat this around the second block.
    for (std::size_t n : {0u, 135u, 136u, 137u, 271u, 272u, 273u, 300u}) {
        EXPECT_TRUE(lengths.count(n)) << n;
    }
}

TEST(Keccak256Tests, StateIsFreshForEveryCall) {
    const Bytes data(137, 0x5a);
    EXPECT_EQ(hashHex(data), hashHex(data));
}

} // namespace
} // namespace veltrane
