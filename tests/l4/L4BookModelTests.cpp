#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/support/Address.h"

using namespace veltrane;

namespace {

using Side = L4OrderIdentity::Side;
const std::string kUser = "0x" + std::string(40, 'a');

template <typename F>
std::optional<L4BookError::Case> errorOf(F&& body) {
    try {
        body();
    } catch (const L4BookError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

L4OrderIdentity identity(std::uint64_t oid, std::string_view price = "100", std::string_view coin = "BTC",
                         std::string_view user = kUser) {
    return L4OrderIdentity(oid, user, coin, Side::bid, price);
}

TEST(L4DecimalTests, ReadsOnlyStrictNonNegativeTextsWithinTheDigitLimits) {
    struct Case {
        std::string text;
        bool accepted;
    };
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
        const auto error = errorOf([&] { L4Decimal::nonnegative(c.text); });
        if (c.accepted) {
            EXPECT_FALSE(error.has_value()) << c.text;
        } else {
            EXPECT_EQ(error, L4BookError::Case::invalidOrder) << c.text;
        }
    }
    EXPECT_TRUE(L4Decimal::nonnegative("-0").isZero());
    EXPECT_EQ(L4Decimal::nonnegative("0." + std::string(41, '0') + "1").exponent(), -42);
    EXPECT_EQ(L4Decimal::nonnegative("0." + std::string(41, '0') + "1").coefficient(), 1u);
    EXPECT_EQ(L4Decimal::nonnegative("1" + std::string(41, '0')).canonicalText(), "1" + std::string(41, '0'));
}

TEST(L4OrderIdentityTests, RefusesEachMalformedFieldAndLowerCasesTheOwner) {
    const std::string upper = "0x" + std::string(40, 'A');
    const L4OrderIdentity accepted(7, upper, "BTC", Side::ask, "100.0");
    EXPECT_EQ(accepted.user(), "0x" + std::string(40, 'a'));
    EXPECT_EQ(accepted.rawPrice(), "100.0");
    EXPECT_EQ(accepted.price(), Decimal(100));
    EXPECT_EQ(accepted.side(), Side::ask);

    const std::string coin128(128, 'c');
    const std::string multibyte128 = std::string(126, 'c') + "\xC3\xA9"; // 128 bytes
    EXPECT_NO_THROW(identity(1, "100", coin128));
    EXPECT_NO_THROW(identity(1, "100", multibyte128));
    EXPECT_NO_THROW(identity(1, "100", "PURR/USDC"));

    const std::function<void()> refused[] = {
        [] { identity(0); },
        [] { identity(1, "100", "BTC", "0X" + std::string(40, 'a')); },
        [] { identity(1, "100", "BTC", "0x" + std::string(39, 'a')); },
        [] { identity(1, "100", "BTC", "0x" + std::string(41, 'a')); },
        [] { identity(1, "100", "BTC", "0x" + std::string(39, 'a') + "g"); },
        [] { identity(1, "100", std::string(129, 'c')); },
        [] { identity(1, "100", ""); },
        [] { identity(1, "100", " BTC"); },
        [] { identity(1, "100", "BTC "); },
        [] { identity(1, "100", "BTC\n"); },
        [] { identity(1, "100", "BTC\xC2\xA0"); },          // no-break space
        [] { identity(1, "100", "\xE2\x80\xA8" "BTC"); },    // line separator
        [] { identity(1, "100", "BT\xFF"); },                // not UTF-8
        [] { identity(1, "0"); },
        [] { identity(1, "0.000"); },
        [] { identity(1, "-1"); },
        [] { identity(1, "abc"); },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_EQ(errorOf(refused[i]), L4BookError::Case::invalidOrder) << "case " << i;
    }
}

TEST(L4OrderTests, SizeZeroIsOnlyAllowedAsAnUpdatesRemainingSize) {
    EXPECT_EQ(errorOf([] { L4Order(identity(1), "0"); }), L4BookError::Case::invalidOrder);
    EXPECT_EQ(errorOf([] { L4Order(identity(1), "x"); }), L4BookError::Case::invalidOrder);
    const L4OrderChange zero = L4OrderChange::update(identity(1), "0");
    EXPECT_EQ(zero.kind(), L4OrderChange::Kind::update);
    EXPECT_TRUE(zero.order().size().isZero());
    EXPECT_EQ(zero.order().rawSize(), "0");
    EXPECT_EQ(errorOf([] { L4OrderChange::update(identity(1), "-1"); }), L4BookError::Case::invalidOrder);

    const L4Order order(identity(2), "1.50");
    EXPECT_EQ(order.rawSize(), "1.50");
    EXPECT_EQ(order.size(), Decimal(3) / Decimal(2));
    EXPECT_EQ(L4OrderChange::new_(order).identity(), identity(2));
    EXPECT_EQ(L4OrderChange::update(identity(3), "2").identity(), identity(3));
    EXPECT_EQ(L4OrderChange::remove(identity(4)).identity(), identity(4));
}

TEST(L4OrderTests, EqualityComparesTextsAsTextsAndNumbersByValue) {
    EXPECT_NE(identity(1, "100"), identity(1, "100.0"));
    EXPECT_EQ(identity(1, "100"), identity(1, "100"));
    EXPECT_NE(L4Order(identity(1), "1"), L4Order(identity(1), "1.0"));
    EXPECT_NE(L4OrderChange::remove(identity(1)), L4OrderChange::update(identity(1), "0"));
    EXPECT_EQ(L4OrderChange::remove(identity(1)), L4OrderChange::remove(identity(1)));
}

TEST(L4BookUpdateTests, RefusesABadCoinANegativeTimeAndChangesOfAnotherCoin) {
    EXPECT_NO_THROW(L4BookUpdate("BTC", 0, 0, false, {}));
    EXPECT_NO_THROW(L4BookUpdate(std::string(128, 'c'), 0, 0, false, {}));
    const std::function<void()> refused[] = {
        [] { L4BookUpdate("BTC", 1, -1, false, {}); },
        [] { L4BookUpdate("", 1, 1, false, {}); },
        [] { L4BookUpdate(std::string(129, 'c'), 1, 1, false, {}); },
        [] { L4BookUpdate("BTC ", 1, 1, false, {}); },
        [] { L4BookUpdate("BTC\n", 1, 1, false, {}); },
        [] {
            L4BookUpdate("BTC", 1, 1, false,
                         {L4OrderChange::remove(identity(1)), L4OrderChange::remove(identity(2, "1", "ETH"))});
        },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_EQ(errorOf(refused[i]), L4BookError::Case::invalidPayload) << "case " << i;
    }
}

// Every byte at every place of an owner: taken exactly when the owner is an address, then kept as its
// bytes and written back lower-cased; a coin of any ASCII byte at either end is taken exactly when
// that byte is no white space.
TEST(L4OrderIdentityTests, EveryByteAtEveryPlaceOfAnOwnerIsTakenExactlyWhenItIsAnAddress) {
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
            ASSERT_EQ(taken, Address::isValid(user)) << "byte " << byte << " at " << at;
            if (taken) {
                std::string lower = user;
                for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
                ASSERT_EQ(kept, lower) << "byte " << byte << " at " << at;
            }
        }
    }
    for (int byte = 0; byte < 128; ++byte) {
        const bool blank = byte == ' ' || (byte >= '\t' && byte <= '\r');
        for (const std::string& coin : {std::string(1, static_cast<char>(byte)) + "BTC", "BTC" + std::string(1, static_cast<char>(byte))}) {
            EXPECT_EQ(isValidL4Coin(coin), !blank) << "byte " << byte;
        }
    }
}

TEST(L4OrderIdentityTests, SideRawValues) {
    EXPECT_EQ(rawValue(Side::bid), "B");
    EXPECT_EQ(rawValue(Side::ask), "A");
    EXPECT_EQ(parseL4Side("B"), Side::bid);
    EXPECT_EQ(parseL4Side("A"), Side::ask);
    EXPECT_EQ(parseL4Side("b"), std::nullopt);
    EXPECT_EQ(parseL4Side(""), std::nullopt);
}

} // namespace
