/*
 * Pins down which texts ReviewDecimal::parse turns into a Decimal and which it refuses. Accepted
 * texts are compared by canonical text and by exponent, since equal values can be held with
 * different exponents. Each refused text must end in an OrderValidationError with one fixed
 * sentence and the invalid case, whatever is wrong with it. The last test checks that error type
 * by itself, without the parser.
 */
#include "VeltraneCore/support/ReviewDecimal.h"

#include "VeltraneCore/support/OrderValidationError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace veltrane {
namespace {

constexpr std::string_view kInvalid = "Account data contains an invalid decimal value";

TEST(ReviewDecimal, AcceptedTexts) {
    struct Case {
        std::string_view text;
        std::string_view value; // canonical text
        // The exponent of the held value, not of the canonical text: "1.50" keeps its two decimals
        // as -2 although it prints as 1.5. The long power of ten has 4 because the zeros beyond 38
        // digits move into the exponent.
        int exponent;
    };
    const Case cases[] = {
        {"0", "0", 0},
        {"007", "7", 0},
        {"-0", "0", 0},
        {"-12.5", "-12.5", -1},
        {"1.50", "1.5", -2},
        {"0.00012", "0.00012", -5},
        {"-0.000", "0", -3},
        {"50000", "50000", 0},
        {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678", 0},
        // More digits than the decimal type holds, where the ones beyond 38 are padding zeros: held
        // exactly, without the padding.
        {"100000000000000000000000000000000000000000", "100000000000000000000000000000000000000000", 4},
        {"1.50000000000000000000000000000000000000000", "1.5", -37},
    };
    for (const Case& c : cases) {
        const Decimal value = ReviewDecimal::parse(c.text);
        EXPECT_EQ(value.canonicalText(), c.value) << c.text;
        EXPECT_EQ(value.exponent(), c.exponent) << c.text;
    }
    // Equality goes by value: the trailing zero changes the exponent but not the result of the
    // comparison.
    EXPECT_EQ(ReviewDecimal::parse("1.50"), ReviewDecimal::parse("1.5"));
    EXPECT_EQ(ReviewDecimal::parse("-0"), Decimal(0));
    EXPECT_EQ(ReviewDecimal::parse("007"), Decimal(7));
    EXPECT_EQ(ReviewDecimal::parse("-12.5").sign(), -1);
    EXPECT_EQ(ReviewDecimal::parse(std::string("42")), Decimal(42));
}

TEST(ReviewDecimal, RefusedTexts) {
    // One significant digit followed by 200 zeros, so it is the size that gets this text refused,
    // not the digit count. It is a named local because the table below only holds a view of it.
    const std::string beyondRange = "1" + std::string(200, '0');
    // The entries are optional so that an absent text and an empty one are separate cases. The
    // entry with an embedded zero byte gives its length, as a view made from the bare literal
    // would end before that byte.
    const std::optional<std::string_view> cases[] = {
        std::nullopt,
        "",
        "+1",
        "1e5",
        "1E-3",
        "1.",
        ".5",
        "-.5",
        "-",
        "1,5",
        "1 000",
        " 1",
        "1 ",
        "12\n",
        "12\r\n",
        "\n12",
        "1.2.3",
        "--1",
        "0x10",
        "NaN",
        "inf",
        "\xd9\xa1\xd9\xa2",     // Arabic-Indic digits one and two
        "\xef\xbc\x91",         // full-width digit one
        std::string_view("1\0", 2),
        beyondRange,
        // More than 38 significant digits: the decimal type could only hold them rounded, and a
        // rounded reading may lie on the wrong side of the text (the last one would read as 1).
        "1234567890123456789012345678901234567.85",
        "-999999999999999999999999999999999999995",
        "0.99999999999999999999999999999999999999999",
        "100000000000000000000000000000000000000001",
    };
    for (const std::optional<std::string_view>& text : cases) {
        try {
            ReviewDecimal::parse(text);
            // Reached only when parse returned normally. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "accepted: " << (text ? std::string(*text) : std::string("(absent)"));
        } catch (const OrderValidationError& error) {
            EXPECT_EQ(std::string_view(error.what()), kInvalid);
            EXPECT_EQ(error.kind(), OrderValidationError::Case::invalid);
        }
    }
}

TEST(OrderValidationError, DescriptionIsTheSentenceAlone) {
    const OrderValidationError error = OrderValidationError::invalid("Enter a trigger price");
    EXPECT_STREQ(error.what(), "Enter a trigger price");
    EXPECT_EQ(error.sentence(), "Enter a trigger price");
    // Read through the base class, the description must be the same bare sentence, with no prefix
    // or case name added.
    const Error& base = error;
    EXPECT_EQ(base.description(), "Enter a trigger price");
}

} // namespace
} // namespace veltrane
