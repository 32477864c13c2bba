/*
 * Checks which texts and numbers the L4 model types accept when they are built, and how accepted
 * values read back. The types nest: an order identity goes into an order, a change carries an
 * identity with or without a size, and a book update carries a list of changes for one coin. A bad
 * field shows up as a thrown L4BookError, which modelErrorOf turns into a value that can be
 * compared. Bad identities and sizes report invalidOrder, while a bad block reports
 * invalidPayload. The tests share no changing state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/support/Address.h"

using namespace veltrane;

namespace {

using IdentitySide = L4OrderIdentity::Side;
// Already lower case, so it reads back unchanged. It lives as long as the program, which keeps the
// string_view default argument below valid.
const std::string kModelUser = "0x" + std::string(40, 'a');

// Gives the error case if body throws an L4BookError and nullopt if it returns normally. Any other
// exception passes through and fails the test, so it can't be mistaken for a refusal.
template <typename F>
std::optional<L4BookError::Case> modelErrorOf(F&& body) {
    try {
        body();
    } catch (const L4BookError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

L4OrderIdentity orderIdentity(std::uint64_t oid, std::string_view price = "100", std::string_view coin = "BTC",
                         std::string_view user = kModelUser) {
    return L4OrderIdentity(oid, user, coin, IdentitySide::bid, price);
}

TEST(L4DecimalTests, ReadsOnlyStrictNonNegativeTextsWithinTheDigitLimits) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // The limit of 38 counts significant digits: a 39th is refused, and 19 digits before the point
    // plus 19 after it still fit. Leading and trailing zeros are free, so "00" + digits38 + "00"
    // passes. The length of the text has its own limit, which is why 128 zeros pass and 129 don't.
    const std::string digits38 = "12345678901234567890123456789012345678";
    const Case cases[] = {
        {"1e5", false}, {"+1", false}, {".5", false}, {"1.", false}, {"1,5", false}, {"-1", false},
        {"", false}, {" 1", false}, {"1 ", false}, {"-0", true}, {"0", true}, {"1.50", true},
        {digits38, true}, {digits38 + "9", false}, {"1234567890123456789.0123456789012345678", true},
        {"0." + std::string(41, '0') + "1", true}, {"1" + std::string(41, '0'), true},
        {std::string(129, '0'), false}, {std::string(128, '0'), true},
        {"00" + digits38 + "00", true}, {"-" + digits38, false}, {"-" + digits38.substr(1), false},
    };
    for (const Case& c : cases) {
        const auto error = modelErrorOf([&] { L4Decimal::nonnegative(c.text); });
        if (c.accepted) {
            EXPECT_FALSE(error.has_value()) << c.text;
        } else {
            EXPECT_EQ(error, L4BookError::Case::invalidOrder) << c.text;
        }
    }
    EXPECT_TRUE(L4Decimal::nonnegative("-0").isZero());
    // The 1 stands in the 42nd decimal place, after 41 zeros, so the value is 1 times 10 to the
    // power -42.
    EXPECT_EQ(L4Decimal::nonnegative("0." + std::string(41, '0') + "1").exponent(), -42);
    EXPECT_EQ(L4Decimal::nonnegative("0." + std::string(41, '0') + "1").coefficient(), 1u);
    EXPECT_EQ(L4Decimal::nonnegative("1" + std::string(41, '0')).canonicalText(), "1" + std::string(41, '0'));
}

TEST(L4OrderIdentityTests, RefusesEachMalformedFieldAndLowerCasesTheOwner) {
    const std::string upper = "0x" + std::string(40, 'A');
    // The owner is normalised but the price text is not: "100.0" stays as written next to a price
    // that equals 100 by value.
    const L4OrderIdentity accepted(7, upper, "BTC", IdentitySide::ask, "100.0");
    EXPECT_EQ(accepted.user(), "0x" + std::string(40, 'a'));
    EXPECT_EQ(accepted.rawPrice(), "100.0");
    EXPECT_EQ(accepted.price(), Decimal(100));
    EXPECT_EQ(accepted.side(), IdentitySide::ask);

    const std::string coin128(128, 'c');
    // 126 letters plus one two-byte character reach the limit of 128 exactly, so characters
    // outside ASCII are allowed inside a coin.
    const std::string multibyte128 = std::string(126, 'c') + "\xC3\xA9"; // 128 bytes
    EXPECT_NO_THROW(orderIdentity(1, "100", coin128));
    EXPECT_NO_THROW(orderIdentity(1, "100", multibyte128));
    EXPECT_NO_THROW(orderIdentity(1, "100", "PURR/USDC"));

    // Each row spoils one argument and leaves the others valid, so the refusal can have one cause
    // only. The line separator literal is split in two because the B of BTC is a hex digit and
    // would otherwise be read as part of the escape.
    const std::function<void()> refused[] = {
        [] { orderIdentity(0); },
        [] { orderIdentity(1, "100", "BTC", "0X" + std::string(40, 'a')); },
        [] { orderIdentity(1, "100", "BTC", "0x" + std::string(39, 'a')); },
        [] { orderIdentity(1, "100", "BTC", "0x" + std::string(41, 'a')); },
        [] { orderIdentity(1, "100", "BTC", "0x" + std::string(39, 'a') + "g"); },
        [] { orderIdentity(1, "100", std::string(129, 'c')); },
        [] { orderIdentity(1, "100", ""); },
        [] { orderIdentity(1, "100", " BTC"); },
        [] { orderIdentity(1, "100", "BTC "); },
        [] { orderIdentity(1, "100", "BTC\n"); },
        [] { orderIdentity(1, "100", "BTC\xC2\xA0"); },          // no-break space
        [] { orderIdentity(1, "100", "\xE2\x80\xA8" "BTC"); },    // line separator
        [] { orderIdentity(1, "100", "BT\xFF"); },                // not UTF-8
        [] { orderIdentity(1, "0"); },
        [] { orderIdentity(1, "0.000"); },
        [] { orderIdentity(1, "-1"); },
        [] { orderIdentity(1, "abc"); },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_EQ(modelErrorOf(refused[i]), L4BookError::Case::invalidOrder) << "case " << i;
    }
}

TEST(L4OrderTests, SizeZeroIsOnlyAllowedAsAnUpdatesRemainingSize) {
    EXPECT_EQ(modelErrorOf([] { L4Order(orderIdentity(1), "0"); }), L4BookError::Case::invalidOrder);
    EXPECT_EQ(modelErrorOf([] { L4Order(orderIdentity(1), "x"); }), L4BookError::Case::invalidOrder);
    // The same "0" that L4Order refuses is accepted here, because an update may report that
    // nothing remains of an order. A negative size is refused in both.
    const L4OrderChange zero = L4OrderChange::update(orderIdentity(1), "0");
    EXPECT_EQ(zero.kind(), L4OrderChange::Kind::update);
    EXPECT_TRUE(zero.order().size().isZero());
    EXPECT_EQ(zero.order().rawSize(), "0");
    EXPECT_EQ(modelErrorOf([] { L4OrderChange::update(orderIdentity(1), "-1"); }), L4BookError::Case::invalidOrder);

    const L4Order order(orderIdentity(2), "1.50");
    EXPECT_EQ(order.rawSize(), "1.50");
    EXPECT_EQ(order.size(), Decimal(3) / Decimal(2));
    EXPECT_EQ(L4OrderChange::new_(order).identity(), orderIdentity(2));
    EXPECT_EQ(L4OrderChange::update(orderIdentity(3), "2").identity(), orderIdentity(3));
    EXPECT_EQ(L4OrderChange::remove(orderIdentity(4)).identity(), orderIdentity(4));
}

TEST(L4OrderTests, EqualityComparesTextsAsTextsAndNumbersByValue) {
    // The prices are equal as numbers, yet the identities differ because their texts do. Code that
    // wants to match by value has to compare price() instead.
    EXPECT_NE(orderIdentity(1, "100"), orderIdentity(1, "100.0"));
    EXPECT_EQ(orderIdentity(1, "100"), orderIdentity(1, "100"));
    EXPECT_NE(L4Order(orderIdentity(1), "1"), L4Order(orderIdentity(1), "1.0"));
    // A removal and an update to size zero stay distinct changes even for the same identity.
    EXPECT_NE(L4OrderChange::remove(orderIdentity(1)), L4OrderChange::update(orderIdentity(1), "0"));
    EXPECT_EQ(L4OrderChange::remove(orderIdentity(1)), L4OrderChange::remove(orderIdentity(1)));
}

TEST(L4BookUpdateTests, RefusesABadCoinANegativeTimeAndChangesOfAnotherCoin) {
    EXPECT_NO_THROW(L4BookUpdate("BTC", 0, 0, false, {}));
    EXPECT_NO_THROW(L4BookUpdate(std::string(128, 'c'), 0, 0, false, {}));
    // Both changes in the last row are valid by themselves; the block is refused because the
    // second one names ETH inside a BTC block.
    const std::function<void()> refused[] = {
        [] { L4BookUpdate("BTC", 1, -1, false, {}); },
        [] { L4BookUpdate("", 1, 1, false, {}); },
        [] { L4BookUpdate(std::string(129, 'c'), 1, 1, false, {}); },
        [] { L4BookUpdate("BTC ", 1, 1, false, {}); },
        [] { L4BookUpdate("BTC\n", 1, 1, false, {}); },
        [] {
            L4BookUpdate("BTC", 1, 1, false,
                         {L4OrderChange::remove(orderIdentity(1)), L4OrderChange::remove(orderIdentity(2, "1", "ETH"))});
        },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_EQ(modelErrorOf(refused[i]), L4BookError::Case::invalidPayload) << "case " << i;
    }
}

// Every byte at every place of an owner: taken exactly when the owner is an address, then kept as its
// bytes and written back lower-cased; a coin of any ASCII byte at either end is taken exactly when
// that byte is no white space.
TEST(L4OrderIdentityTests, EveryByteAtEveryPlaceOfAnOwnerIsTakenExactlyWhenItIsAnAddress) {
    // Mixes digits with hex letters of both cases. Its 42 places times 256 byte values give 10,752
    // owners, among them ones with a zero byte in the middle.
    const std::string base = "0x0123456789abcdefABCDEF0123456789aBcDeF01";
    for (std::size_t at = 0; at < base.size(); ++at) {
        for (int byte = 0; byte < 256; ++byte) {
            std::string user = base;
            user[at] = static_cast<char>(byte);
            bool taken = true;
            std::string kept;
            try {
                kept = L4OrderIdentity(1, user, "BTC", L4OrderIdentity::Side::bid, "1").user();
            } catch (const L4BookError&) {
                taken = false;
            }
            // Address::isValid is the yardstick, so the identity and the address type can't drift
            // apart in what they accept.
            ASSERT_EQ(taken, Address::isValid(user)) << "byte " << byte << " at " << at;
            if (taken) {
                std::string lower = user;
                // Shifting A to F is enough, since an accepted owner has no other capital letters:
                // 'B' - 'A' + 'a' gives 'b', and the x of the prefix is left alone.
                for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
                ASSERT_EQ(kept, lower) << "byte " << byte << " at " << at;
            }
        }
    }
    // Stops at 127 because a single byte from 128 up is not valid UTF-8 and would be refused for
    // that reason instead.
    for (int byte = 0; byte < 128; ++byte) {
        const bool blank = byte == ' ' || (byte >= '\t' && byte <= '\r');
        for (const std::string& coin : {std::string(1, static_cast<char>(byte)) + "BTC", "BTC" + std::string(1, static_cast<char>(byte))}) {
            EXPECT_EQ(isValidL4Coin(coin), !blank) << "byte " << byte;
        }
    }
}

// Parsing is case-sensitive, and an unknown text gives nullopt instead of an exception.
TEST(L4OrderIdentityTests, SideRawValues) {
    EXPECT_EQ(rawValue(IdentitySide::bid), "B");
    EXPECT_EQ(rawValue(IdentitySide::ask), "A");
    EXPECT_EQ(parseL4Side("B"), IdentitySide::bid);
    EXPECT_EQ(parseL4Side("A"), IdentitySide::ask);
    EXPECT_EQ(parseL4Side("b"), std::nullopt);
    EXPECT_EQ(parseL4Side(""), std::nullopt);
}

} // namespace
