/*
 * Checks how signature text is split into two scalars and a recovery value, and how the result is
 * written out. One table holds both accepted and rejected texts, comparing the normalised value or
 * the exact error message.
 */
#include "VeltraneCore/signing/WalletSignature.h"

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// 64 hex digits ending in letters, so the upper-case test has something to fold.
const std::string kR = std::string(62, '1') + "ab";
const std::string kS = std::string(62, '2') + "cd";

std::string parseError(const std::string& text) {
    try {
        WalletSignature::parse(text);
    } catch (const APIError& e) {
        EXPECT_EQ(e.errorCase(), APIError::Case::malformed);
        return e.what();
    }
    // Equals no expected result, so a text accepted here fails the table.
    return "<parsed>";
}

TEST(WalletSignatureTests, ParsingRules) {
    struct Case {
        std::string text;
        std::string result; // "v=NN" or the error text
    };
    // After an optional 0x, exactly 130 digits are accepted: 64 + 64 + 2. Values 0 and 1 gain 27,
    // so 01 gives 28, while 1b and 1c are already 27 and 28. The last row has two faults and pins
    // the order: the recovery value is judged before the zero scalar.
    const Case cases[] = {
        {"0x" + kR + kS + "00", "v=27"},
        {"0x" + kR + kS + "01", "v=28"},
        {kR + kS + "1b", "v=27"},
        {kR + kS + "1c", "v=28"},
        {"0x" + kR + kS + "02", "Unsupported signature recovery value"},
        {"0x" + kR + kS + "1d", "Unsupported signature recovery value"},
        {"0x" + kR + kS, "Wallet returned an invalid signature"},
        {"0x" + kR + kS + "1b00", "Wallet returned an invalid signature"},
        {"0x" + kR + kS + "1", "Wallet returned an invalid signature"},
        {"0X" + kR + kS + "1b", "Wallet returned an invalid signature"},
        {"0x" + std::string(64, '0') + kS + "1b", "Signature scalar must not be zero"},
        {"0x" + kR + std::string(64, '0') + "1b", "Signature scalar must not be zero"},
        {"0x" + std::string(64, '0') + kS + "02", "Unsupported signature recovery value"},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = "v=" + std::to_string(WalletSignature::parse(c.text).v);
        } catch (const APIError&) {
            got = parseError(c.text);
        }
        EXPECT_EQ(got, c.result) << c.text;
    }
}

TEST(WalletSignatureTests, UpperCaseComesBackLowerAndWireForm) {
    const std::string upper = asciiUppercased(kR + kS + "1C");
    const WalletSignature s = WalletSignature::parse(upper);
    EXPECT_EQ(s.r, "0x" + kR);
    EXPECT_EQ(s.s, "0x" + kS);
    EXPECT_EQ(s.wire().jsonData(), R"({"r":"0x)" + kR + R"(","s":"0x)" + kS + R"(","v":28})");
}

} // namespace
} // namespace veltrane
